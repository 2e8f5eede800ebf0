// The seal picker: its tiles are the seal pictures of the skin, a click only selects, a double click sends the
// one seal request and closes with 1, closing otherwise sends nothing and returns 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "roomdialogs/CWndSeal.h"
#include "support/TestFiles.h"
#include "ui/UiSetup.h"

namespace {

// One request as the picker passes it to its callback. It is kept by value so the test can read it
// after the callback returns.
struct Sent {
    int type;
    tagRequestData data;
};

// The toolkit reads layouts from the build's skin folder, set up once.
void UseSkin() {
    // The static local runs the setup on the first call only, and every later test reuses the
    // stored result.
    static const bool ready = SetUpWindowLayer(GetSessionContext(), GetWorkingPaths().skinFolder);
    ASSERT_TRUE(ready);
}

// Integer midpoint of the control's laid-out rectangle; for example, left 10 and right 31 give x
// 20. The tests call DoLayout before clicking here so the rectangle is current.
dui::Point Centre(dui::CControlUI* c) {
    dui::Rect r = c->GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST(SealPicker, FolderListsOnlyBmpFilesByName) {
    TempDir dir;
    // b.bmp is written before a.bmp, so the expected order shows the list is sorted by name rather
    // than by creation. The .png file, the .txt file and the directory named sub.bmp must all be
    // left out.
    for (const char* name : {"b.bmp", "a.bmp", "a_2.png", "notes.txt"}) WriteFile(dir / name, "x");
    std::filesystem::create_directory(dir / "sub.bmp");
    EXPECT_EQ(CWndSeal::SealFiles(dir.path().string()), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_TRUE(CWndSeal::SealFiles(dir / "missing").empty()) << "a missing folder gives an empty grid";
}

TEST(SealPicker, DoubleClickSendsTheSealAndClosesWithOne) {
    UseSkin();
    std::vector<Sent> sent;
    CWndSeal picker(1001, "10002", [&](int type, const tagRequestData& data) { sent.push_back({type, data}); });
    picker.Create(0, "CWndSeal", 0, 0);
    picker.ShowWindow(true);
    // Lets the shown window handle its pending events before the tiles are read.
    QCoreApplication::processEvents();
    std::vector<std::string> tiles = picker.TileNames();
    ASSERT_GE(tiles.size(), 2u) << "the skin ships seal pictures";
    for (const std::string& name : tiles) EXPECT_EQ(name.substr(name.size() - 4), ".bmp");

    // A tile's control is found by its file name.
    dui::CControlUI* second = picker.PaintManager().FindControl(tiles[1]);
    ASSERT_NE(second, nullptr);
    picker.PaintManager().DoLayout();
    // The last argument false makes this a single click. The double click below passes true.
    picker.PaintManager().OnButtonDown(Centre(second), false);
    picker.PaintManager().OnButtonUp(Centre(second));
    EXPECT_EQ(picker.SelectedTile(), tiles[1]);
    EXPECT_TRUE(sent.empty()) << "a click only selects";

    unsigned result = 99;
    // ShowModal blocks until the window closes, so the double click is queued beforehand with a
    // zero timer and runs inside the modal loop.
    QTimer::singleShot(0, [&] {
        picker.PaintManager().OnButtonDown(Centre(second), true);
        picker.PaintManager().OnButtonUp(Centre(second));
    });
    result = picker.ShowModal();
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, REQ_ROOM_SEAL);
    EXPECT_EQ(sent[0].data.nValue1, 1) << "action 1 puts a seal on";
    // The two constructor arguments come back as serial and parameter, and the chosen tile's file
    // name comes back as the text.
    EXPECT_EQ(sent[0].data.szSerial.str(), "1001");
    EXPECT_EQ(sent[0].data.szParam.str(), "10002");
    EXPECT_EQ(sent[0].data.szText.str(), tiles[1]);
}

TEST(SealPicker, ClosingWithoutAChoiceSendsNothing) {
    UseSkin();
    std::vector<Sent> sent;
    CWndSeal picker(1001, "10002", [&](int type, const tagRequestData& data) { sent.push_back({type, data}); });
    picker.Create(0, "CWndSeal", 0, 0);
    // The close button is looked up and laid out only once the modal loop is running. A failed
    // ASSERT inside the lambda ends only the lambda.
    QTimer::singleShot(0, [&] {
        dui::CControlUI* close = picker.PaintManager().FindControl("btnclose");
        ASSERT_NE(close, nullptr);
        picker.PaintManager().DoLayout();
        picker.PaintManager().OnButtonDown(Centre(close), false);
        picker.PaintManager().OnButtonUp(Centre(close));
    });
    // 0 is the result for closing without a choice, and the callback must not have been called.
    EXPECT_EQ(picker.ShowModal(), 0u);
    EXPECT_TRUE(sent.empty());
}

}  // namespace

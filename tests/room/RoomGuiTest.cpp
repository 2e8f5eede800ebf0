// Membership on a real X server against lh-devservice: the client (erin, a manager of 1001) joins through the hall,
// others come and go through test push clients; a real right click opens the member menu, its kick removes carol
// everywhere, the seal picker puts a seal on bob, a refused kick shows as a hint, and the member search filters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <cstdlib>

#include "DevServiceFixture.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CRoomHall.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "roomdialogs/CWndSeal.h"
#include "ui/CMemberList1.h"
#include "ui/MenuStore.h"

namespace {

constexpr int kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004, kErin = 10005;

bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

void XRun(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }
void XClick(QPoint at, int button = 1, int times = 1) {
    XRun("xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click --repeat " +
         std::to_string(times) + " --delay 120 " + std::to_string(button));
}

class RoomAgainstService : public lhdevtest::DevService {
  protected:
    void SetUp() override {
        DevService::SetUp();
        if (HasFatalFailure()) return;
        context_ = GetSessionContext();
        base_ = "http://127.0.0.1:" + std::to_string(httpPort_);
        context_->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base_ + "/"));
        browser::SetTrustedOrigins({base_ + "/"});
        context_->ClearClientToken();
        ClientHandler* push = GetClientHandler();
        push->addServer("127.0.0.1", pushPort_);
        push->startConnect(0);
        ASSERT_TRUE(PumpUntil([&] { return !context_->ClientToken().empty(); }));
        CHttpWork* work = CHttpWork::GetInstance();
        work->Init(base_, base_);
        work->OnUserLogin_Request(REQ_USER_LOGIN, work->BuildLogin("erin", "lantern", 0));
        ASSERT_FALSE(work->Uuid().empty()) << LogText();
        ASSERT_TRUE(work->Request_RoomGetBatchRoom());

        hall_ = std::make_unique<CRoomHall>();
        hall_->Create(0, "大厅", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        hall_->ResizeClient(1170, 750);
        hall_->CenterWindow();
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby() && hall_->Lobby()->Browser(); }));
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby()->Browser()->IsPageLoaded(); }, 20000));
    }
    void TearDown() override {
        CloseOpenPopupMenu();
        if (hall_) hall_->Close(1);
        Pump(100);
        hall_.reset();
        DevService::TearDown();
    }

    QVariant Evaluate(QWebEngineView* view, const QString& script) {
        QVariant out;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        PumpUntil([&] { return done; });
        return out;
    }
    QPoint LobbyPoint(const std::string& selector) {
        QString script = QString(
                             "(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                             "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                             .arg(QString::fromStdString(selector));
        QWebEngineView* view = hall_->Lobby()->Browser()->GetView();
        QVariantList xy = Evaluate(view, script).toList();
        if (xy.size() != 2) return {};
        return view->mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt()));
    }
    std::string ChatText() {
        if (!page_ || !page_->ChatBrowser() || !page_->ChatBrowser()->GetView()) return {};
        return Evaluate(page_->ChatBrowser()->GetView(), "document.body ? document.body.innerText : ''")
            .toString()
            .toStdString();
    }
    bool ChatShows(const std::string& text) {
        return PumpUntil([&] { return ChatText().find(text) != std::string::npos; }, 8000);
    }
    bool InRoom(int room, int account) {
        Json::Value state = ControlGet("/control/state");
        for (const Json::Value& m : state["rooms"][std::to_string(room)]["members"])
            if (m.asInt64() == account) return true;
        return false;
    }
    std::vector<std::int32_t> Rows() { return page_->MemberList()->RowUserIds(); }
    bool RowsAre(const std::vector<std::int32_t>& rows) {
        return PumpUntil([&] { return Rows() == rows; }, 5000);
    }
    // Screen centre of a member's row.
    QPoint RowPoint(int userId) {
        CMemberList1* list = page_->MemberList();
        int index = list->RowIndexOf(userId) - list->FirstRow();
        return list->mapToGlobal(QPoint(160, index * list->RowHeight() + list->RowHeight() / 2));
    }
    QPoint ControlPoint(dui::CPaintManagerUI& pm, QWidget* widget, const std::string& name) {
        dui::CControlUI* control = pm.FindControl(name);
        if (!control) return {};
        dui::Rect rc = control->GetPos();
        return widget->mapToGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    }
    // Right click on a member and pick an item of the member menu.
    void PickFromMemberMenu(int userId, const std::string& item, const std::string& screenshot = "") {
        XClick(RowPoint(userId), 3);
        ASSERT_TRUE(PumpUntil([] { return GetOpenPopupMenu() && GetOpenPopupMenu()->IsWindowVisible(); }));
        Pump(300);
        dui::WindowImplBase* menu = GetOpenPopupMenu();
        if (!screenshot.empty()) Screenshot(screenshot, menu->GetWidget());
        QPoint at = ControlPoint(menu->PaintManager(), menu->GetWidget(), item);
        ASSERT_FALSE(at.isNull()) << item;
        XClick(at);
    }
    // The hall, and another window over it when given.
    void Screenshot(const std::string& name, QWidget* over = nullptr) {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        Pump(300);
        QWidget* widget = hall_->GetWidget();
        QRect area = widget->geometry();
        if (over) area = area.united(over->geometry());
        widget->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

    SessionContext* context_ = nullptr;
    std::string base_;
    std::unique_ptr<CRoomHall> hall_;
    CWndRoom* page_ = nullptr;
};

TEST_F(RoomAgainstService, MembersMenuKickSealAndSearch) {
    // The client joins 1001 through the lobby.
    XClick(LobbyPoint("#room1001 a.btn"));
    ASSERT_TRUE(PumpUntil([&] { return InRoom(1001, kErin) && hall_->FindRoomPage(1001); }, 8000)) << LogText();
    page_ = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(1001));
    ASSERT_NE(page_, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return page_->BrowserReady(); }, 10000));
    EXPECT_TRUE(PumpUntil([&] {
        dui::CControlUI* focus = page_->PaintManager().GetFocus();
        return focus && focus->GetName() == "chat_richedit";
    })) << "the room opens ready to chat";

    // Others come in: carol, then bob, then alice; the list is by rank, not by arrival.
    Session carol = Login("carol");
    Join(carol, 1001);
    Session bob = Login("bob");
    Join(bob, 1001);
    Session alice = Login("alice");
    Join(alice, 1001);
    ASSERT_TRUE(RowsAre({kErin, kAlice, kBob, kCarol})) << "manager first, then by level";
    EXPECT_TRUE(PumpUntil([&] {
        dui::CControlUI* label = page_->PaintManager().FindControl("label_room_members");
        return label && label->GetText() == "成员: 4";
    }));

    // Carol leaves and comes back.
    ASSERT_EQ(Act(carol, "/open/room/wnd/leave", {{"serial", "1001"}})["error"].asInt(), 0);
    ASSERT_TRUE(RowsAre({kErin, kAlice, kBob}));
    ASSERT_EQ(Post("/open/room/wnd/join", {{"uuid", carol.uuid},
                                           {"serial", "1001"},
                                           {"client", carol.push->client},
                                           {"passwd", ""},
                                           {"info", "d-a"}})["error"]
                  .asInt(),
              0);
    ASSERT_TRUE(RowsAre({kErin, kAlice, kBob, kCarol}));
    Screenshot("room_members");

    // A real right click on carol, "踢出房间": she is out of the room everywhere.
    PickFromMemberMenu(kCarol, "member_kickoutroom", "room_member_menu");
    ASSERT_TRUE(RowsAre({kErin, kAlice, kBob})) << LogText();
    EXPECT_TRUE(carol.push->Wait(108)) << "her own push channel is told";
    EXPECT_FALSE(InRoom(1001, kCarol));
    EXPECT_TRUE(ChatShows("Carol(10003) 被 Erin(10005) 踢出房间"));

    // The seal picker: a double click on a seal puts it on bob.
    std::string picked;
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* seal = dynamic_cast<CWndSeal*>(dui::WindowImplBase::FromWidget(QApplication::activeModalWidget()));
        if (!seal || !picked.empty() || seal->TileNames().empty()) return;
        poll.stop();
        picked = seal->TileNames().front();
        Pump(300);
        QDir().mkpath(LH_SCREENSHOT_DIR);
        QWidget* w = seal->GetWidget();
        w->screen()
            ->grabWindow(0, w->x(), w->y(), w->width(), w->height())
            .save(QString(LH_SCREENSHOT_DIR) + "/room_seal_picker.png");
        XClick(ControlPoint(seal->PaintManager(), w, picked), 1, 2);
    });
    poll.start();
    PickFromMemberMenu(kBob, "member_setseal");
    ASSERT_TRUE(PumpUntil([&] { return !picked.empty(); }, 8000));
    ASSERT_TRUE(PumpUntil([&] { return page_->FindUser(kBob) && page_->FindUser(kBob)->seal == picked; }, 8000))
        << LogText();
    Screenshot("room_after_kick");

    // A kick the service refuses (the room's owner) shows its reason as a hint.
    Session dave = Login("dave");
    Join(dave, 1001);
    ASSERT_TRUE(PumpUntil([&] { return page_->FindUser(kDave) != nullptr; }));
    page_->OnMemberMenuCommand("member_kickoutroom", std::to_string(kDave));
    EXPECT_TRUE(ChatShows("不能踢出该用户"));
    EXPECT_TRUE(InRoom(1001, kDave));

    // The search: "btnfind" focuses the box, "10002" and Return keep bob's row alone.
    // Keys go to the focused X window; without a window manager it is given focus first.
    XRun("xdotool windowfocus --sync " + std::to_string(hall_->GetWidget()->winId()));
    Pump(100);
    XClick(ControlPoint(page_->PaintManager(), page_->GetWidget(), "btnfind"));
    ASSERT_TRUE(PumpUntil([&] {
        dui::CControlUI* focus = page_->PaintManager().GetFocus();
        return focus && focus->GetName() == "edit_find";
    }));
    Pump(100);
    XRun("xdotool type --delay 60 10002");
    PumpUntil([&] { return page_->PaintManager().FindControl("edit_find")->GetText() == "10002"; }, 3000);
    XRun("xdotool key Return");
    EXPECT_TRUE(RowsAre({kBob})) << "search text: " << page_->PaintManager().FindControl("edit_find")->GetText()
                                 << ", rows: " << Rows().size();
}

}  // namespace

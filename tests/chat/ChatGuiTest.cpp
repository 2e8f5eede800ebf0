// Alice's real room window on an X server against lh-devservice, with bob and carol as push clients: the lines
// after joining, typing with real keys, an emoticon from the panel, public lines and whispers both ways, hostile
// lines and a hostile notice checked inside the page, lines written before the page loaded, the page's history;
// a huge notice and a huge hostile line pushed to her, after which the next line still shows at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "DevServiceFixture.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "catalog/CBackLoadData.h"
#include "config/ServerProfile.h"
#include "chat/ChatHtml.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "hall/CDialogBrowser.h"
#include "hall/CRoomHall.h"
#include "hall/CWndBrowser.h"
#include "hall/CWndLobby.h"
#include "hall/WebWindows.h"
#include "http/CHttpWork.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "roomdialogs/UIWndFace.h"
#include "support/EventLoop.h"
#include "ui/MenuStore.h"

namespace {

constexpr int kRoom = 1001;

using testloop::Pump;
using testloop::PumpUntil;

std::string ChatFrame(int serial, std::int64_t to, int whisper, const std::string& text) {
    Json::Value m;
    m["msgType"] = 106;
    m["subType"] = 0;
    m["uuid"] = "";
    m["account"] = static_cast<Json::Int64>(to);
    m["whisper"] = whisper;
    m["type"] = 1;
    m["at"] = 0;
    m["intent"] = 0;
    m["serial"] = serial;
    m["content"] = text;
    return m.toStyledString() + "\n";
}

// What no line may leave in the chat page ("" when clean).
const char kInspect[] = R"JS(
(function () {
  var root = document.getElementById('root');
  var bad = [];
  if (window.pwned !== undefined) bad.push('payload ran: ' + window.pwned);
  if (root.querySelectorAll('script,svg,iframe,math,object,embed').length) bad.push('element');
  root.querySelectorAll('*').forEach(function (e) {
    for (var i = 0; i < e.attributes.length; ++i) {
      if (/^on/i.test(e.attributes[i].name)) bad.push('attribute ' + e.attributes[i].name);
      if (/javascript:/i.test(e.attributes[i].value)) bad.push('javascript in ' + e.attributes[i].name);
    }
  });
  root.querySelectorAll('a[href]').forEach(function (a) {
    if (!/^(durryid|download|blindbox|luckyinfo):\/\//i.test(a.getAttribute('href'))) bad.push('link ' + a.href);
  });
  return bad.join('; ');
})()
)JS";

// Processor time (user and system) a process has used so far in ms; pid 0 is this process.
long CpuMs(long pid) {
    std::ifstream stat("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t end = line.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

// How many times slower than when idle the machine runs now: the one-minute load average per core, at least 1.
double LoadFactor() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return std::max(1.0, load / std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

class ChatAgainstService : public lhdevtest::DevService {
  protected:
    void SetUp() override {
        DevService::SetUp();
        if (HasFatalFailure()) return;
        context_ = GetSessionContext();
        base_ = "http://127.0.0.1:" + std::to_string(httpPort_);
        context_->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base_ + "/"));
        browser::SetTrustedOrigins({base_ + "/", GetWorkingPaths().programFolder});

        // Dave manages 1001: the greeting and a hostile notice are there before anybody joins.
        dave_ = Login("dave");
        Join(dave_, kRoom);
        ASSERT_EQ(
            Act(dave_, "/open/room/greetings", {{"serial", "1001"}, {"content", "欢迎来到灯笼大厅"}})["error"].asInt(),
            0);
        ASSERT_EQ(Act(dave_, "/open/room/notice",
                      {{"serial", "1001"},
                       {"content", "<SCRIPT>window.pwned=9</SCRIPT>本周活动 http://lh.example/notice"}})["error"]
                      .asInt(),
                  0);
        bob_ = Login("bob");
        carol_ = Login("carol");
        Join(bob_, kRoom);
        Join(carol_, kRoom);

        // Alice as the login window leaves her: push channel bound, HTTP login, room catalog; then the hall.
        context_->ClearClientToken();
        ClientHandler* push = GetClientHandler();
        push->addServer("127.0.0.1", pushPort_);
        push->startConnect(0);
        ASSERT_TRUE(PumpUntil([&] { return !context_->ClientToken().empty(); }));
        CHttpWork* work = CHttpWork::GetInstance();
        work->Init(base_, base_);
        work->OnUserLogin_Request(REQ_USER_LOGIN, work->BuildLogin("alice", "lantern", 0));
        ASSERT_FALSE(work->Uuid().empty()) << LogText();
        ASSERT_TRUE(work->Request_RoomGetBatchRoom());
        hall_ = std::make_unique<CRoomHall>();
        hall_->Create(0, "大厅", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        hall_->ResizeClient(1170, 750);
        hall_->CenterWindow();
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby() && hall_->Lobby()->Browser(); }));
        hall_->RequestJoinRoom(kRoom, 0);
        ASSERT_TRUE(
            PumpUntil([&] { return Page() && Page()->ChatBrowser() && Page()->ChatBrowser()->IsPageLoaded(); }, 20000))
            << LogText();
    }
    void TearDown() override {
        CloseOpenPopupMenu();
        if (hall_) hall_->Close(1);
        Pump(100);
        hall_.reset();
        DevService::TearDown();
    }

    CWndRoom* Page() const { return hall_ ? dynamic_cast<CWndRoom*>(hall_->FindRoomPage(kRoom)) : nullptr; }

    QVariant Evaluate(const QString& script) {
        return testloop::RunPageScript(Page()->ChatBrowser()->GetView(), script);
    }
    std::string AreaText(const char* area) {
        return Evaluate(QString("document.getElementById('%1').textContent").arg(area)).toString().toStdString();
    }
    bool AreaHas(const char* area, const std::string& text, int ms = 8000) {
        return PumpUntil([&] { return AreaText(area).find(text) != std::string::npos; }, ms);
    }

    QPoint ScreenCentre(dui::WindowImplBase* window, dui::CControlUI* control) {
        dui::Rect rc = control->GetPos();
        dui::Point pt = window->ClientToScreen({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
        return {pt.x, pt.y};
    }
    QPoint ControlCentre(const char* name) {
        dui::CControlUI* control = Page()->PaintManager().FindControl(name);
        return control ? ScreenCentre(Page(), control) : QPoint();
    }
    static void X(const std::string& arguments) {
        std::string command = "xdotool " + arguments;
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
    static void XClick(QPoint at) {
        X("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
        Pump(300);
    }
    void FocusHall() {
        X("windowfocus --sync " + std::to_string(hall_->GetWidget()->winId()));
        Pump(200);
    }
    void Type(const std::string& text) {
        X("type --delay 30 '" + text + "'");
        Pump(200);
    }
    // The next chat event of a push client whose content holds text; other chat events on the way are skipped.
    std::optional<lhdevtest::Frame> WaitContent(Session& s, const std::string& text) {
        for (int i = 0; i < 20; ++i) {
            auto frame = s.push->Wait(106);
            if (!frame) return std::nullopt;
            if (frame->json["content"].asString().find(text) != std::string::npos) return frame;
        }
        return std::nullopt;
    }
    // Whether the newest line of an area holds text, asked inside the page (the areas may hold megabytes).
    bool LastLineHas(const char* area, const std::string& text) {
        return Evaluate(QString("(function () { var e = document.getElementById('%1').lastElementChild;"
                                "  return !!e && e.textContent.indexOf(%2) >= 0; })()")
                            .arg(area, QString::fromStdString(chat::JsString(text))))
            .toBool();
    }
    // Hands a pushed event to the client's event processor on a thread of its own, as the channel's lanes do,
    // while this thread runs the windows that take its records.
    void PushEvent(const Json::Value& event) {
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        std::string body = Json::writeString(compact, event);
        auto done = std::async(std::launch::async, [body] { return GetDataWork()->ProgressMessage(body); });
        ASSERT_TRUE(
            PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
        EXPECT_EQ(done.get(), event["msgType"].asInt());
    }
    dui::CRichEditUI* Input() {
        return dynamic_cast<dui::CRichEditUI*>(Page()->PaintManager().FindControl("chat_richedit"));
    }

    void Screenshot(const std::string& name) {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        Pump(500);
        QWidget* widget = hall_->GetWidget();
        QPixmap picture = widget->screen()->grabWindow(0, widget->x(), widget->y(), widget->width(), widget->height());
        picture.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

    SessionContext* context_ = nullptr;
    std::string base_;
    std::unique_ptr<CRoomHall> hall_;
    Session dave_, bob_, carol_;
};

TEST_F(ChatAgainstService, RoomChatEndToEnd) {
    // After joining: her own join line, the greeting in her own area, the notice spelled apart and linked.
    ASSERT_TRUE(AreaHas("public", "进入了房间")) << AreaText("public");
    ASSERT_TRUE(AreaHas("own", "悄悄对你说:欢迎来到灯笼大厅")) << AreaText("own");
    ASSERT_TRUE(AreaHas("public", "本周活动")) << AreaText("public");
    EXPECT_NE(AreaText("public").find("<s c r i p t >window.pwned=9</s c r i p t >"), std::string::npos);
    EXPECT_TRUE(
        Evaluate("!!document.querySelector('#public a[href=\"download://http://lh.example/notice\"]')").toBool());

    // Alice types with real keys into the input the room focused, adds an emoticon, and sends with Return.
    FocusHall();
    ASSERT_TRUE(PumpUntil([&] { return Input()->GetNativeEdit() && Input()->GetNativeEdit()->hasFocus(); }, 3000))
        << "an opened room focuses its chat input";
    Type("hello everyone ");
    XClick(ControlCentre("btnToolFace"));
    ASSERT_TRUE(PumpUntil([&] { return Page()->EmoticonPanel() && Page()->EmoticonPanel()->IsWindowVisible(); }));
    UIWndFace* panel = Page()->EmoticonPanel();
    ASSERT_TRUE(PumpUntil([&] { return panel->Grid() && panel->Grid()->GetCount() > 0; }));
    Pump(300);
    Screenshot("chat_emoticons");
    XClick(ScreenCentre(panel, panel->Grid()->GetItemAt(0)));
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsWindowVisible(); }));
    EXPECT_EQ(Input()->GetText(), "hello everyone [微笑]") << "the picture reads back as its text";
    X("key Return");
    ASSERT_TRUE(PumpUntil([&] { return Input()->GetText().empty(); }, 3000));
    EXPECT_TRUE(Input()->GetNativeEdit()->hasFocus()) << "the input keeps the focus";
    for (Session* s : {&bob_, &carol_}) {
        auto line = s->push->Wait(106);
        ASSERT_TRUE(line);
        EXPECT_NE(line->json["content"].asString().find("hello everyone [微笑]"), std::string::npos)
            << line->json["content"].asString();
        EXPECT_EQ(line->json["from"]["account"].asString(), "10001");
    }
    // Her own line comes back as a chat event; lines from or to the user himself go to her own area.
    ASSERT_TRUE(AreaHas("own", "hello everyone")) << AreaText("own");
    EXPECT_TRUE(Evaluate("!!document.querySelector('#own img[src$=\"/data/Emotions/weixiao.png\"]')").toBool());

    // Bob's line reaches her public area (and comes back to bob and carol, whose copies are taken here).
    ASSERT_TRUE(bob_.push->SendRaw(ChatFrame(kRoom, 0, 0, "bob says 你好")));
    ASSERT_TRUE(AreaHas("public", "bob says 你好"));
    for (Session* s : {&bob_, &carol_}) ASSERT_TRUE(WaitContent(*s, "bob says 你好"));
    Screenshot("chat_room");

    // Alice whispers bob: target and switch, then typing in the input again.
    auto* targets = dynamic_cast<dui::CComboUI*>(Page()->PaintManager().FindControl("chattouser"));
    ASSERT_NE(targets, nullptr);
    auto* bobItem = new dui::CListLabelElementUI;
    bobItem->SetText("bob");
    bobItem->SetUserData("10002");
    targets->Add(bobItem);
    targets->SelectItem(targets->GetCount() - 1);
    XClick(ControlCentre("btnwhisper"));
    ASSERT_TRUE(dynamic_cast<dui::COptionUI*>(Page()->PaintManager().FindControl("btnwhisper"))->IsSelected());
    XClick(ControlCentre("chat_richedit"));
    Type("secret for bob");
    X("key Return");
    ASSERT_TRUE(PumpUntil([&] { return Input()->GetText().empty(); }, 3000));
    auto toBob = WaitContent(bob_, "secret for bob");
    ASSERT_TRUE(toBob) << "input: " << Input()->GetText() << "\n" << LogText();
    EXPECT_EQ(toBob->json["whisper"].asString(), "1");
    EXPECT_NE(toBob->json["content"].asString().find("secret for bob"), std::string::npos);
    ASSERT_TRUE(AreaHas("own", "secret for bob")) << AreaText("own");
    ASSERT_TRUE(bob_.push->SendRaw(ChatFrame(kRoom, 10001, 1, "bob whispers back")));
    ASSERT_TRUE(AreaHas("own", "bob whispers back"));
    EXPECT_TRUE(carol_.push->Silent(106)) << "carol gets neither whisper";
    EXPECT_EQ(AreaText("public").find("secret for bob"), std::string::npos);
    EXPECT_EQ(AreaText("public").find("bob whispers back"), std::string::npos);

    // Hostile lines from bob: shown as the text he sent, nothing of them runs or stays as markup.
    const std::vector<std::string> hostile = {"<script>window.pwned=1</script>",
                                              "<img src=x onerror=\"window.pwned=2\">",
                                              "<a href=\"javascript:window.pwned=3\">link</a>", "'); window.pwned=4;//",
                                              "</div><svg onload=\"window.pwned=5\">"};
    for (const std::string& text : hostile) ASSERT_TRUE(bob_.push->SendRaw(ChatFrame(kRoom, 0, 0, text)));
    for (const std::string& text : hostile) EXPECT_TRUE(AreaHas("public", text)) << text;
    Pump(500);
    EXPECT_EQ(Evaluate(kInspect).toString().toStdString(), "");
    Screenshot("chat_hostile");

    // The options menu shows its shields checked as the session has them.
    XClick(ControlCentre("btnToolmenu"));
    ASSERT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() != nullptr; }));
    Screenshot("chat_options");
    CloseOpenPopupMenu();

    // 300 lines written while the page loads again all arrive, in order; after 1,200 the area keeps 500.
    CWndRoom* page = Page();
    page->ChatBrowser()->LoadURL("file://" + GetWorkingPaths().programFolder + "/data/iframe.html");
    EXPECT_FALSE(page->ChatBrowser()->IsPageLoaded());
    for (int i = 0; i < 300; ++i) page->WriteChat(2, "早 " + std::to_string(i), 1);
    ASSERT_TRUE(PumpUntil(
        [&] { return page->ChatBrowser()->IsPageLoaded() && Evaluate("window.lhStats.received").toInt() >= 300; },
        20000));
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += (i ? "|早 " : "早 ") + std::to_string(i);
    EXPECT_EQ(Evaluate("Array.prototype.map.call(document.getElementById('public').children,"
                       "function (e) { return e.textContent; }).join('|')")
                  .toString()
                  .toStdString(),
              expected);
    EXPECT_EQ(Evaluate("document.getElementById('public').childElementCount").toInt(), 300);
    EXPECT_EQ(Evaluate("document.getElementById('public').lastElementChild.textContent").toString().toStdString(),
              "早 299");
    for (int i = 0; i < 1200; ++i) page->WriteChat(2, "行 " + std::to_string(i), 1);
    ASSERT_TRUE(PumpUntil([&] { return Evaluate("window.lhStats.received").toInt() >= 1500; }, 20000));
    EXPECT_EQ(Evaluate("document.getElementById('public').childElementCount").toInt(), 500);
    EXPECT_EQ(Evaluate("document.getElementById('public').firstElementChild.textContent").toString().toStdString(),
              "行 700");
}

// What alice's page shows of the program's pictures, from any program folder (this test runs a second time from
// a folder whose name holds a blank and CJK): bob's level icon and an emoticon in his line and the notice icon are
// pictures that loaded. The room's "排行" button opens the ranking window on the service's page, and every other
// page button of the room finds a page of the service at the address the compiled profile gives it.
TEST_F(ChatAgainstService, PicturesLoadAndTheRoomButtonsOpenTheServicePages) {
    // The compiled test profile's addresses, on this service's port.
    SessionContext compiled;
    ASSERT_TRUE(LoadServerProfile(&compiled, EmbeddedServerProfile(), kProfileTest,
                                  [](const std::string& host) { return host; }));
    const std::string profileBase = "http://127.0.0.1:8080";
    for (int i = 0; i < kProfileUrlCount; ++i) {
        std::string url = compiled.UrlUtf8(static_cast<ProfileUrl>(i));
        if (url.rfind(profileBase, 0) != 0) continue;
        context_->SetProfileUrl(static_cast<ProfileUrl>(i),
                                platform::Utf8ToUtf16(base_ + url.substr(profileBase.size())));
    }

    // The level catalog and its icons, as the hall fetches them after login.
    CHttpWork* work = CHttpWork::GetInstance();
    ASSERT_TRUE(work->Request_LevelList());
    ASSERT_TRUE(CBackLoadData::GetInstance()->WaitIdle(std::chrono::seconds(20)));
    const std::string bobIcon = GetWorkingPaths().skinFolder + "/res_level/level_4_3.png";
    ASSERT_TRUE(platform::FileExists(bobIcon)) << LogText();

    ASSERT_TRUE(AreaHas("public", "本周活动")) << AreaText("public");
    ASSERT_TRUE(bob_.push->SendRaw(ChatFrame(kRoom, 0, 0, "bob 的图片 [微笑]")));
    ASSERT_TRUE(AreaHas("public", "bob 的图片"));
    // Each picture of bob's line and of the notice, once the page has loaded it: where it points and its width.
    const QString pictures = R"JS(
(function () {
  var lines = document.querySelectorAll('#public .lh-line');
  var bob = null, notice = null;
  lines.forEach(function (l) {
    if (l.textContent.indexOf('bob 的图片') >= 0) bob = l;
    if (l.textContent.indexOf('本周活动') >= 0) notice = l;
  });
  if (!bob || !notice) return 'lines missing';
  var images = [bob.querySelector('img.lv'), bob.querySelector('img[src*="/data/Emotions/"]'),
                notice.querySelector('img.icon')];
  var out = [];
  for (var i = 0; i < images.length; ++i) {
    var img = images[i];
    if (!img) { out.push('none'); continue; }
    if (!img.complete) return 'loading';
    out.push(decodeURIComponent(img.getAttribute('src')) + ' ' + img.naturalWidth);
  }
  return out.join('|');
})()
)JS";
    std::string seen;
    ASSERT_TRUE(PumpUntil(
        [&] {
            seen = Evaluate(pictures).toString().toStdString();
            return seen != "loading" && seen != "lines missing";
        },
        10000))
        << seen;
    const std::string folder = GetWorkingPaths().programFolder;
    const std::vector<std::string> expected = {"file://" + bobIcon, "file://" + folder + "/data/Emotions/weixiao.png",
                                               "file://" + GetWorkingPaths().skinFolder + "/chat/notice.png"};
    QStringList parts = QString::fromStdString(seen).split('|');
    ASSERT_EQ(parts.size(), 3) << seen;
    for (int i = 0; i < 3; ++i) {
        QStringList picture = parts[i].split(' ');
        SCOPED_TRACE(expected[i]);
        ASSERT_GE(picture.size(), 2) << seen;
        EXPECT_EQ(QStringList(picture.mid(0, picture.size() - 1)).join(' ').toStdString(), expected[i]);
        EXPECT_GT(picture.last().toInt(), 0) << "the picture did not load: " << seen;
    }

    // "排行" opens the ranking window, which shows the service's page for this user and room.
    XClick(ControlCentre("btnToolRank"));
    CWndBrowser* rank = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (rank = FindBrowserWindow(kBrowserRank)) && rank->IsWindowVisible(); }));
    EXPECT_EQ(rank->Address(), base_ + "/home/wnd/rank/" + work->Uuid() + "/1001");
    auto pageText = [](CWndBrowser* window) {
        browser::CCefBrowserUI* control = window->Browser();
        if (!control || !control->IsPageLoaded()) return std::string();
        return testloop::RunPageScript(control->GetView(), "document.body ? document.body.innerText : ''")
            .toString()
            .toStdString();
    };
    ASSERT_TRUE(PumpUntil([&] { return pageText(rank).find("Alice") != std::string::npos; }, 15000)) << pageText(rank);
    EXPECT_EQ(pageText(rank).rfind("rank", 0), 0u) << pageText(rank);
    Pump(500);
    QDir().mkpath(LH_SCREENSHOT_DIR);
    QWidget* widget = rank->GetWidget();
    widget->screen()
        ->grabWindow(0, widget->x(), widget->y(), widget->width(), widget->height())
        .save(QString(LH_SCREENSHOT_DIR) + "/room_rank.png");

    // Every other page button of the room: a page of the service, not an error.
    struct Button {
        const char* name;
        int browserId;  // 0: a web dialog
        const char* page;
    };
    const Button buttons[] = {
        {"btnToolPark", kBrowserPark, "park"},
        {"btnToolShop", kBrowserShop, "mall"},
        {"btnChatCharge", kBrowserRecharge, "pay"},
        {"btnxiaofei", kBrowserCenter, "center"},
        {"blindbox_rule", 0, "lottery"},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        Page()->PaintManager().SendNotify(Page()->PaintManager().FindControl(b.name), dui::DUI_MSGTYPE_CLICK);
        std::string text;
        ASSERT_TRUE(PumpUntil(
            [&] {
                browser::CCefBrowserUI* control = nullptr;
                if (b.browserId) {
                    CWndBrowser* window = FindBrowserWindow(b.browserId);
                    control = window ? window->Browser() : nullptr;
                } else if (!OpenWebDialogs().empty()) {
                    control = OpenWebDialogs().back()->Browser();
                }
                if (!control || !control->IsPageLoaded()) return false;
                text = testloop::RunPageScript(control->GetView(), "document.body ? document.body.innerText : ''")
                           .toString()
                           .toStdString();
                return !text.empty();
            },
            15000));
        EXPECT_EQ(text.rfind(b.page, 0), 0u) << text;
    }
    CloseWebWindows();
}

// What a service may push however its own limits are set: a notice of 120,000 characters holding an address,
// then a chat line of 100,000 "<b". The room shows both as text and still shows the next line within 3 s.
TEST_F(ChatAgainstService, AHugeNoticeAndAHostileLineLeaveTheRoomResponsive) {
    ASSERT_TRUE(AreaHas("public", "本周活动")) << "the room has shown its first notice";
    std::string address = "http://lh.example/" + std::string(120000 - 25, 'a');
    std::string notice = "今日公告 " + address + " 完";
    Json::Value noticeEvent;
    noticeEvent["msgType"] = 101;
    noticeEvent["subType"] = 7;
    noticeEvent["serial"] = kRoom;
    noticeEvent["content"] = notice;
    PushEvent(noticeEvent);
    // The room shows a changed notice a moment later.
    ASSERT_TRUE(PumpUntil([&] { return LastLineHas("public", address + " 完"); }, 15000)) << LogText();
    EXPECT_TRUE(Evaluate(QString("Array.prototype.some.call(document.querySelectorAll('#public a'),"
                                 "function (a) { return a.getAttribute('href') === %1; })")
                             .arg(QString::fromStdString(chat::JsString("download://" + address))))
                    .toBool())
        << "the address is a link";

    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += "<b";
    Json::Value line;
    line["msgType"] = 106;
    line["subType"] = 0;
    line["serial"] = kRoom;
    line["from"]["account"] = "10002";
    line["from"]["nickname"] = "bob";
    line["to"]["account"] = "0";
    line["to"]["nickname"] = "大家";
    line["whisper"] = "0";
    line["intent"] = 0;
    line["type"] = 1;
    line["at"] = 0;
    line["content"] = hostile;
    const long renderer = Page()->ChatBrowser()->GetView()->page()->renderProcessPid();
    const long rendererBefore = CpuMs(renderer), clientBefore = CpuMs(0);
    QElapsedTimer sinceHostile;
    sinceHostile.start();
    PushEvent(line);
    ASSERT_TRUE(bob_.push->SendRaw(ChatFrame(kRoom, 0, 0, "bob: after the storm")));
    ASSERT_TRUE(PumpUntil([&] { return LastLineHas("public", "bob: after the storm"); }, 60000)) << LogText();
    const qint64 wall = sinceHostile.elapsed();
    const long work = CpuMs(0) - clientBefore + CpuMs(renderer) - rendererBefore;
    RecordProperty("next_line_ms", static_cast<int>(wall));
    RecordProperty("next_line_cpu_ms", static_cast<int>(work));
    // On an idle machine the wall clock is the measure; a machine shared with other work stretches it, while the
    // processor time the client and its page spent stays what it was.
    EXPECT_LT(wall, 3000 * LoadFactor()) << "from the hostile line to the next line on the page";
    EXPECT_LT(work, 3000) << "processor time of the client and its page until the next line showed";
    EXPECT_TRUE(Evaluate(QString("(function () { var e = document.getElementById('public').lastElementChild;"
                                 "  return e.previousElementSibling.textContent.indexOf(%1) >= 0; })()")
                             .arg(QString::fromStdString(chat::JsString(hostile))))
                    .toBool())
        << "the hostile line shows as the text that was sent";
    EXPECT_EQ(Evaluate(kInspect).toString().toStdString(), "");
    Screenshot("chat_huge_lines");
}

}  // namespace

// Membership on a real X server against lh-devservice, with two clients as users have them: alice's (this
// process) and erin's (a manager of 1001; this program run again as a second process, driven over a pipe). Both
// join through the hall's lobby; others come and go through test push clients. Real right clicks open the member
// menu: erin's kick removes carol everywhere, erin's seal picker puts a seal on bob, and alice's kick of bob is
// refused and shown as a hint. The member search filters by the X keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <sstream>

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
#include "support/EventLoop.h"
#include "support/PeerProcess.h"
#include "ui/CMemberList1.h"
#include "ui/MenuStore.h"

namespace {

constexpr int kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004, kErin = 10005;
constexpr int kRoom = 1001;
// The two halls side by side on the test's own X screen, so neither covers the other's rows or menus.
const QPoint kAliceAt(0, 0), kErinAt(1200, 0);

// Runs the event loop for up to `ms` without spinning.
void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
// Runs the event loop until `done`, checking it every `every` ms; false when `ms` passed first.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000, int every = 5) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= ms) return false;
        PumpFor(every);
    }
    return true;
}

bool XRun(const std::string& command) { return std::system(command.c_str()) == 0; }
// The pointer leaves first, so a click on the spot of the last one is a fresh click.
bool XClick(QPoint at, int button = 1, int times = 1) {
    return XRun("xdotool mousemove 0 0 mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                " click --repeat " + std::to_string(times) + " --delay 120 " + std::to_string(button));
}

std::string IdsText(const std::vector<std::int32_t>& ids) {
    std::string text;
    for (std::int32_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
    return text;
}
std::vector<std::int32_t> ParseIds(std::istream& in) {
    std::vector<std::int32_t> ids;
    for (std::int32_t id; in >> id;) ids.push_back(id);
    return ids;
}

// One client's windows in this process, logged in against the service: the hall, and the room page once joined.
// Methods that can fail return "" or what went wrong, so both processes can report it.
class RoomClient {
  public:
    std::string Start(int httpPort, int pushPort, const std::string& user, QPoint at) {
        SessionContext* context = GetSessionContext();
        std::string base = "http://127.0.0.1:" + std::to_string(httpPort);
        context->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base + "/"));
        browser::SetTrustedOrigins({base + "/"});
        context->ClearClientToken();
        ClientHandler* push = GetClientHandler();
        push->addServer("127.0.0.1", pushPort);
        push->startConnect(0);
        if (!PumpUntil([&] { return !context->ClientToken().empty(); }, 15000)) return "no push greeting";
        CHttpWork* work = CHttpWork::GetInstance();
        work->Init(base, base);
        work->OnUserLogin_Request(REQ_USER_LOGIN, work->BuildLogin(user, "lantern", 0));
        if (work->Uuid().empty()) return "login of " + user + " failed";
        if (!work->Request_RoomGetBatchRoom()) return "no room list";

        hall_ = std::make_unique<CRoomHall>();
        hall_->Create(0, "大厅", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        hall_->MoveWindow(at.x(), at.y(), 1170, 750);
        hall_->ShowWindow(true);
        if (!PumpUntil([&] { return hall_->Lobby() && hall_->Lobby()->Browser(); })) return "no lobby";
        if (!PumpUntil([&] { return hall_->Lobby()->Browser()->IsPageLoaded(); }, 30000)) return "lobby not loaded";
        return "";
    }
    void Stop() {
        CloseOpenPopupMenu();
        if (hall_) hall_->Close(1);
        PumpFor(100);
        hall_.reset();
        page_ = nullptr;
    }

    // A real click on the room's button of the lobby page; the page is there once its chat page is ready.
    std::string JoinThroughLobby(int room) {
        QPoint at = LobbyPoint("#room" + std::to_string(room) + " a.btn");
        if (at.isNull()) return "no lobby button for " + std::to_string(room);
        if (!XClick(at)) return "xdotool failed";
        if (!PumpUntil([&] { return hall_->FindRoomPage(room) != nullptr; }, 15000)) return "no room page";
        page_ = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room));
        if (!page_) return "the room page is not a CWndRoom";
        if (!PumpUntil([&] { return page_->BrowserReady(); }, 20000)) return "the chat page is not ready";
        return "";
    }

    CRoomHall* hall() const { return hall_.get(); }
    CWndRoom* page() const { return page_; }

    std::vector<std::int32_t> Rows() const {
        return page_ ? page_->MemberList()->RowUserIds() : std::vector<std::int32_t>{};
    }
    bool RowsAre(const std::vector<std::int32_t>& rows, int ms = 8000) {
        return PumpUntil([&] { return Rows() == rows; }, ms);
    }
    std::string Label(const std::string& name) const {
        dui::CControlUI* label = page_ ? page_->PaintManager().FindControl(name) : nullptr;
        return label ? label->GetText() : "";
    }
    bool LabelIs(const std::string& name, const std::string& text, int ms = 8000) {
        return PumpUntil([&] { return Label(name) == text; }, ms);
    }
    std::string Focus() const {
        dui::CControlUI* focus = page_ ? page_->PaintManager().GetFocus() : nullptr;
        return focus ? focus->GetName() : "";
    }

    std::string ChatText() {
        if (!page_ || !page_->ChatBrowser() || !page_->ChatBrowser()->GetView()) return {};
        return testloop::RunPageScript(page_->ChatBrowser()->GetView(), "document.body ? document.body.innerText : ''")
            .toString()
            .toStdString();
    }
    bool ChatShows(const std::string& text, int ms = 10000) {
        return PumpUntil([&] { return ChatText().find(text) != std::string::npos; }, ms, 100);
    }

    // Screen centre of a member's row.
    QPoint RowPoint(std::int32_t userId) const {
        CMemberList1* list = page_->MemberList();
        int index = list->RowIndexOf(userId) - list->FirstRow();
        return list->mapToGlobal(QPoint(160, index * list->RowHeight() + list->RowHeight() / 2));
    }
    // The member's row as the list paints it.
    QImage RowImage(std::int32_t userId) const {
        CMemberList1* list = page_->MemberList();
        int index = list->RowIndexOf(userId) - list->FirstRow();
        if (index < 0) return {};
        return list->grab(QRect(0, index * list->RowHeight(), list->width(), list->RowHeight())).toImage();
    }
    static QPoint ControlPoint(dui::CPaintManagerUI& pm, QWidget* widget, const std::string& name) {
        dui::CControlUI* control = pm.FindControl(name);
        if (!control) return {};
        dui::Rect rc = control->GetPos();
        if (rc.right <= rc.left || rc.bottom <= rc.top) return {};
        return widget->mapToGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    }
    QPoint PageControlPoint(const std::string& name) const {
        return ControlPoint(page_->PaintManager(), page_->GetWidget(), name);
    }

    // A real right click on a member's row, then a real click on an item of the member menu.
    std::string PickFromMemberMenu(std::int32_t userId, const std::string& item, const std::string& screenshot = "") {
        if (!page_ || page_->MemberList()->RowIndexOf(userId) < 0) return "no row for " + std::to_string(userId);
        if (!XClick(RowPoint(userId), 3)) return "xdotool failed";
        dui::WindowImplBase* menu = nullptr;
        QPoint at;
        bool shown = PumpUntil([&] {
            menu = GetOpenPopupMenu();
            if (!menu || !menu->IsWindowVisible()) return false;
            QWindow* window = menu->GetWidget()->windowHandle();
            if (!window || !window->isExposed()) return false;
            at = ControlPoint(menu->PaintManager(), menu->GetWidget(), item);
            return !at.isNull();
        });
        if (!shown) return "the member menu did not open with " + item;
        if (!screenshot.empty()) Screenshot(screenshot, menu->GetWidget());
        if (!XClick(at)) return "xdotool failed";
        if (!PumpUntil([] { return !GetOpenPopupMenu() || !GetOpenPopupMenu()->IsWindowVisible(); }))
            return "the member menu stayed open";
        return "";
    }

    // The member menu's "member_setseal", then a real double click on the picker's first seal; the seal's name
    // once it shows on the member.
    std::string SealThroughPicker(std::int32_t userId, const std::string& screenshot, std::string* picked) {
        std::string error;
        QTimer poll;
        poll.setInterval(50);
        // The picker is modal: it runs in its own event loop, so it is watched from a timer.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* seal = dynamic_cast<CWndSeal*>(dui::WindowImplBase::FromWidget(QApplication::activeModalWidget()));
            if (!seal || !picked->empty() || seal->TileNames().empty()) return;
            QWidget* w = seal->GetWidget();
            QPoint at = ControlPoint(seal->PaintManager(), w, seal->TileNames().front());
            if (at.isNull() || !w->windowHandle() || !w->windowHandle()->isExposed()) return;
            poll.stop();
            *picked = seal->TileNames().front();
            Screenshot(screenshot, w, false);
            if (!XClick(at, 1, 2)) error = "xdotool failed";
        });
        poll.start();
        if (std::string failed = PickFromMemberMenu(userId, "member_setseal"); !failed.empty()) return failed;
        if (!PumpUntil([&] { return !picked->empty(); }, 10000)) return "the seal picker did not open";
        if (!error.empty()) return error;
        if (!PumpUntil([&] { return page_->FindUser(userId) && page_->FindUser(userId)->seal == *picked; }, 10000))
            return "the seal " + *picked + " did not reach the member";
        return "";
    }

    // The hall (and a window over it when given), as the screen shows them.
    void Screenshot(const std::string& name, QWidget* over = nullptr, bool withHall = true) {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        // A moment for the last repaint to reach the screen; the picture is not checked.
        PumpFor(200);
        QWidget* widget = hall_->GetWidget();
        QRect area = withHall ? widget->geometry() : QRect();
        if (over) area = area.isNull() ? over->geometry() : area.united(over->geometry());
        widget->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

  private:
    QPoint LobbyPoint(const std::string& selector) const {
        QString script = QString(
                             "(function(){var e=document.querySelector('%1');if(!e)return null;"
                             "var r=e.getBoundingClientRect();"
                             "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                             .arg(QString::fromStdString(selector));
        QWebEngineView* view = hall_->Lobby()->Browser()->GetView();
        QVariantList xy = testloop::RunPageScript(view, script).toList();
        if (xy.size() != 2) return {};
        return view->mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt()));
    }

    std::unique_ptr<CRoomHall> hall_;
    CWndRoom* page_ = nullptr;
};

// ---- erin's process ---------------------------------------------------------------------------------------------

// One request of the test to erin's client, answered "ok" (with what was asked for) or "fail <why>".
std::string Serve(RoomClient& erin, const std::string& request) {
    std::istringstream in(request);
    std::string verb;
    in >> verb;
    auto result = [](const std::string& error) { return error.empty() ? std::string("ok") : "fail " + error; };
    if (verb == "start" || verb == "quit") return "ok";
    if (verb == "join") {
        int room = 0;
        in >> room;
        return result(erin.JoinThroughLobby(room));
    }
    if (!erin.page()) return "fail not in a room";
    if (verb == "rows") {  // rows <ids in list order>
        std::vector<std::int32_t> rows = ParseIds(in);
        return erin.RowsAre(rows) ? "ok" : "fail rows " + IdsText(erin.Rows());
    }
    if (verb == "label") {  // label <name> <text>
        std::string name, text;
        in >> name;
        std::getline(in >> std::ws, text);
        return erin.LabelIs(name, text) ? "ok" : "fail " + name + " reads \"" + erin.Label(name) + "\"";
    }
    if (verb == "chat") {  // chat <text shown in the chat area>
        std::string text;
        std::getline(in >> std::ws, text);
        return erin.ChatShows(text) ? "ok" : "fail chat reads: " + erin.ChatText();
    }
    if (verb == "menu") {  // menu <user> <item> [screenshot]
        std::int32_t user = 0;
        std::string item, screenshot;
        in >> user >> item >> screenshot;
        return result(erin.PickFromMemberMenu(user, item, screenshot));
    }
    if (verb == "seal") {  // seal <user> <screenshot>
        std::int32_t user = 0;
        std::string screenshot, picked;
        in >> user >> screenshot;
        std::string error = erin.SealThroughPicker(user, screenshot, &picked);
        return error.empty() ? "ok " + picked : "fail " + error;
    }
    return "fail unknown request: " + request;
}

// Erin's client. Runs only as the second process of RoomAgainstService (which starts it with the filter and the
// variables); it serves requests until the test closes its pipe, or quits after two quiet minutes.
TEST(RoomSecondClient, DISABLED_ServeRequests) {
    if (!testsupport::PeerChannel::IsPeer()) GTEST_SKIP() << "only as the second client of RoomAgainstService";
    const char* http = std::getenv("LH_ROOM_PEER_HTTP");
    const char* push = std::getenv("LH_ROOM_PEER_PUSH");
    ASSERT_TRUE(http && push);
    testsupport::PeerChannel channel;
    RoomClient erin;
    std::string started = erin.Start(std::atoi(http), std::atoi(push), "erin", kErinAt);
    while (auto request = channel.Next(120000, [] { PumpFor(5); })) {
        channel.Answer(started.empty() ? Serve(erin, *request) : "fail " + started);
        if (*request == "quit") break;
    }
    erin.Stop();
    EXPECT_EQ(started, "");
}

// ---- alice's process --------------------------------------------------------------------------------------------

class RoomAgainstService : public lhdevtest::DevService {
  protected:
    void SetUp() override {
        DevService::SetUp();
        if (HasFatalFailure()) return;
        // Erin's client starts its engine while alice's does.
        ASSERT_TRUE(erin_.Start(
            {"--gtest_filter=RoomSecondClient.DISABLED_ServeRequests", "--gtest_also_run_disabled_tests"},
            {"LH_ROOM_PEER_HTTP=" + std::to_string(httpPort_), "LH_ROOM_PEER_PUSH=" + std::to_string(pushPort_)},
            dataDir_ + "/erin.log"));
        ASSERT_EQ(alice_.Start(httpPort_, pushPort_, "alice", kAliceAt), "") << LogText();
        ASSERT_EQ(Erin("start", 90000), "ok") << ErinLog();
    }
    void TearDown() override {
        if (erin_.Running()) {
            Erin("quit", 20000);
            int status = erin_.Stop(20000);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "erin's client ended with " << status;
        }
        if (HasFailure()) std::fprintf(stderr, "erin's client:\n%s\n", ErinLog().c_str());
        alice_.Stop();
        DevService::TearDown();
    }

    // Asks erin's client; its answer, or why there is none.
    std::string Erin(const std::string& request, int ms = 30000) {
        auto answer = erin_.Ask(request, ms, [] { PumpFor(5); });
        return answer ? *answer : "no answer to \"" + request + "\"";
    }
    std::string ErinLog() { return erin_.LogTail(4000); }

    bool InRoom(int room, int account) {
        Json::Value state = ControlGet("/control/state");
        for (const Json::Value& m : state["rooms"][std::to_string(room)]["members"])
            if (m.asInt64() == account) return true;
        return false;
    }
    // The service logged a request to `path` for `account`, answered with the error `error`.
    bool ServiceAnswered(const std::string& path, int account, int error) {
        std::istringstream log(LogText());
        std::string answer = " error=" + std::to_string(error);
        std::string target = " account=" + std::to_string(account) + " ";
        for (std::string line; std::getline(log, line);)
            if (line.find(path) != std::string::npos && line.find(target) != std::string::npos &&
                line.find(answer) != std::string::npos)
                return true;
        return false;
    }
    bool RejoinAfterLeave(Session& s) {
        return Post("/open/room/wnd/join", {{"uuid", s.uuid},
                                            {"serial", std::to_string(kRoom)},
                                            {"client", s.push->client},
                                            {"passwd", ""},
                                            {"info", "d-a"}})["error"]
                   .asInt() == 0;
    }

    RoomClient alice_;
    testsupport::PeerProcess erin_;
};

TEST_F(RoomAgainstService, TwoClientsMenuKickSealAndSearch) {
    // Alice joins 1001 through the lobby: the room opens ready to chat, and counts her at once (the service's
    // count of her own join came before her page).
    ASSERT_EQ(alice_.JoinThroughLobby(kRoom), "") << LogText();
    ASSERT_TRUE(InRoom(kRoom, kAlice));
    EXPECT_TRUE(PumpUntil([&] { return alice_.Focus() == "chat_richedit"; })) << "focus: " << alice_.Focus();
    EXPECT_TRUE(alice_.LabelIs("label_room_online", "在线: 1")) << alice_.Label("label_room_online");

    // Carol, then bob: the list is by rank, not by arrival.
    Session carol = Login("carol");
    Join(carol, kRoom);
    Session bob = Login("bob");
    Join(bob, kRoom);
    ASSERT_TRUE(alice_.RowsAre({kAlice, kBob, kCarol})) << IdsText(alice_.Rows());
    EXPECT_TRUE(alice_.LabelIs("label_room_online", "在线: 3")) << alice_.Label("label_room_online");
    EXPECT_TRUE(alice_.LabelIs("label_room_members", "成员: 3")) << alice_.Label("label_room_members");

    // Carol leaves: her row goes; she comes back.
    ASSERT_EQ(Act(carol, "/open/room/wnd/leave", {{"serial", std::to_string(kRoom)}})["error"].asInt(), 0);
    ASSERT_TRUE(alice_.RowsAre({kAlice, kBob})) << IdsText(alice_.Rows());
    EXPECT_TRUE(alice_.LabelIs("label_room_online", "在线: 2")) << alice_.Label("label_room_online");
    ASSERT_TRUE(RejoinAfterLeave(carol));
    ASSERT_TRUE(alice_.RowsAre({kAlice, kBob, kCarol})) << IdsText(alice_.Rows());
    alice_.Screenshot("room_members");

    // Erin's client joins through its own lobby; the manager heads both lists.
    ASSERT_EQ(Erin("join 1001"), "ok") << ErinLog();
    EXPECT_TRUE(InRoom(kRoom, kErin));
    ASSERT_EQ(Erin("rows 10005 10001 10002 10003"), "ok");
    EXPECT_EQ(Erin("label label_room_online 在线: 4"), "ok") << "erin's page counts the room at once";
    ASSERT_TRUE(alice_.RowsAre({kErin, kAlice, kBob, kCarol})) << IdsText(alice_.Rows());
    EXPECT_TRUE(alice_.LabelIs("label_room_members", "成员: 4")) << alice_.Label("label_room_members");

    // Erin right-clicks carol and picks "踢出房间": carol is out of the room everywhere.
    ASSERT_EQ(Erin("menu 10003 member_kickoutroom room_member_menu"), "ok") << ErinLog();
    EXPECT_EQ(Erin("rows 10005 10001 10002"), "ok");
    ASSERT_TRUE(alice_.RowsAre({kErin, kAlice, kBob})) << IdsText(alice_.Rows());
    EXPECT_TRUE(alice_.ChatShows("Carol(10003) 被 Erin(10005) 踢出房间")) << alice_.ChatText();
    EXPECT_TRUE(carol.push->Wait(108, -1, std::chrono::seconds(10))) << "her own push channel is told";
    EXPECT_FALSE(InRoom(kRoom, kCarol));
    EXPECT_TRUE(alice_.LabelIs("label_room_online", "在线: 3")) << alice_.Label("label_room_online");

    // Erin seals bob through the picker (a double click on a seal): it shows on his row in both lists.
    QImage before = alice_.RowImage(kBob);
    std::string sealed = Erin("seal 10002 room_seal_picker");
    ASSERT_EQ(sealed.rfind("ok ", 0), 0u) << sealed << "\n" << ErinLog();
    std::string seal = sealed.substr(3);
    ASSERT_TRUE(PumpUntil([&] { return alice_.page()->FindUser(kBob) && alice_.page()->FindUser(kBob)->seal == seal; }))
        << LogText();
    EXPECT_TRUE(PumpUntil([&] { return alice_.RowImage(kBob) != before; })) << "bob's row is drawn with the seal";
    alice_.Screenshot("room_after_kick");

    // Alice right-clicks bob and picks "踢出房间": the service refuses her, and she is told so.
    ASSERT_EQ(alice_.PickFromMemberMenu(kBob, "member_kickoutroom"), "");
    EXPECT_TRUE(PumpUntil([&] { return ServiceAnswered("/open/room/wnd/kickout", kBob, 403); }, 10000, 50))
        << "the kick of bob is asked for and refused\n"
        << LogText();
    EXPECT_TRUE(alice_.ChatShows("没有权限")) << alice_.ChatText();
    EXPECT_TRUE(InRoom(kRoom, kBob));
    EXPECT_TRUE(alice_.RowsAre({kErin, kAlice, kBob}));

    // Nor may erin kick the room's owner.
    Session dave = Login("dave");
    Join(dave, kRoom);
    ASSERT_TRUE(PumpUntil([&] { return alice_.page()->MemberList()->RowIndexOf(kDave) >= 0; }));
    ASSERT_EQ(Erin("rows " + IdsText(alice_.Rows())), "ok");
    ASSERT_EQ(Erin("menu 10004 member_kickoutroom"), "ok");
    EXPECT_EQ(Erin("chat 不能踢出该用户"), "ok");
    EXPECT_TRUE(InRoom(kRoom, kDave));

    // The search: "btnfind" focuses the box, "10002" and Return keep bob's row alone.
    // Keys go to the focused X window; without a window manager it is given focus first.
    ASSERT_TRUE(XRun("xdotool windowfocus --sync " + std::to_string(alice_.hall()->GetWidget()->winId())));
    ASSERT_TRUE(XClick(alice_.PageControlPoint("btnfind")));
    ASSERT_TRUE(PumpUntil([&] { return alice_.Focus() == "edit_find"; })) << "focus: " << alice_.Focus();
    ASSERT_TRUE(XRun("xdotool type --delay 60 10002"));
    EXPECT_TRUE(alice_.LabelIs("edit_find", "10002")) << alice_.Label("edit_find");
    ASSERT_TRUE(XRun("xdotool key Return"));
    EXPECT_TRUE(alice_.RowsAre({kBob})) << "search text: " << alice_.Label("edit_find")
                                        << ", rows: " << IdsText(alice_.Rows());
}

}  // namespace

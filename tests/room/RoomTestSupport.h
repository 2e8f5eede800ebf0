// A session with two rooms and their members, room pages on the real window layer, and ways to reach a page the
// way the workers do: room events through the push ring, HTTP results through the result ring, page commands
// and menu choices as window messages.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "ui/CMemberList1.h"
#include "ui/MenuStore.h"

namespace roomtest {

// Room serials and user ids shared by the tests; SetUp makes kAlice the session's own user, and
// kDave appears in no member list here.
constexpr int kRoomA = 1001;
constexpr int kRoomB = 1002;
constexpr int kAlice = 10001;
constexpr int kBob = 10002;
constexpr int kCarol = 10003;
constexpr int kDave = 10004;

// Handles events in slices of up to 10 ms until done holds or ms runs out, then asks done once
// more, so a condition met during the last slice still counts; with ms of 0 it handles no events
// and just returns done().
inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
// The condition never holds, so this always handles events for the full ms before returning.
inline void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Every member gets role 4 and its id as alias text; Member(10002, "bob", kAdminOwner) has alias
// "10002" and admin kAdminOwner.
inline MemberInfo Member(int id, const std::string& nickname, int admin = kAdminNone) {
    MemberInfo m;
    m.userId = id;
    m.role = 4;
    m.nickname.Set(nickname);
    m.alias.Set(std::to_string(id));
    m.admin = admin;
    return m;
}

// One request a page handed to its request sink instead of sending it, kept for counting by type.
struct SentRequest {
    int type;
    tagRequestData data;
};

class RoomTest : public ::testing::Test {
  protected:
    // Each test starts with alice as the session user, two catalogued rooms, room A holding alice
    // and bob (owner), room B holding alice and carol, and every trace line recorded.
    void SetUp() override {
        context_ = GetSessionContext();
        context_->UpdateSelfUser([](SelfUser& self) {
            self.userId = kAlice;
            self.nickname = "alice";
        });
        std::vector<RoomRecord> rooms(2);
        rooms[0].serial = kRoomA;
        rooms[0].name = "灯笼大厅";
        rooms[0].intro = "大家好";
        rooms[1].serial = kRoomB;
        rooms[1].name = "音乐房";
        context_->SetRoomCatalog(rooms);
        context_->UpdateServiceConfig([](ServiceConfig& config) {
            config.roomNoticeInterval = 0;
            config.sysNoticeInterval = 0;
        });
        SetMembers(kRoomA, {Member(kAlice, "alice"), Member(kBob, "bob", kAdminOwner)});
        SetMembers(kRoomB, {Member(kAlice, "alice"), Member(kCarol, "carol")});
        // Lines are appended under traceLock_, the same lock Traced, ClearTrace and TraceText take
        // to read them.
        SetTraceOutput([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(traceLock_);
            trace_.push_back(line);
        });
    }
    void TearDown() override {
        // Pages are destroyed first and events pumped so their pending work runs; only then is the
        // trace sink removed and both rooms reset in the context.
        pages_.clear();
        Pump(50);
        SetTraceOutput(nullptr);
        for (int room : {kRoomA, kRoomB}) context_->ResetRoom(room);
    }

    void SetMembers(int room, const std::vector<MemberInfo>& members) {
        // The member map is cleared and refilled keyed by userId, so a repeated id keeps its last
        // entry; each member is also stored as a user.
        context_->UpdateRoom(
            room,
            [&](RoomEntry& entry) {
                entry.members.clear();
                for (const MemberInfo& m : members) entry.members[m.userId] = m;
            },
            true);
        for (const MemberInfo& m : members) context_->PutUser(m);
    }

    // A page as the hall creates it: a window of its own, shown at the hall's body size.
    CWndRoom* NewPage() {
        // The page's requests and opened links are recorded rather than sent; pages_ owns it, so
        // the returned pointer stays valid until TearDown.
        auto page = std::make_unique<CWndRoom>("room_center.xml");
        page->SetRequestSink([this](int type, const tagRequestData& data) { sent_.push_back({type, data}); });
        page->SetUrlOpener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        EXPECT_TRUE(page->CreatePage(0));
        page->MovePage({0, 0, 1166, 684});
        page->ShowPage(true);
        pages_.push_back(std::move(page));
        return pages_.back().get();
    }

    // The join answer as the hall hands it over.
    static tagRequestInfo JoinAnswer(int room, const std::string& message, bool stealth = false) {
        // szAccount carries "1" for a stealth join and "0" otherwise; szSerial is the room serial
        // as decimal text.
        tagRequestInfo result;
        result.nType = REQ_ROOM_JOIN;
        result.data.szText.Set(message);
        result.data.szAccount.Set(stealth ? "1" : "0");
        result.data.szSerial.Set(std::to_string(room));
        return result;
    }
    void Join(CWndRoom* page, int room, const std::string& message = "进入房间成功") {
        page->SetRoomId(room);
        context_->SetRoomWindow(room, page->GetHWND());
        // InitRoomState runs only on a page that has never joined, so calling Join again on a
        // joined page goes straight to InitRoom with its state kept.
        if (page->JoinedOnce() == 0) page->InitRoomState();
        page->InitRoom(JoinAnswer(room, message));
    }
    // The hall's close steps, then the page goes back to the pool.
    void Leave(CWndRoom* page) {
        // The room id is read before ReleaseRoom, since the context reset needs it and the page is
        // handed back afterwards.
        int room = page->RoomId();
        page->StopRoomTimers();
        page->OnNotifyExitRoom();
        context_->ResetRoom(room);
        page->ReleaseRoom();
    }

    // A room event as the push dispatcher delivers it (posted with the slot leased to the message).
    void PostEvent(CWndRoom* page, int roomWord, int kind, const PushPayload& payload = PushPayload()) {
        // The record sits in a leased slot whose index travels as lParam with the room word as
        // wParam; the slot is released only after the 30 ms pump that lets the page read it.
        CDataWork* data = GetDataWork();
        int slot = data->StoreRecord(kind, payload);
        platform::PostMessage(page->GetHWND(), WM_PUSH_EVENT, static_cast<platform::WPARAM>(roomWord), slot);
        Pump(30);
        data->ReleaseRecord(slot);
    }
    void PostResult(CWndRoom* page, int code, const tagRequestData& data, int wParam) {
        // The result goes through the HTTP worker's posting path to the page's window, then 30 ms
        // of events let the page handle it.
        CHttpWork::GetInstance()->PostResult(code, data, page->GetHWND(), static_cast<platform::WPARAM>(wParam));
        Pump(30);
    }

    bool Traced(const std::string& text) {
        std::lock_guard<std::mutex> lock(traceLock_);
        for (const std::string& line : trace_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void ClearTrace() {
        std::lock_guard<std::mutex> lock(traceLock_);
        trace_.clear();
    }
    std::string TraceText() {
        std::lock_guard<std::mutex> lock(traceLock_);
        std::string all;
        for (const std::string& line : trace_) all += line;
        return all;
    }

    int Sent(int type) const {
        int n = 0;
        for (const SentRequest& r : sent_)
            if (r.type == type) ++n;
        return n;
    }

    // The text of the chat page, as the user sees it.
    std::string ChatText(CWndRoom* page) {
        // Returns an empty string when the page has no chat browser or view, or when the script's
        // answer has not arrived within 5 s.
        browser::CCefBrowserUI* chat = page->ChatBrowser();
        if (!chat || !chat->GetView()) return {};
        std::string out;
        bool done = false;
        chat->GetView()->page()->runJavaScript("document.body ? document.body.innerText : ''", [&](const QVariant& v) {
            out = v.toString().toStdString();
            done = true;
        });
        PumpUntil([&] { return done; }, 5000);
        return out;
    }
    bool ChatShows(CWndRoom* page, const std::string& text, int ms = 15000) {
        // Reads the whole page text again on each pass until the text appears or ms passes.
        return PumpUntil([&] { return ChatText(page).find(text) != std::string::npos; }, ms);
    }

    std::string Label(CWndRoom* page, const std::string& name) {
        dui::CControlUI* control = page->PaintManager().FindControl(name);
        // An unknown control name yields an empty string, just like an empty label.
        return control ? control->GetText() : std::string();
    }

    SessionContext* context_ = nullptr;
    // Owns every page NewPage made; clearing it in TearDown destroys them.
    std::vector<std::unique_ptr<CWndRoom>> pages_;
    std::vector<SentRequest> sent_;
    std::vector<std::string> opened_;
    // Guards trace_, which the trace sink fills and the trace helpers read.
    std::mutex traceLock_;
    std::vector<std::string> trace_;
};

}  // namespace roomtest

// A room page under a room-sized load: 10,000 members, offscreen and without chat pages (the page's layout is
// the program's with the two browser places renamed, so no browser is made).
//   room_burst_ms: 10,000 join records posted to the page (in bursts the record ring can hold) until every row
//                  is listed and the list's bitmap is painted;
//   push_burst_ms: 10,000 join frames written at once by a loopback server, read by the push channel
//                  (ClientHandler, CDataWork: each join is sent to the page, a round trip to the UI thread) until
//                  every row is listed and painted; wall time, as two threads take part (push_burst_ui_cpu_ms is
//                  the UI thread's share);
//   load_ms:       the member load of timer 1028 (the session's member set into the page and its list), painted;
//   lost:          rows missing after any of them.
// room_burst_ms and load_ms are CPU time of the UI thread (the build machine is shared); *_wall_ms give the wall
// time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/message.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "ui/CMemberList1.h"
#include "ui/UiSetup.h"

namespace {

constexpr int kMembers = 10000;
constexpr int kRoom = 1001;
constexpr int kSelf = 1;
constexpr int kBurst = 150;  // records in the ring at once; the ring holds 200

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<MemberInfo>& Members() {
    static std::vector<MemberInfo> members = [] {
        std::vector<MemberInfo> out;
        std::uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        for (int i = 0; i < kMembers; ++i) {
            MemberInfo m;
            m.userId = 100000 + i;
            m.role = next() % 10 == 0 ? 5 : 4;
            m.level = static_cast<std::int32_t>(next() % 40);
            m.admin = next() % 50 == 0 ? kAdminManager : kAdminNone;
            m.nickname.Set("user" + std::to_string(next()));
            out.push_back(m);
        }
        return out;
    }();
    return members;
}

// A program folder whose skin is the build's, with a room layout that has no browser places.
struct Folder {
    Folder() {
        namespace fs = std::filesystem;
        fs::path skin = fs::path(dir.path().toStdString()) / "skin";
        fs::create_directories(skin);
        for (const auto& entry : fs::directory_iterator(LH_SKIN_DIR))
            if (entry.path().filename() != "room_center.xml")
                fs::create_symlink(entry.path(), skin / entry.path().filename());
        QFile in(QString(LH_SKIN_DIR) + "/room_center.xml");
        in.open(QIODevice::ReadOnly);
        QByteArray xml = in.readAll();
        xml.replace("name=\"top\"", "name=\"top_bench\"").replace("name=\"layoutspeak\"", "name=\"layoutspeak_bench\"");
        QFile out(QString::fromStdString((skin / "room_center.xml").string()));
        out.open(QIODevice::WriteOnly);
        out.write(xml);
        out.close();
        fs::create_directories(fs::path(dir.path().toStdString()) / "docs");
        SetWorkingPaths(ComputeWorkingPaths(dir.path().toStdString() + "/lh", dir.path().toStdString() + "/docs"));
    }
    QTemporaryDir dir;
};

void SetSessionMembers(bool withMembers) {
    SessionContext* context = GetSessionContext();
    context->ResetRoom(kRoom);
    context->UpdateRoom(
        kRoom,
        [&](RoomEntry& entry) {
            entry.members.clear();
            MemberInfo self;
            self.userId = kSelf;
            self.role = 4;
            self.nickname.Set("me");
            entry.members[kSelf] = self;
            if (withMembers)
                for (const MemberInfo& m : Members()) entry.members[m.userId] = m;
        },
        true);
    for (const MemberInfo& m : Members()) context->PutUser(m);
}

void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::unique_ptr<CWndRoom> JoinedPage() {
    auto page = std::make_unique<CWndRoom>("room_center.xml");
    page->SetRequestSink([](int, const tagRequestData&) {});
    page->CreatePage(0);
    page->MovePage({0, 0, 1166, 684});
    page->ShowPage(true);
    page->SetRoomId(kRoom);
    GetSessionContext()->SetRoomWindow(kRoom, page->GetHWND());
    page->InitRoomState();
    tagRequestInfo join;
    join.nType = REQ_ROOM_JOIN;
    join.data.szSerial.Set(std::to_string(kRoom));
    page->InitRoom(join);
    // The page's own member load (timer 1028) is over before anything is measured.
    QElapsedTimer waited;
    waited.start();
    auto& fired = page->FiredTimers();
    while (std::find(fired.begin(), fired.end(), kRoomTimerLoadMembers) == fired.end() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    Pump();
    return page;
}

// Posts every join as the push dispatcher does, the slot travelling with the message.
void PostJoins(CWndRoom& page) {
    CDataWork* data = GetDataWork();
    const auto& members = Members();
    for (std::size_t i = 0; i < members.size(); i += kBurst) {
        std::size_t end = std::min(members.size(), i + kBurst);
        for (std::size_t k = i; k < end; ++k) {
            PushPayload p;
            p.word0 = members[k].userId;
            p.word1 = kRoom;
            int slot = data->StoreRecord(MSG_USER_JOIN_ROOM, p);
            auto lease = std::shared_ptr<void>(nullptr, [data, slot](void*) { data->ReleaseRecord(slot); });
            platform::PostMessageOwned(page.GetHWND(), WM_PUSH_EVENT, kRoom, slot, lease);
        }
        QApplication::processEvents();
    }
    Pump();
}

int Lost(CWndRoom& page) { return kMembers + 1 - page.MemberList()->RowCount(); }

// Times `work` on a freshly joined page, in UI-thread CPU time, until the list's rows are painted; reports the
// mean as "<name>_ms" and the wall time as "<name>_wall_ms".
void MeasureRows(benchmark::State& state, const char* name, const std::function<void(CWndRoom&)>& work) {
    double total = 0, wall = 0;
    int lost = 0;
    for (auto _ : state) {
        SetSessionMembers(false);
        auto page = JoinedPage();
        SetSessionMembers(true);
        auto start = std::chrono::steady_clock::now();
        double cpu = CpuMs();
        work(*page);
        benchmark::DoNotOptimize(page->MemberList()->Bitmap());
        double ms = CpuMs() - cpu;
        wall += Ms(std::chrono::steady_clock::now() - start);
        total += ms;
        state.SetIterationTime(ms / 1000.0);
        lost += Lost(*page);
    }
    state.counters[std::string(name) + "_ms"] = total / static_cast<double>(state.iterations());
    state.counters[std::string(name) + "_wall_ms"] = wall / static_cast<double>(state.iterations());
    state.counters["lost"] = lost;
}

void BM_RoomBurst(benchmark::State& state) {
    MeasureRows(state, "room_burst", [](CWndRoom& page) { PostJoins(page); });
}
BENCHMARK(BM_RoomBurst)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

std::string JoinFrame(const MemberInfo& m) {
    std::string body = "{\"msgType\":100,\"serial\":" + std::to_string(kRoom) +
                       ",\"account\":" + std::to_string(m.userId) + ",\"nickname\":\"" + m.nickname.str() +
                       "\",\"avatar\":\"\",\"role\":" + std::to_string(m.role) +
                       ",\"level\":" + std::to_string(m.level) + ",\"gender\":1,\"throne\":0";
    if (m.admin != kAdminNone) body += ",\"admin\":" + std::to_string(m.admin);
    body += "}";
    char header[16];
    std::snprintf(header, sizeof header, "%06zu%04d", body.size(), 100);
    return header + body;
}

// The session's push connection, to a loopback server of the bench's own.
struct PushRig {
    PushRig() {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        channel = std::make_unique<ClientHandler>(GetSessionContext(), GetDataWork());
        channel->addServer("127.0.0.1", ntohs(addr.sin_port));
        channel->startConnect(0);
        pollfd pfd{listenFd, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) > 0) fd = ::accept(listenFd, nullptr, nullptr);
        QElapsedTimer waited;
        waited.start();
        while (!channel->IsConnected() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ~PushRig() {
        if (writer.joinable()) writer.join();
        // A lane may still wait on a join it sent to the page: the UI thread answers until the channel is down.
        std::atomic<bool> down{false};
        std::thread closer([&] {
            channel.reset();
            down.store(true);
        });
        while (!down.load()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        closer.join();
        if (fd >= 0) ::close(fd);
        ::close(listenFd);
    }
    // Written from a thread of its own: the UI thread has to keep answering the joins meanwhile.
    void WriteAll(std::string bytes) {
        writer = std::thread([this, bytes = std::move(bytes)] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return;
                done += static_cast<std::size_t>(n);
            }
        });
    }

    std::unique_ptr<ClientHandler> channel;
    std::thread writer;
    int listenFd = -1;
    int fd = -1;
};

void BM_PushBurst(benchmark::State& state) {
    std::string frames;
    for (const MemberInfo& m : Members()) frames += JoinFrame(m);
    double total = 0, cpuTotal = 0;
    int lost = 0;
    for (auto _ : state) {
        SetSessionMembers(false);
        auto page = JoinedPage();
        PushRig rig;
        CMemberList1* list = page->MemberList();
        auto start = std::chrono::steady_clock::now();
        double cpu = CpuMs();
        rig.WriteAll(frames);
        // The UI thread waits for its events as the program's loop does (QCoreApplication::processEvents with
        // a time limit never waits: it would spin and take a core from the push threads).
        QEventLoop loop;
        QTimer tick;  // wakes the wait now and then to look at the rows even when nothing else comes
        tick.start(5);
        while (list->RowCount() < kMembers + 1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(list->Bitmap());
        double ms = Ms(std::chrono::steady_clock::now() - start);
        cpuTotal += CpuMs() - cpu;
        total += ms;
        state.SetIterationTime(ms / 1000.0);
        lost += Lost(*page);
    }
    state.counters["push_burst_ms"] = total / static_cast<double>(state.iterations());
    state.counters["push_burst_ui_cpu_ms"] = cpuTotal / static_cast<double>(state.iterations());
    state.counters["lost"] = lost;
}
BENCHMARK(BM_PushBurst)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    MeasureRows(state, "load", [](CWndRoom& page) { page.LoadOnlineMembers(); });
}
BENCHMARK(BM_Load)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Folder folder;
    QApplication app(argc, argv);
    SetTraceOutput([](const std::string&) {});  // the page's trace lines are not what is measured
    if (!SetUpWindowLayer(GetSessionContext(), GetWorkingPaths().skinFolder)) return 1;
    GetSessionContext()->UpdateSelfUser([](SelfUser& self) { self.userId = kSelf; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

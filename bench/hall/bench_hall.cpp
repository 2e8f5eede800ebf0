// The hall's reconnect soak against lh-devservice on free ports: alice in the three rooms (1002 with its password,
// 1003 in stealth), then 50 dropped push channels. Every tenth drop finds connections refused for 3 s, one re-bind
// is refused and one re-join is answered by a bare 500. The hall's reconnect delays are cut to 1 s and 2 s.
//   drops, rejoined (drops after which every room was joined again), duplicate_joins (joins beyond one per room
//   and drop), rejoin_p50_ms, rejoin_max_ms (drop to the last room back), idle_rss_kb (after drop 5),
//   rss_growth_kb (drop 5 to drop 50).
// It opens real windows: run it on an X display (xvfb-run -a build/bin/bench_hall).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <jsoncpp/json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/UIlib.h"
#include "hall/CDialogRoommm.h"
#include "hall/CRoomHall.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "platform/instance.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "ui/UiSetup.h"

// Handed to posix_spawn so the service starts with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The user id that the drop body names and that the join counters and member lists below are read
// for.
constexpr int kAlice = 10001;
constexpr int kDrops = 50;
// The three rooms are walked in this order by the join counters and the membership check, while
// the join requests below go 1001, 1003, 1002.
const int kRooms[] = {1001, 1002, 1003};

// lh-devservice on free ports with a data folder of its own; stopped and removed again at the end.
class Service {
  public:
    // Port 0 for each port lets the service pick free ones; the constructor then learns them from
    // the first line the service writes to stdout, while its stderr goes to service.log in the
    // scratch folder.
    Service() {
        char tmpl[] = "/tmp/lh-bench-hall-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        int out[2];
        // Both pipe ends close in the child at exec; the child keeps only the stdout copy the dup2
        // action makes.
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/service.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> args = {
            LH_DEVSERVICE_BINARY, "--http-port", "0", "--push-port", "0", "--control-port", "0", "--data",
            dir_ + "/data",       "--grace",     "2"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, LH_DEVSERVICE_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " LH_DEVSERVICE_BINARY);
        posix_spawn_file_actions_destroy(&actions);
        // With our copy of the write end closed, read returns 0 once the child closes its stdout,
        // so the loop below ends rather than waiting for poll to time out.
        close(out[1]);
        std::string line;
        char c;
        // Reads one byte at a time until a newline, 200 bytes, end of file, or 10 s without data;
        // anything after the newline is dropped with the pipe.
        pollfd pfd{out[0], POLLIN, 0};
        while (line.size() < 200 && poll(&pfd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        // All three fields must parse; for example "lh-devservice ports http=40123 push=40124
        // control=40125" sets http, push and control, and any other first line throws with that
        // line in the message.
        if (std::sscanf(line.c_str(), "lh-devservice ports http=%d push=%d control=%d", &http, &push, &control) != 3)
            throw std::runtime_error("no port line from the service: " + line);
    }
    // waitpid blocks until the service has exited after SIGTERM, so the folder is removed only
    // once nothing runs in it; removal errors are ignored.
    ~Service() {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Sends a GET when no body is given and a POST with the body as JSON otherwise; with no
    // response at all it returns a null value.
    Json::Value Control(const std::string& path, const Json::Value& body = Json::nullValue) {
        httplib::Client cli("127.0.0.1", control);
        auto res = body.isNull() ? cli.Get(path.c_str())
                                 : cli.Post(path.c_str(), Json::FastWriter().write(body), "application/json");
        Json::Value v;
        if (!res) return v;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        std::string err;
        r->parse(res->body.data(), res->body.data() + res->body.size(), &v, &err);
        return v;
    }
    // Filled in by the constructor from the port line; Control uses control on each call.
    int http = 0, push = 0, control = 0;

  private:
    std::string dir_;
    pid_t pid_ = -1;
};

// Reads /proc/self/status a token at a time; on the VmRSS: key it returns the number that follows,
// in kB, and otherwise skips the rest of that line (up to 4096 characters). Returns 0 if the key
// never appears.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// Runs the Qt event loop in slices of up to 20 ms until done holds or ms have passed, then checks
// done once more, so a condition met right at the deadline still counts. With a done that is
// always false it is a timed wait that keeps windows and sockets served.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The program's process around the hall: browser engine, Qt, the window layer on a scratch program folder.
struct Process {
    // Working paths are set before the window layer because SetUpWindowLayer takes the skin folder
    // from them.
    Process() {
        SetTraceOutput([](const std::string&) {});
        // A negative result means no instance slot; the slot it holds is passed to InitBrowser and
        // kept for the process's lifetime.
        if (slot.Acquire("lanternhall-browser") < 0) throw std::runtime_error("no browser instance slot");
        int multiThreaded = 0;
        if (!browser::InitBrowser(slot.slot(), &multiThreaded)) throw std::runtime_error("browser engine");
        char tmpl[] = "/tmp/lh-bench-hall-prog-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        folder = tmpl;
        std::filesystem::create_symlink(LH_SKIN_DIR, folder + "/skin");
        // The room pages load their chat pages from the program folder's data.
        std::filesystem::create_symlink(LH_DATA_DIR, folder + "/data");
        std::filesystem::create_directories(folder + "/docs");
        // The docs folder is created first and passed as the documents path; the program path is a
        // name inside the scratch folder.
        SetWorkingPaths(ComputeWorkingPaths(folder + "/lh", folder + "/docs"));
        app = std::make_unique<QApplication>(argc, argv);
        // The hall window is closed at the end of each iteration while the process goes on pumping
        // events.
        QApplication::setQuitOnLastWindowClosed(false);
        if (!SetUpWindowLayer(GetSessionContext(), GetWorkingPaths().skinFolder))
            throw std::runtime_error("window layer");
        UseScreenDisplayInfo();
        // The dpi is set to 96 after the screen display info is applied.
        GetSessionContext()->dpi = 96;
        // The hall opens its rooms as the program does: without a page factory no room can open.
        SetRoomPageFactory([] { return std::make_unique<CWndRoom>("room_center.xml"); });
    }
    ~Process() {
        browser::ShutdownBrowser();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        (void)app.release();  // windows of process-wide layers may still hold widgets
    }
    platform::InstanceSlot slot;
    std::string folder;
    // argc and argv are declared before app, so they are built before QApplication, which keeps
    // references to them, and are destroyed after it.
    int argc = 1;
    char name[16] = "bench_hall";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

void BM_HallReconnectSoak(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration starts its own service with an empty data folder, and the destructor
        // stops it when the iteration ends.
        Service service;
        SessionContext* context = GetSessionContext();
        std::string base = "http://127.0.0.1:" + std::to_string(service.http);
        context->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base + "/"));
        browser::SetTrustedOrigins({base + "/"});
        // The seam of the hall's delays: 1 s after a loss, 2 s after a failed connect or a refused re-bind.
        GetHallDelays().reconnectAfterLostMs = 1000;
        GetHallDelays().reconnectAfterFailMs = 2000;

        // Logged in as the login window leaves it: channel bound, HTTP login, room catalog.
        context->ClearClientToken();
        ClientHandler* push = GetClientHandler();
        push->addServer("127.0.0.1", service.push);
        push->startConnect(0);
        if (!PumpUntil([&] { return !context->ClientToken().empty(); }, 10000)) {
            state.SkipWithError("no greeting from the service");
            return;
        }
        CHttpWork* work = CHttpWork::GetInstance();
        work->Init(base, base);
        work->OnUserLogin_Request(REQ_USER_LOGIN, work->BuildLogin("alice", "lantern", 0));
        // An empty Uuid after the login request means the login failed; the room catalog request
        // must succeed as well.
        if (work->Uuid().empty() || !work->Request_RoomGetBatchRoom()) {
            state.SkipWithError("login failed");
            return;
        }

        auto hall = std::make_unique<CRoomHall>();
        // Every question the hall asks is answered with 1, so no prompt waits for a user.
        hall->SetAskFunction([](const std::string&, const std::string&, int) { return 1; });
        hall->Create(0, "大厅", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        hall->ResizeClient(1170, 750);
        hall->ShowWindow(true);

        // Each call is one GET of /control/state. A room or user missing from the state gives 0,
        // because jsoncpp turns the null values into empty ones on indexing and asInt of null is
        // 0.
        auto joins = [&](int room) {
            return service.Control("/control/state")["rooms"][std::to_string(room)]["joins"][std::to_string(kAlice)]
                .asInt();
        };
        // True only when the bench user is listed among the members of each of the three rooms.
        auto inAll = [&] {
            Json::Value rooms = service.Control("/control/state")["rooms"];
            for (int room : kRooms) {
                bool member = false;
                for (const Json::Value& m : rooms[std::to_string(room)]["members"]) member |= m.asInt() == kAlice;
                if (!member) return false;
            }
            return true;
        };
        hall->RequestJoinRoom(1001, 0);
        hall->RequestJoinRoom(1003, 1);
        hall->RequestJoinRoom(1002, 0);
        // The password is entered only if the dialog is already open when the three requests
        // return.
        if (CDialogRoommm* prompt = hall->PasswordDialog()) {
            prompt->PaintManager().FindControl("edit_password")->SetText("1234");
            prompt->PaintManager().FindControl("btncommit")->Activate();
        }
        // Waits up to 15 s until the service lists the user in all three rooms and the hall has
        // three rooms open.
        if (!PumpUntil([&] { return inAll() && hall->OpenRooms().size() == 3; }, 15000)) {
            state.SkipWithError("alice did not get into the three rooms");
            return;
        }

        // Join counts after the first joins; the duplicate count at the end is measured from here.
        std::map<int, int> start;
        for (int room : kRooms) start[room] = joins(room);
        // The service's reply is discarded.
        auto post = [&](const char* path, Json::Value body) { service.Control(path, body); };
        Json::Value drop;
        drop["user"] = kAlice;
        std::vector<double> latencies;
        int rejoined = 0;
        long idleRss = 0, lastRss = 0;
        for (int i = 1; i <= kDrops; ++i) {
            std::map<int, int> before;
            // Join counts before this drop; the drop counts as rejoined once each room shows at
            // least one more join than here.
            for (int room : kRooms) before[room] = joins(room);
            // Drop 15 arms one reconnect answer with error 1, and drop 25 arms one room join
            // answered with status 500.
            if (i == 15) {
                Json::Value f;
                f["path"] = "/open/reconnect";
                f["error"] = 1;
                f["msg"] = "refused";
                f["count"] = 1;
                post("/control/fault", f);
            }
            if (i == 25) {
                Json::Value f;
                f["path"] = "/open/room/wnd/join";
                f["status"] = 500;
                f["count"] = 1;
                post("/control/fault", f);
            }
            Json::Value accept;
            accept["accept"] = false;
            // On drops 10, 20, 30, 40 and 50 new connections are refused before the drop and
            // accepted again after 3 s of pumping, so those latencies include the 3 s.
            if (i % 10 == 0) post("/control/accept", accept);
            // The clock is read before the drop request is sent, so each latency also covers that
            // request.
            auto dropped = Clock::now();
            post("/control/drop", drop);
            if (i % 10 == 0) {
                PumpUntil([] { return false; }, 3000);
                accept["accept"] = true;
                post("/control/accept", accept);
            }
            // Each check makes three state requests, one per room; after 60 s the drop is left out
            // of rejoined and of the latencies.
            bool back = PumpUntil(
                [&] {
                    for (int room : kRooms)
                        if (joins(room) < before[room] + 1) return false;
                    return true;
                },
                60000);
            if (back) {
                ++rejoined;
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - dropped).count());
            }
            // Let late answers and resends land before the next drop, so they count where they belong.
            PumpUntil([] { return false; }, 500);
            // The RSS sample comes after drop 5 and its 500 ms settle, and the last one after drop
            // 50.
            if (i == 5) idleRss = RssKb();
            if (i == kDrops) lastRss = RssKb();
        }
        int duplicates = 0;
        // Per room, joins beyond one per rejoined drop count as duplicates, clamped at 0; for
        // example, with 3 at the start, 50 rejoined and 54 at the end, the room adds 1.
        for (int room : kRooms) duplicates += std::max(0, joins(room) - start[room] - rejoined);
        std::sort(latencies.begin(), latencies.end());
        state.counters["drops"] = kDrops;
        state.counters["rejoined"] = rejoined;
        state.counters["duplicate_joins"] = duplicates;
        // The p50 is the element at index size/2 of the sorted latencies, index 25 with 50 of
        // them; both latency counters are 0 if no drop was rejoined.
        state.counters["rejoin_p50_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
        state.counters["rejoin_max_ms"] = latencies.empty() ? 0 : latencies.back();
        state.counters["idle_rss_kb"] = static_cast<double>(idleRss);
        state.counters["rss_growth_kb"] = static_cast<double>(lastRss - idleRss);
        state.counters["rebinds"] = hall->Rebinds();

        // The hall is closed and given 100 ms of events before it is destroyed, and the push
        // connection is closed last.
        hall->Close(1);
        PumpUntil([] { return false; }, 100);
        hall.reset();
        push->closeServer();
    }
}
BENCHMARK(BM_HallReconnectSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// The process around the hall is built before the benchmark library starts and lives through every
// run.
int main(int argc, char** argv) {
    Process process;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

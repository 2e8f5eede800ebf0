// Pushed chat and gift events written by a loopback server, read by ClientHandler, run through CDataWork and
// delivered to room windows whose dispatcher runs handlers at once and counts them.
//   flood: as fast as the socket takes them; events_per_second, lost (must be 0).
//   paced: 10,000 events/s; p50_us, p99_us from the frame being written to the room handler being called.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "platform/message.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"

namespace {

using Clock = std::chrono::steady_clock;
// Events are spread round-robin over 16 rooms numbered 5000 to 5015, and each room gets its own
// window in Rig.
constexpr int kRooms = 16;
constexpr int kFirstRoom = 5000;

// Both the write stamp and the handler time come from this steady clock in the same process, so
// their difference is a real latency even though the epoch itself means nothing.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Runs every message on the calling thread: the cost measured is the channel's, not a UI loop's.
class CountingDispatcher : public platform::Dispatcher {
  public:
    // The task runs on whichever thread posts it, so OnEvent runs on the channel's own threads;
    // that is why Rig counts with an atomic.
    void Dispatch(std::function<void()> task) override { task(); }
    bool IsOwnerThread() const override { return true; }
};

// The header is a zero-padded 6-digit body length followed by a 4-digit kind, for example a
// 120-byte gift body gives "0001200006"; those 10 characters plus the terminator fit the 16-byte
// buffer.
std::string Frame(int kind, const std::string& body) {
    char header[16];
    std::snprintf(header, sizeof header, "%06zu%04d", body.size(), kind);
    return header + body;
}

// Even events are chat, odd ones gifts; the write time travels in the chat content and in the gift's "award".
std::string Event(int i, std::int64_t stamp) {
    // For example, i = 17 goes to room 5000 + 17 % 16 = 5001.
    int room = kFirstRoom + i % kRooms;
    std::string ts = std::to_string(stamp);
    if (i % 2 == 0) {
        return Frame(106, "{\"msgType\":106,\"subType\":0,\"serial\":" + std::to_string(room) +
                              ",\"from\":{\"account\":\"10002\"},\"to\":{\"account\":\"0\"},\"intent\":0,"
                              "\"whisper\":\"0\",\"content\":\"" +
                              ts + "\"}");
    }
    // The stamp is sent as a string in "award"; OnEvent reads it back as the record payload's B()
    // value.
    return Frame(6, "{\"msgType\":6,\"subType\":1,\"serial\":" + std::to_string(room) +
                        ",\"gift\":12,\"count\":\"1\",\"award\":\"" + ts +
                        "\",\"total\":5,\"account\":\"10003\",\"alias\":\"B\",\"role\":1,\"level\":2,\"gender\":1,"
                        "\"anonymous\":0,\"multiple\":[{\"rate\":10,\"count\":1}]}");
}

struct Rig {
    Rig() {
        // The output is replaced rather than removed, so the cost of formatting traces stays in
        // the measurement.
        SetTraceOutput([](const std::string&) {});  // traces are formatted but not written
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd, 4);
        // The address was zeroed, so the port is 0 and the kernel picks one; getsockname reads
        // back the port that ClientHandler must dial.
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        // One dispatcher is shared by all room windows.
        auto dispatcher = std::make_shared<CountingDispatcher>();
        for (int r = 0; r < kRooms; ++r) {
            platform::WindowHandle w =
                platform::RegisterWindow(dispatcher, [this](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
                    // The LPARAM carries the slot of the record in CDataWork's store.
                    if (msg == WM_PUSH_EVENT) OnEvent(static_cast<int>(l));
                    return platform::LRESULT{0};
                });
            windows.push_back(w);
            context.SetRoomWindow(kFirstRoom + r, w);
        }
        channel = std::make_unique<ClientHandler>(&context, &work);
        channel->addServer("127.0.0.1", ntohs(addr.sin_port));
        channel->startConnect(0);
        pollfd pfd{listenFd, POLLIN, 0};
        // The accept waits up to 5 s; if nothing connects, fd stays -1 and every later Write
        // fails.
        if (::poll(&pfd, 1, 5000) > 0) fd = ::accept(listenFd, nullptr, nullptr);
        while (!channel->IsConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Rig() {
        // The channel goes first so it stops delivering before its windows are unregistered and
        // the sockets closed.
        channel.reset();
        for (auto w : windows) platform::UnregisterWindow(w);
        if (fd >= 0) ::close(fd);
        ::close(listenFd);
        // Restores the default trace output for whatever runs after the rig.
        SetTraceOutput(nullptr);
    }
    void OnEvent(int slot) {
        std::int64_t now = NowNs();
        PushRecord record;
        // An unknown slot is not counted, so it shows up as lost.
        if (!work.GetRecord(slot, &record)) return;
        std::string stamp;
        if (record.kind == MSG_CHAT_TEXT) {
            PushText text;
            // Chat text is stored apart from the record and looked up by word1; if the lookup
            // fails, the stamp stays empty and strtoll yields 0.
            if (work.GetText(record.payload.word1, &text)) stamp.assign(text.text.begin(), text.text.end());
        } else {
            stamp = record.payload.B();
        }
        std::int64_t written = std::strtoll(stamp.c_str(), nullptr, 10);
        // fetch_add gives each handler call its own index; calls past the vector's size are still
        // counted, but their latency is dropped.
        std::size_t at = received.fetch_add(1);
        if (at < latencies.size()) latencies[at] = now - written;
    }
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
    // Loops over partial sends; MSG_NOSIGNAL makes a closed peer return an error instead of
    // raising SIGPIPE, and any error or zero-byte send returns false.
    bool Write(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Polls every 200 µs until count events have arrived or the limit passes; callers ignore the
    // result and report the shortfall as lost.
    bool WaitFor(std::size_t count, std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (received.load() < count) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Members are built in declaration order, so context exists before work is handed its address.
    SessionContext context;
    CDataWork work{&context};
    std::unique_ptr<ClientHandler> channel;
    std::vector<platform::WindowHandle> windows;
    int listenFd = -1;
    int fd = -1;
    std::atomic<std::size_t> received{0};
    std::vector<std::int64_t> latencies;
};

// Every stamp is 0 because only throughput is measured here; the elapsed time includes waiting for
// the reader to drain the socket.
void BM_PushFlood(benchmark::State& state) {
    const int events = static_cast<int>(state.range(0));
    double perSecond = 0;
    double lost = 0;
    for (auto _ : state) {
        Rig rig;
        rig.latencies.resize(static_cast<std::size_t>(events));
        std::string all;
        // Reserves a rough per-event size so the buffer is not regrown while it is built.
        all.reserve(static_cast<std::size_t>(events) * 320);
        for (int i = 0; i < events; ++i) all += Event(i, 0);
        auto start = Clock::now();
        // A single write of everything: send blocks while the socket buffer is full, so the reader
        // sets the pace.
        rig.Write(all.data(), all.size());
        rig.WaitFor(static_cast<std::size_t>(events), std::chrono::seconds(15));
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        perSecond = static_cast<double>(rig.received.load()) / seconds;
        lost = static_cast<double>(events) - static_cast<double>(rig.received.load());
        state.SetIterationTime(seconds);
    }
    state.counters["events_per_second"] = perSecond;
    state.counters["lost"] = lost;
}
BENCHMARK(BM_PushFlood)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Event i is due at start + i·100 µs, so 30,000 events take about 3 s.
void BM_PushPaced(benchmark::State& state) {
    const int rate = 10000;
    const int events = static_cast<int>(state.range(0));
    double p50 = 0, p99 = 0, lost = 0;
    for (auto _ : state) {
        Rig rig;
        rig.latencies.resize(static_cast<std::size_t>(events));
        auto start = Clock::now();
        for (int i = 0; i < events; ++i) {
            // i is widened before the multiply because 30,000 × 1,000,000 overflows int.
            auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(i) * 1000000 / rate);
            std::this_thread::sleep_until(due);
            // The stamp is taken just before its frame is written.
            rig.Write(Event(i, NowNs()));
        }
        rig.WaitFor(static_cast<std::size_t>(events), std::chrono::seconds(10));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Only the first n slots hold latencies, filled in arrival order.
        std::size_t n = std::min(rig.received.load(), rig.latencies.size());
        std::vector<std::int64_t> sorted(rig.latencies.begin(), rig.latencies.begin() + static_cast<long>(n));
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty()) {
            p50 = static_cast<double>(sorted[n / 2]) / 1000.0;
            // With n = 30,000 the index is 29,700; with n = 1 it is min(0, 0) = 0.
            p99 = static_cast<double>(sorted[std::min(n - 1, n * 99 / 100)]) / 1000.0;
        }
        lost = static_cast<double>(events) - static_cast<double>(n);
    }
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["lost"] = lost;
}
BENCHMARK(BM_PushPaced)->Arg(30000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

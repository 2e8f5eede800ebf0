// The HTTP client against a loopback server that answers at once: the delay of one request from PostTask to its
// result message, and the throughput of a burst of 1,000 requests queued together (none may be lost).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "platform/message.h"

namespace {

using Clock = std::chrono::steady_clock;

// An httplib server on a free loopback port that answers a POST to any path with the same JSON
// body carrying error 0, serving on a thread of its own.
class LoopbackService {
  public:
    LoopbackService() {
        server_.Post(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"error":0,"msg":"ok","data":{}})", "application/json");
        });
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The constructor waits until the server reports that it is running, so the first request
        // cannot arrive before it listens.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop comes before join because listen_after_bind returns only once the server is stopped.
    ~LoopbackService() {
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// The hall: counts the results it takes.
struct Hall {
    // Messages to the registered window run only when WaitFor pumps the manual dispatcher, so
    // counting happens on the benchmark thread. A WM_HTTP_RESPONSE message counts only when
    // TakeResult finds a result for the slot carried in its LPARAM.
    explicit Hall(CHttpWork* work) : dispatcher(std::make_shared<platform::ManualDispatcher>()) {
        hwnd = platform::RegisterWindow(
            dispatcher, [this, work](platform::UINT msg, platform::WPARAM, platform::LPARAM slot) -> platform::LRESULT {
                tagRequestInfo info;
                if (msg == WM_HTTP_RESPONSE && work->TakeResult(static_cast<int>(slot), &info)) ++received;
                return 0;
            });
    }
    ~Hall() { platform::UnregisterWindow(hwnd); }
    // Pumps the dispatcher one step at a time until count results have arrived or the limit has
    // passed.
    bool WaitFor(long count, std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (received < count && Clock::now() < deadline) dispatcher->PumpFor(1);
        return received >= count;
    }
    std::shared_ptr<platform::ManualDispatcher> dispatcher;
    platform::WindowHandle hwnd = 0;
    long received = 0;
};

// Request data for REQ_ROOM_LEAVE with the serial set to "1001".
tagRequestData Leave() {
    tagRequestData data;
    data.szSerial.Set("1001");
    return data;
}

void BM_SingleRequest(benchmark::State& state) {
    LoopbackService service;
    CHttpWork work(GetSessionContext());
    work.Init(service.Base(), service.Base());
    work.SetUuid("bench-uuid");
    Hall hall(&work);
    // hallWindow points at the counting window for the run and is reset to 0 at the end.
    GetSessionContext()->hallWindow = hall.hwnd;
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        // 200 requests, each sent only after the previous result arrived; after sorting, p50 is
        // element 100 and p90 is element 180.
        for (int i = 0; i < 200; ++i) {
            long before = hall.received;
            auto start = Clock::now();
            work.PostTask(REQ_ROOM_LEAVE, Leave());
            if (!hall.WaitFor(before + 1, std::chrono::seconds(5))) {
                state.SkipWithError("a result did not arrive");
                return;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["single_p50_us"] = micros[micros.size() / 2];
    state.counters["single_p90_us"] = micros[micros.size() * 9 / 10];
    GetSessionContext()->hallWindow = 0;
}
BENCHMARK(BM_SingleRequest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Burst1000(benchmark::State& state) {
    LoopbackService service;
    CHttpWork work(GetSessionContext());
    work.Init(service.Base(), service.Base());
    work.SetUuid("bench-uuid");
    Hall hall(&work);
    GetSessionContext()->hallWindow = hall.hwnd;
    const long total = 1000;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // All 1,000 tasks are queued before any pumping, and the clock covers both queueing and
        // collecting; results still missing after 10 s count as dropped.
        for (long i = 0; i < total; ++i) work.PostTask(REQ_ROOM_LEAVE, Leave());
        hall.WaitFor(total, std::chrono::seconds(10));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["requests_per_second"] = static_cast<double>(hall.received) / seconds;
    state.counters["dropped"] = static_cast<double>(total - hall.received);
    GetSessionContext()->hallWindow = 0;
}
BENCHMARK(BM_Burst1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

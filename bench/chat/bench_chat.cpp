// Chat lines from a room member through CWndRoom::WriteChatText into the real chat page of a room window:
// a burst of 10,000 lines written at once (lines_per_second until the page holds the last one, lost lines among
// the newest the page keeps), then up to 100,000 lines in all: the renderer's and the client's memory growth
// against line 10,000 and the page's element count. Beside it, the sanitiser alone over 1 MB and 2 MB (MiB) of
// hostile chat text, in processor time: sanitize_mb_per_second over 1 MB, and sanitize_2mb_vs_1mb_throughput, the
// 2 MB throughput over the 1 MB one (near 1 when the work grows with the text, near 0.5 when it grows with its
// square). Run under an X server (xvfb-run -a build/bin/bench_chat; --benchmark_filter=Sanitize for the
// sanitiser only).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "chat/ChatHtml.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/instance.h"
#include "room/CWndRoom.h"
#include "ui/UiSetup.h"

namespace {

constexpr int kBurst = 10000;
constexpr int kTotal = 100000;
constexpr std::int32_t kSelf = 10001, kBob = 10002;

// Waits in the event loop, checking done every few milliseconds. The wait sleeps between checks: a busy loop
// here would take a core from the page it measures (the machine may have only two).
bool PumpUntil(const std::function<bool()>& done, int ms, int everyMs = 5) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= ms) return false;
        QEventLoop loop;
        QTimer::singleShot(everyMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double RssMb(long pid) {
    std::ifstream status("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

struct Bench {
    std::unique_ptr<CWndRoom> room;

    QVariant Evaluate(const QString& script) {
        // A busy page may answer after the wait gave up: the answer then lands in state that is still alive.
        auto state = std::make_shared<std::pair<bool, QVariant>>();
        QEventLoop loop;
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        QPointer<QEventLoop> waiting(&loop);
        room->ChatBrowser()->GetView()->page()->runJavaScript(script, [state, waiting](const QVariant& v) {
            state->second = v;
            state->first = true;
            if (waiting) waiting->quit();
        });
        if (!state->first) loop.exec();
        return state->second;
    }
    // Lines the page has put into its areas' DOM (every line it is handed goes in; the oldest leave later).
    int Received() { return Evaluate("window.lhStats ? window.lhStats.received : -1").toInt(); }
    // Lines of the public area that are not the newest lines in order (written as "n <number>").
    int Lost(int written) {
        QString script = QString(
                             "(function(){var c=document.getElementById('public').children,bad=0;"
                             "for(var i=0;i<c.length;++i){var t=c[i].textContent;"
                             "if(t.indexOf('第'+(%1-c.length+i)+'行')<0)++bad;}"
                             "return bad+Math.max(0,Math.min(500,%1)-c.length);})()")
                             .arg(written);
        return Evaluate(script).toInt();
    }
    void Write(int from, int to) {
        for (int i = from; i < to; ++i) {
            room->WriteChatText(kBob, 0, false,
                                "<FONT style=\"FONT-FAMILY:微软雅黑;FONT-SIZE:16px; COLOR:#1A2B3C\">第" +
                                    std::to_string(i) + "行 大家好，今天的歌真好听 [微笑]</FONT>");
        }
    }
};

Bench* gBench = nullptr;

void BM_ChatBurst(benchmark::State& state) {
    Bench& b = *gBench;
    int written = 0;
    double seconds = 0;
    int lost = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int start = b.Received();
        b.Write(written, written + kBurst);
        written += kBurst;
        bool all = PumpUntil([&] { return b.Received() >= start + kBurst; }, 120000);
        seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        lost = all ? b.Lost(written) : kBurst;
    }
    state.counters["lines_per_second"] = kBurst / seconds;
    state.counters["lost"] = lost;

    // On to 100,000 lines: memory against line 10,000.
    long renderer = b.room->ChatBrowser()->GetView()->page()->renderProcessPid();
    double pageBase = RssMb(renderer), clientBase = RssMb(0);
    while (written < kTotal) {
        QElapsedTimer chunk;
        chunk.start();
        int start = b.Received();
        b.Write(written, written + kBurst);
        written += kBurst;
        qint64 writeMs = chunk.elapsed();
        PumpUntil([&] { return b.Received() >= start + kBurst; }, 120000);
        std::fprintf(stderr, "bench_chat: %d lines (write %lld ms, page %lld ms; clean %d ms, append %d ms)\n", written,
                     static_cast<long long>(writeMs), static_cast<long long>(chunk.elapsed() - writeMs),
                     b.Evaluate("window.lhStats.cleanMs").toInt(), b.Evaluate("window.lhStats.appendMs").toInt());
    }
    b.Evaluate("window.gc ? (gc(), 1) : 0");
    QApplication::processEvents();
    state.counters["page_rss_growth_mb"] = RssMb(renderer) - pageBase;
    state.counters["client_rss_growth_mb"] = RssMb(0) - clientBase;
    state.counters["dom_elements"] = b.Evaluate("document.getElementsByTagName('*').length").toInt();
    state.counters["lost_after_100000"] = b.Lost(written);
}
BENCHMARK(BM_ChatBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// About `bytes` of chat text an attacker might send, one stretch per kind: "<b" without its ">", attribute values
// left open, tags nested far deeper than the sanitiser keeps, references without their ";", stray "<", halves of
// emoticon texts.
std::string HostileText(std::size_t bytes) {
    const char* const pieces[] = {"<b",
                                  "<b title=\"x",
                                  "<font color='red>",
                                  "<b><i><font color=\"red\"><span style=\"color:red;font-size:12px\">x",
                                  "&#x",
                                  "<",
                                  "[微"};
    const std::size_t stretch = bytes / std::size(pieces);
    std::string text;
    text.reserve(bytes + 64);
    for (const char* piece : pieces) {
        std::size_t end = text.size() + stretch;
        while (text.size() < end) text += piece;
    }
    return text;
}

void BM_SanitizeHostile(benchmark::State& state) {
#ifdef __GLIBC__
    // The allocator keeps the memory it got from the system from here on (the page benchmark before this one is
    // done). Otherwise whether a run pays page faults for fresh memory depends on the allocator's thresholds,
    // which treat 1 MB and 2 MB texts differently and hide how the sanitiser's own work grows.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    static const std::vector<chat::EmoticonRecord> emoticons =
        chat::LoadEmoticons(GetWorkingPaths().programFolder + "/data/Emotions/emotions.conf");
    chat::SanitizeOptions options;
    options.imageRoots = {GetWorkingPaths().programFolder + "/data/Emotions/", GetWorkingPaths().skinFolder + "/"};
    options.emoticons = &emoticons;
    const std::string one = HostileText(1 << 20), two = HostileText(2 << 20);
    // Processor time of this thread, so other programs sharing the machine do not count; the fastest run of each
    // size is kept, since interruptions only ever add time.
    auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec + now.tv_nsec / 1e9;
    };
    auto seconds = [&](const std::string& text) {
        double start = threadSeconds();
        std::string html = chat::SanitizeChatHtml(text, options);
        benchmark::DoNotOptimize(html.data());
        return threadSeconds() - start;
    };
    double bestOne = 1e9, bestTwo = 1e9;
    for (auto _ : state) {
        double a = seconds(one), b = seconds(two);
        bestOne = std::min(bestOne, a);
        bestTwo = std::min(bestTwo, b);
        state.SetIterationTime(a);
    }
    double mbOne = one.size() / double(1 << 20) / bestOne, mbTwo = two.size() / double(1 << 20) / bestTwo;
    state.counters["sanitize_mb_per_second"] = mbOne;
    state.counters["sanitize_2mb_vs_1mb_throughput"] = mbTwo / mbOne;
}
BENCHMARK(BM_SanitizeHostile)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::InstanceSlot slot;
    if (slot.Acquire("lanternhall-browser") < 0) return 2;
    if (!browser::InitBrowser(slot.slot())) return 2;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SessionContext* context = GetSessionContext();
    if (!SetUpWindowLayer(context, GetWorkingPaths().skinFolder)) return 2;
    context->dpi = 96;
    context->UpdateSelfUser([](SelfUser& self) { self.userId = kSelf; });
    browser::SetTrustedOrigins({GetWorkingPaths().programFolder});

    Bench bench;
    bench.room = std::make_unique<CWndRoom>("room_center.xml");
    bench.room->CreatePage(0);
    bench.room->SetRoomId(1001);
    bench.room->MovePage({0, 0, 1170, 720});
    bench.room->ShowPage(true);
    MemberInfo bob;
    bob.userId = kBob;
    bob.role = 4;
    bob.nickname.Set("bob");
    bench.room->AddMember(bob);
    if (!PumpUntil([&] { return bench.room->ChatBrowser() && bench.room->ChatBrowser()->IsPageLoaded(); }, 30000)) {
        return 3;
    }
    gBench = &bench;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gBench = nullptr;
    bench.room.reset();
    browser::ShutdownBrowser();
    return 0;
}

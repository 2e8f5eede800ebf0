// lh-devservice: the local service the lanternhall client talks to (push channel, HTTP API, files and
// pages), with a control interface for tests.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DevLog.h"
#include "HttpApi.h"
#include "PushServer.h"
#include "Service.h"
#include "Store.h"

namespace {

// Values used when a flag is absent. An empty dataDir is later replaced by a folder beside the
// executable.
struct Options {
    std::string bind = "127.0.0.1";
    int httpPort = 8080, pushPort = 2348, controlPort = 8089;
    std::string dataDir;
    std::string version = "1.0.0";
    std::string publicUrl;
    int graceSeconds = 30;
    int idleSeconds = 120;
    int uploadQuotaMb = 50;
    // A double, so fractional hours such as 1.5 are accepted; it is converted to whole seconds
    // when the service config is built.
    double sessionIdleHours = 72;
};

// Sent to stdout for --help (exit 0) and to stderr after a bad argument (exit 2).
void Usage(FILE* out) {
    std::fprintf(out,
                 "Usage: lh-devservice [options]\n"
                 "  --http-port N      HTTP API, files and pages (default 8080)\n"
                 "  --push-port N      push channel (default 2348)\n"
                 "  --control-port N   control interface for tests (default 8089)\n"
                 "  --bind ADDR        address to listen on (default 127.0.0.1)\n"
                 "  --data DIR         data folder (default: devservice-data beside the program)\n"
                 "  --version V        client version announced in the greeting (default 1.0.0)\n"
                 "  --public-url URL   address put in front of file links (default http://ADDR:HTTP-PORT)\n"
                 "  --grace S          seconds a user stays in his rooms after losing the push channel (30)\n"
                 "  --idle S           seconds of client silence before a push connection is closed (120)\n"
                 "  --upload-quota MB  what one user may upload in all (50)\n"
                 "  --session-idle-hours H  hours a login session may stay unused before it expires (72)\n"
                 "  --help             this text\n"
                 "A port of 0 picks a free port. The first line on standard output is always\n"
                 "  lh-devservice ports http=H push=P control=C\n");
}

// Accepts only a whole decimal number from 0 to 65535. It also bounds --grace, --upload-quota and
// --idle to that range. For example, "8080x" fails because end stops at 'x'.
bool ParsePort(const char* text, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The empty check matters: strtol on "" leaves end at the terminator, so without it an empty
    // value would pass as 0.
    if (!*text || *end || v < 0 || v > 65535) return false;
    *out = static_cast<int>(v);
    return true;
}

// The directory of the running executable, read through the Linux /proc/self/exe link, or "." when
// that link cannot be read or the path has no slash.
std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminator, so only its n returned bytes are used.
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the value and advances i so the loop skips it. A flag at the
        // end of the line exits with status 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "lh-devservice: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--http-port") {
            ok = ParsePort(value("--http-port"), &opt.httpPort);
        } else if (a == "--push-port") {
            ok = ParsePort(value("--push-port"), &opt.pushPort);
        } else if (a == "--control-port") {
            ok = ParsePort(value("--control-port"), &opt.controlPort);
        } else if (a == "--bind") {
            opt.bind = value("--bind");
        } else if (a == "--data") {
            opt.dataDir = value("--data");
        } else if (a == "--version") {
            opt.version = value("--version");
        } else if (a == "--public-url") {
            opt.publicUrl = value("--public-url");
        } else if (a == "--grace") {
            ok = ParsePort(value("--grace"), &opt.graceSeconds);
        } else if (a == "--upload-quota") {
            ok = ParsePort(value("--upload-quota"), &opt.uploadQuotaMb);
        } else if (a == "--session-idle-hours") {
            const char* text = value("--session-idle-hours");
            char* end = nullptr;
            opt.sessionIdleHours = std::strtod(text, &end);
            // The value must be fully numeric, above 0 and at most 876000 hours (100 years), so
            // "0", "abc" and "2h" are rejected.
            ok = *text && !*end && opt.sessionIdleHours > 0 && opt.sessionIdleHours <= 24.0 * 365 * 100;
        } else if (a == "--idle") {
            // Unlike the ports, an idle timeout of 0 is rejected.
            ok = ParsePort(value("--idle"), &opt.idleSeconds) && opt.idleSeconds > 0;
        } else {
            // Unknown flags and any positional argument end the program with status 2.
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "lh-devservice: bad argument %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (opt.dataDir.empty()) opt.dataDir = ProgramDir() + "/devservice-data";

    // Signals are taken by the main loop only; worker threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before any component is created, so threads started later inherit it. SIGINT
    // and SIGTERM then stay pending for the sigtimedwait loop below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writes to a peer that has closed return an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    lhdev::Store store;
    std::string error;
    if (!store.Open(opt.dataDir, &error)) {
        std::fprintf(stderr, "lh-devservice: %s\n", error.c_str());
        return 1;
    }
    lhdev::ServiceConfig config;
    config.version = opt.version;
    config.graceSeconds = opt.graceSeconds;
    config.uploadQuotaMb = opt.uploadQuotaMb;
    // Hours are truncated to whole seconds: the default 72 gives 259200.
    config.sessionIdleSeconds = static_cast<int64_t>(opt.sessionIdleHours * 3600);
    lhdev::Service service(store, config);
    lhdev::Faults faults;
    // The callbacks capture service by reference; service is declared before push, so it outlives
    // it.
    lhdev::PushServer push(
        {[&](lhdev::ConnId c) { service.OnPushOpen(c); },
         [&](lhdev::ConnId c, const Json::Value& m, const std::string& t) { service.OnPushMessage(c, m, t); },
         [&](lhdev::ConnId c) { service.OnPushClose(c); }});
    push.SetIdleTimeout(opt.idleSeconds);
    service.SetPush(&push);
    lhdev::HttpApi http(service, faults, store.filesDir());
    lhdev::ControlApi control(service, faults);

    // HTTP starts first because the default public address needs its real port, which may differ
    // from the requested one when port 0 is given.
    if (!http.Start(opt.bind, opt.httpPort, &error)) {
        std::fprintf(stderr, "lh-devservice: %s\n", error.c_str());
        return 1;
    }
    service.SetPublicBase(opt.publicUrl.empty() ? "http://" + opt.bind + ":" + std::to_string(http.Port())
                                                : opt.publicUrl);
    // If push fails, control is never started; error holds the message of whichever one failed.
    if (!push.Start(opt.bind, opt.pushPort, &error) || !control.Start(opt.bind, opt.controlPort, &error)) {
        std::fprintf(stderr, "lh-devservice: %s\n", error.c_str());
        http.Stop();
        push.Stop();
        return 1;
    }
    // Flushed at once because stdout is fully buffered when it is a pipe, and a test harness waits
    // for this line.
    std::printf("lh-devservice ports http=%d push=%d control=%d\n", http.Port(), push.Port(), control.Port());
    std::fflush(stdout);
    lhdev::Logf("main", "listening on %s: http %d, push %d, control %d; data in %s; version %s", opt.bind.c_str(),
                http.Port(), push.Port(), control.Port(), opt.dataDir.c_str(), opt.version.c_str());

    int sig = 0;
    while (true) {
        timespec tick{1, 0};
        // Waits at most one second. A timeout returns -1, so Tick runs about once a second on the
        // main thread.
        sig = sigtimedwait(&signals, nullptr, &tick);
        if (sig == SIGINT || sig == SIGTERM) break;
        service.Tick();
    }
    lhdev::Logf("main", "signal %d: stopping", sig);
    // Shutdown order: control first, then HTTP, then the push channel.
    control.Stop();
    http.Stop();
    push.Stop();
    lhdev::LogLine("main", "stopped");
    return 0;
}

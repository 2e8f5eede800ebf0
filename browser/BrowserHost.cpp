/*
 * Keeps process-wide browser state in function-local statics. InitBrowser runs before the Qt
 * application exists: it makes the private instance folder, sets Chromium's environment switches
 * and registers the command words as URL schemes, then records the slot and path in HostState.
 * GetBrowserProfile later builds the single profile from that path on first use, and
 * ShutdownBrowser deletes it. SetTrustedOrigins replaces the trusted list wholesale and
 * IsTrustedPageUrl reads it, both under one mutex. WriteBrowserLog appends to a log file beside
 * the instance folder, and RunOnUIThread routes work to the application's thread.
 */
#include "browser/BrowserHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThread>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <cstdlib>
#include <mutex>

#include "browser/PageCommand.h"
#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/trace.h"

namespace browser {

namespace {

// initialized makes a second InitBrowser fail. slot and path are set only after InitBrowser has
// fully succeeded. profile stays null until GetBrowserProfile first succeeds, and ShutdownBrowser
// sets it back to null.
struct HostState {
    bool initialized = false;
    int slot = -1;
    std::string path;
    QWebEngineProfile* profile = nullptr;
};

// A function-local static is constructed on its first call, so it exists whenever any caller first
// reaches it.
HostState& State() {
    static HostState state;
    return state;
}

std::mutex& TrustMutex() {
    static std::mutex mutex;
    return mutex;
}

// An entry holds either a folder (a local-file entry) or a scheme, host and port (a web entry).
// IsTrustedPageUrl tells the two kinds apart by whether folder is empty.
struct TrustedOrigin {
    std::string folder;  // with a trailing "/"
    QString scheme;
    QString host;
    int port = -1;
};

std::vector<TrustedOrigin>& Trusted() {
    static std::vector<TrustedOrigin> trusted;
    return trusted;
}

// An existing path is accepted only when lstat, which does not follow links, shows a directory
// owned by the effective user. Any group or other permission bits are then cleared. mkdir is not
// recursive, so the parent must already exist.
bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Chromium reads extra switches from this variable; what the user or the scripts put there stays first.
void AppendChromiumFlags(const std::vector<std::string>& switches) {
    std::string flags;
    if (const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = existing;
    for (const std::string& s : switches) {
        // A switch whose exact text already appears anywhere in the variable is skipped. Running
        // this twice therefore adds nothing the second time, and a value put there earlier stays
        // in front.
        if (flags.find(s) != std::string::npos) continue;
        if (!flags.empty()) flags += ' ';
        flags += s;
    }
    // The value is overwritten in place (the last argument is 1). Chromium has to find it here
    // before the engine starts.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

// For example, slot 3 gives "<runtime folder>/lanternhall/cef_cache_3". A negative slot, a slot
// equal to or above kInstanceSlotCount, or an empty runtime folder gives "".
std::string BrowserInstancePath(int instanceSlot) {
    if (instanceSlot < 0 || instanceSlot >= platform::kInstanceSlotCount) return {};
    std::string root = platform::GetRuntimeFolder();
    if (root.empty()) return {};
    return root + "/lanternhall/cef_cache_" + std::to_string(instanceSlot);
}

std::string PrepareBrowserInstanceFolder(int instanceSlot) {
    std::string path = BrowserInstancePath(instanceSlot);
    if (path.empty()) return {};
    // The shared "lanternhall" parent is made and checked first, then the instance folder. If
    // either fails the ownership or type check, the result is empty.
    if (!MakePrivateFolder(platform::DirName(path)) || !MakePrivateFolder(path)) {
        platform::TraceFormat("InitBrowser: instance folder %s cannot be made", path.c_str());
        return {};
    }
    return path;
}

std::vector<std::string> BrowserSwitches() {
    // The engine's equivalents of the switches the client always used. Switches that turn web security or
    // certificate checks off, and the Flash ones, are not applied.
    return {
        "--no-proxy-server",
        "--enable-features=NetworkServiceInProcess,StorageServiceInProcess,AudioServiceInProcess,"
        "TracingServiceInProcess",
        "--disable-gpu",
        "--js-flags=--max_old_space_size=1024",
        "--disable-gpu-memory-buffer-compositor-resources",
        "--renderer-process-limit=1",
        "--lang=zh-CN",
    };
}

// A repeated call is rejected before anything changes. The folder is made before the environment
// is touched, so an invalid slot or a failed folder leaves both the out flag and the environment
// unchanged.
bool InitBrowser(int instanceSlot, int* multiThreadedMessageLoop) {
    HostState& state = State();
    if (state.initialized) {
        platform::Trace("InitBrowser: already initialised");
        return false;
    }
    std::string path = PrepareBrowserInstanceFolder(instanceSlot);
    if (path.empty()) return false;
    if (multiThreadedMessageLoop) *multiThreadedMessageLoop = 1;
    if (QCoreApplication::instance())
        platform::Trace("InitBrowser: called after the Qt application was made; engine switches may not apply");

    // Chromium cannot sandbox a process running as root; machines without a GPU render in software.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    AppendChromiumFlags(BrowserSwitches());
    // Qt reads this attribute only if it is set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // The command words become schemes of their own, so the engine hands their navigations to the control
    // instead of to the desktop. Path syntax keeps the text after "://" as the page wrote it.
    for (const PageCommandWord& entry : PageCommandTable()) {
        QWebEngineUrlScheme scheme(entry.word);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }

    // The state is committed only here, so a failed call leaves initialized false and allows
    // another attempt.
    state.initialized = true;
    state.slot = instanceSlot;
    state.path = path;
    platform::TraceFormat("InitBrowser: instance %d in %s", instanceSlot, path.c_str());
    return true;
}

bool IsBrowserInitialized() { return State().initialized; }

const std::string& GetBrowserInstancePath() { return State().path; }

// The log is a sibling of the folder, not inside it: ".../cef_cache_3" gives
// ".../cef_cache_3_cef.log".
std::string GetBrowserLogPath() { return State().path.empty() ? std::string() : State().path + "_cef.log"; }

void WriteBrowserLog(const std::string& line) {
    std::string path = GetBrowserLogPath();
    if (path.empty()) return;
    // This one lock serialises every writer in the process, so lines from different threads do not
    // interleave.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // The file is opened for each line and closed again. O_NOFOLLOW makes the open fail if the log
    // path is a symbolic link, and a failure just drops the line.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

QWebEngineProfile* GetBrowserProfile() {
    HostState& state = State();
    if (state.profile) return state.profile;
    // Without an application this returns nullptr and caches nothing, so a later call can still
    // build the profile.
    if (!QCoreApplication::instance()) return nullptr;
    // If InitBrowser never ran, slot 0's folder is used. If that also fails, the profile is named
    // "cef_cache" and no storage or cache path is set.
    std::string path = state.path.empty() ? PrepareBrowserInstanceFolder(0) : state.path;
    QString name = QString::fromStdString(platform::BaseName(path.empty() ? std::string("cef_cache") : path));
    auto* profile = new QWebEngineProfile(name);
    if (!path.empty()) {
        profile->setPersistentStoragePath(QString::fromStdString(path));
        profile->setCachePath(QString::fromStdString(path + "/cache"));
    }
    // No disk cache and no cookies kept between runs: every run starts clean.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setHttpAcceptLanguage("zh-CN");
    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Never hand an unknown scheme to the desktop.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    state.profile = profile;
    return profile;
}

// initialized and path are left as they are, so a later GetBrowserProfile builds a fresh profile.
void ShutdownBrowser() {
    HostState& state = State();
    if (state.profile) {
        delete state.profile;
        state.profile = nullptr;
    }
}

// The new list is built outside the lock and then swapped in under it, so a reader sees either the
// old list or the new one, never a mix. For example, "/opt/lh/bin/../bin" becomes folder
// "/opt/lh/bin/".
void SetTrustedOrigins(const std::vector<std::string>& entries) {
    std::vector<TrustedOrigin> trusted;
    for (const std::string& entry : entries) {
        if (entry.empty()) continue;
        TrustedOrigin origin;
        if (entry[0] == '/') {
            origin.folder = QDir::cleanPath(QString::fromStdString(entry)).toStdString();
            if (origin.folder.back() != '/') origin.folder += '/';
        } else {
            QUrl url(QString::fromStdString(entry));
            if (!url.isValid() || url.host().isEmpty()) {
                platform::TraceFormat("SetTrustedOrigins: \"%s\" is no address; ignored", entry.c_str());
                continue;
            }
            origin.scheme = url.scheme().toLower();
            origin.host = url.host().toLower();
            origin.port = url.port(origin.scheme == "https" ? 443 : 80);
        }
        trusted.push_back(std::move(origin));
    }
    std::lock_guard<std::mutex> lock(TrustMutex());
    Trusted() = std::move(trusted);
}

bool IsTrustedPageUrl(const std::string& text) {
    QUrl url(QString::fromStdString(text));
    if (!url.isValid()) return false;
    std::lock_guard<std::mutex> lock(TrustMutex());
    if (url.isLocalFile()) {
        // Cleaning resolves "..", so "/opt/lh/bin/../etc/x" becomes "/opt/lh/etc/x" and no longer
        // starts with "/opt/lh/bin/". The trailing "/" stored in each folder also keeps
        // "/opt/lh/bin2/x" from matching "/opt/lh/bin/".
        std::string file = QDir::cleanPath(url.toLocalFile()).toStdString();
        for (const TrustedOrigin& origin : Trusted()) {
            if (!origin.folder.empty() && file.compare(0, origin.folder.size(), origin.folder) == 0) return true;
        }
        return false;
    }
    QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return false;
    int port = url.port(scheme == "https" ? 443 : 80);
    for (const TrustedOrigin& origin : Trusted()) {
        if (origin.folder.empty() && origin.scheme == scheme && origin.host == url.host().toLower() &&
            origin.port == port)
            return true;
    }
    return false;
}

// An empty task, or no application, means the task is dropped without any trace.
void RunOnUIThread(std::function<void()> task) {
    if (!task) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // On the UI thread the task runs synchronously, so its effects are visible as soon as this
    // returns.
    if (QThread::currentThread() == app->thread()) {
        task();
        return;
    }
    // From any other thread the task is queued on the application object and runs later in the UI
    // thread's event loop.
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

}  // namespace browser

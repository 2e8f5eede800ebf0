#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "context/WorkingPaths.h"
#include "platform/fs.h"

namespace {

bool LocalTime(std::chrono::system_clock::time_point when, std::tm& out, int& millis) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    auto sinceEpoch = when.time_since_epoch();
    millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch))
                                  .count());
    return localtime_r(&seconds, &out) != nullptr;
}

// The log names the account and its mobile number: the file is the user's alone (0600, also when an older one
// is appended to), a link planted under its name is not followed, and programs the client starts do not
// inherit it.
std::FILE* OpenPrivateForAppend(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0 || fcntl(fd, F_SETFL, O_APPEND) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "a+");
    if (!file) close(fd);
    return file;
}

}  // namespace

CLogFile* CLogFile::Instance() {
    static CLogFile* instance = new CLogFile();  // never destroyed: worker threads may log until the process ends
    return instance;
}

CLogFile::CLogFile() : clock_([] { return std::chrono::system_clock::now(); }) {}

CLogFile::~CLogFile() {
    if (file_) std::fclose(file_);
}

int CLogFile::Open(const std::string& baseFolder, const std::string& prefix) {
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        hourSpan_ = kOpenHourSpan;
        if (!baseFolder.empty() && !prefix.empty()) {
            folder_ = baseFolder + "/log";
            prefix_ = prefix;
        }
        folder = folder_;
    }
    if (folder.empty()) return -1;
    // Outside the lock: whatever the platform traces while making the folder comes back here as a log line.
    // A failure shows as a failed open below; the client then runs without a log file.
    platform::CreateDirectory(folder);

    std::lock_guard<std::mutex> guard(lock_);
    if (file_) return 0;

    std::tm now{};
    int millis = 0;
    if (!LocalTime(clock_(), now, millis)) return -1;

    // A session within the hour span of the previous one appends to its file, but only when that file belongs
    // to the same user and folder: another user's session never writes into a file named after someone else.
    bool sameOwner = stampedPrefix_ == prefix_ && stampedFolder_ == folder_;
    if (std::abs(now.tm_hour - lastHour_) > hourSpan_ || !sameOwner || stampedName_.empty()) {
        lastHour_ = now.tm_hour;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "_%4d%02d%02d_%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                      now.tm_hour);
        stampedName_ = prefix_ + stamp;
        stampedPrefix_ = prefix_;
        stampedFolder_ = folder_;
    }
    lastPath_ = path_;
    path_ = folder_ + "/" + stampedName_ + ".log";

    file_ = OpenPrivateForAppend(path_);
    if (!file_) return -1;
    std::fprintf(file_, "\n[%4d-%02d-%02d %02d:%02d:%02d.%03d] ", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                 now.tm_hour, now.tm_min, now.tm_sec, millis);
    std::fputs("\n\n", file_);
    std::fflush(file_);
    return 0;
}

void CLogFile::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return;
    // The stream is gone after fclose whatever it returns; keeping the pointer would only invite a second close.
    std::fclose(file_);
    file_ = nullptr;
}

void CLogFile::Write(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

bool CLogFile::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return file_ != nullptr;
}

std::string CLogFile::Path() const {
    std::lock_guard<std::mutex> guard(lock_);
    return path_;
}

void CLogFile::SetClock(Clock clock) {
    std::lock_guard<std::mutex> guard(lock_);
    clock_ = std::move(clock);
}

void OpenSessionLog(bool open, const std::string& prefix) {
    if (open) {
        CLogFile::Instance()->Open(GetWorkingPaths().programFolder, prefix);
    } else {
        CLogFile::Instance()->Close();
    }
}

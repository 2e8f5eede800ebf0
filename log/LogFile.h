#pragma once
// The per-session log file: "<base>/log/<prefix>_YYYYMMDD_HH.log", opened after a login and closed when the hall
// ends the session. Each open writes a time-stamp header; trace lines of LogPrint are appended while it is open.
// The file is readable by the user alone (0600); a link under its name is not followed and the open fails.

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

class CLogFile {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The process-wide instance, created on first use and never destroyed.
    static CLogFile* Instance();

    // Separate instances exist only for tests; the program uses Instance().
    CLogFile();
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Prepares "<baseFolder>/log" and opens the file unless one is open already. An empty baseFolder or prefix
    // keeps the previous ones. Returns 0 when a file is open afterwards, -1 otherwise.
    int Open(const std::string& baseFolder, const std::string& prefix);
    void Close();
    // Appends one finished trace line when a file is open.
    void Write(const std::string& line);

    bool IsOpen() const;
    std::string Path() const;
    // The clock used for stamps and names (tests set a fixed one).
    void SetClock(Clock clock);

    static constexpr int kInitialHourSpan = 2;
    static constexpr int kOpenHourSpan = 6;

  private:
    mutable std::mutex lock_;
    std::string prefix_;
    std::string folder_;
    std::string stampedName_;
    std::string stampedFolder_;  // folder and prefix the stamped name was made for
    std::string stampedPrefix_;
    std::string lastPath_;
    std::string path_;
    std::FILE* file_ = nullptr;
    int lastHour_ = -25;  // first open always computes a stamp
    int hourSpan_ = kInitialHourSpan;
    Clock clock_;
};

// With open set: opens the session log in the program folder with the given prefix; otherwise closes it.
void OpenSessionLog(bool open, const std::string& prefix);

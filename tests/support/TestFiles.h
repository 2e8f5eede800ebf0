/*
 * Gives tests a uniquely named folder under the system temporary path, which TempDir deletes with
 * all its contents when it goes out of scope. ReadAll and WriteFile move a whole file's bytes in
 * binary mode. If mkdtemp fails, the path stays empty and the destructor deletes nothing.
 */
#pragma once
// File helpers shared by the test suites: a scratch folder removed with everything in it, and whole-file
// read and write.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lh_test_XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Joins a name onto the folder and returns the result as a string, for example dir /
    // "config.ini".
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    // The temporary ofstream truncates any existing file and is flushed and closed at the end of
    // this statement.
    std::ofstream(path, std::ios::binary) << content;
}

#pragma once
// The background loader: fetches pictures and effect files the catalogs, the login and the push channel name
// into the resource folders under the skin folder, one at a time on its own queue thread. A file that is
// already there is not fetched again; a failed download leaves no file, so the next start queues it again.
//
//   CBackLoadData::GetInstance()->AddJob(BACKLOAD_AVATAR, 0, avatarUrl);   // e.g. a missing avatar picture
//
// Kinds and folders: 1 gifts, 2 rooms, 3 cars, 4 and 5 levels, 6 themes (address relative to the profile's
// icon address), 7 and 8 avatars. After a gift picture (kind 1) arrived the hall receives WM_HTTP_RESPONSE
// with wParam 818 and lParam = the job's value.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/CEventQueueThread.h"

class SessionContext;
class CHttpClient;

inline constexpr int BACKLOAD_GIFT = 1;
inline constexpr int BACKLOAD_ROOM = 2;
inline constexpr int BACKLOAD_CAR = 3;
inline constexpr int BACKLOAD_LEVEL = 4;
inline constexpr int BACKLOAD_LEVEL_EFFECT = 5;
inline constexpr int BACKLOAD_THEME = 6;
inline constexpr int BACKLOAD_AVATAR = 7;
inline constexpr int BACKLOAD_AVATAR_2 = 8;

struct BackLoadJob {
    int kind = 0;
    int value = 0;
    std::string address;
};

class CBackLoadData {
  public:
    // The process's loader (skin folder of the working paths, the session context's icon address), created on
    // first use and never destroyed.
    static CBackLoadData* GetInstance();

    // Separate loaders exist for tests. An empty skinFolder or iconUrl is taken from the working paths and the
    // context when a job runs.
    explicit CBackLoadData(SessionContext* context = nullptr, std::string skinFolder = {}, std::string iconUrl = {});
    ~CBackLoadData();  // stops the queue thread; jobs not yet run are dropped
    CBackLoadData(const CBackLoadData&) = delete;
    CBackLoadData& operator=(const CBackLoadData&) = delete;

    // Queues a job; callable from any thread. Unknown kinds and addresses without a usable file name are traced
    // and dropped.
    void AddJob(int kind, int value, const std::string& address);

    // "/res_gift/", "/res_room/", ... for a kind; nullptr for an unknown kind.
    static const char* FolderOf(int kind);
    // The part of an address after its last "/" or "\"; empty when that is empty, "." or "..".
    static std::string FileNameOf(const std::string& address);
    // Skin folder + folder of the kind + file name of the address; empty when either is unusable.
    std::string LocalPath(int kind, const std::string& address) const;
    std::string SkinFolder() const;

    // Waits until every queued job has run; false on time-out (tests).
    bool WaitIdle(std::chrono::milliseconds timeout) const;
    int DownloadCount() const;  // successful downloads so far

  private:
    bool RunJob(std::int32_t index);

    SessionContext* context_;
    std::string skinFolder_;
    std::string iconUrl_;
    mutable std::mutex lock_;
    std::map<std::int32_t, BackLoadJob> jobs_;
    std::int32_t nextJob_ = 0;
    int downloads_ = 0;
    std::unique_ptr<CHttpClient> client_;  // used on the queue thread only
    CEventQueueThread queue_;
};

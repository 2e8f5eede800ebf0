/*
 * Runs the background download jobs. AddJob checks a job, stores it under a fresh index in jobs_
 * and pushes that index onto the queue thread, whose callback RunJob takes the job out again and
 * downloads it to its local path. The mutex guards jobs_, nextJob_ and downloads_; the HTTP client
 * is used from RunJob only. Only a finished gift download posts a message to the hall window.
 */
#include "catalog/CBackLoadData.h"

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "net/CHttpClient.h"
#include "log/Log.h"
#include "platform/fs.h"

CBackLoadData* CBackLoadData::GetInstance() {
    // Never deleted, so the destructor and its queue_.Stop() never run for this instance.
    static CBackLoadData* instance = new CBackLoadData(GetSessionContext());
    return instance;
}

CBackLoadData::CBackLoadData(SessionContext* context, std::string skinFolder, std::string iconUrl)
    : context_(context ? context : GetSessionContext()),
      skinFolder_(std::move(skinFolder)),
      iconUrl_(std::move(iconUrl)),
      client_(std::make_unique<CHttpClient>()) {
    // The queue is started in the constructor, so AddJob works as soon as the object exists; each
    // pushed index comes back to RunJob on the queue thread.
    queue_.Start(0, 0, [this](std::int32_t index) { return RunJob(index); });
}

CBackLoadData::~CBackLoadData() { queue_.Stop(); }

const char* CBackLoadData::FolderOf(int kind) {
    switch (kind) {
        case BACKLOAD_GIFT:
            return "/res_gift/";
        case BACKLOAD_ROOM:
            return "/res_room/";
        case BACKLOAD_CAR:
            return "/res_car/";
        case BACKLOAD_LEVEL:
        case BACKLOAD_LEVEL_EFFECT:
            return "/res_level/";
        case BACKLOAD_THEME:
            return "/res_theme/";
        case BACKLOAD_AVATAR:
        case BACKLOAD_AVATAR_2:
            return "/avatars/";
        default:
            return nullptr;
    }
}

std::string CBackLoadData::FileNameOf(const std::string& address) {
    // Either separator counts: "a/b\\c.png" gives "c.png", while an address ending in a separator
    // gives an empty name, which is refused below.
    std::size_t cut = address.find_last_of("/\\");
    std::string name = cut == std::string::npos ? address : address.substr(cut + 1);
    // The name comes from the service: it must stay a plain name inside its folder.
    if (name.empty() || name == "." || name == "..") return {};
    return name;
}

std::string CBackLoadData::SkinFolder() const {
    // An empty skinFolder_ is resolved again on every call, so later jobs see the working paths as
    // they are then.
    return skinFolder_.empty() ? GetWorkingPaths().skinFolder : skinFolder_;
}

std::string CBackLoadData::LocalPath(int kind, const std::string& address) const {
    const char* folder = FolderOf(kind);
    std::string name = FileNameOf(address);
    if (!folder || name.empty()) return {};
    return SkinFolder() + folder + name;
}

void CBackLoadData::AddJob(int kind, int value, const std::string& address) {
    // Checked before taking the lock so an unusable job never uses an index or reaches the queue.
    if (!FolderOf(kind) || FileNameOf(address).empty()) {
        LogPrint("%s job dropped: kind %d address \"%s\"", "CBackLoadData::AddJob", kind, address.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(lock_);
    // Indexes only grow, so each queued job has its own map entry that RunJob can find and remove.
    std::int32_t index = nextJob_++;
    jobs_[index] = BackLoadJob{kind, value, address};
    queue_.Push(index);
}

bool CBackLoadData::RunJob(std::int32_t index) {
    BackLoadJob job;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = jobs_.find(index);
        // An unknown index reports failure to the queue; once erased, the job belongs to this run
        // alone.
        if (it == jobs_.end()) return false;
        job = it->second;
        jobs_.erase(it);
    }
    std::string target = LocalPath(job.kind, job.address);
    // An existing file counts as done without any network use; so does a job whose path has become
    // unusable.
    if (target.empty() || platform::FileExists(target)) return true;
    std::string url = job.address;
    if (job.kind == BACKLOAD_THEME) url = (iconUrl_.empty() ? context_->UrlUtf8(ProfileUrl::IconUrl) : iconUrl_) + url;
    // The kind's folder is created first because the download writes straight to target.
    platform::CreateDirectories(platform::DirName(target));
    int result = client_->Download(url, target);
    // The connection is reused within a burst of jobs, not held open while the loader idles.
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Checked after the download, so jobs queued meanwhile keep the connection open for the
        // next run.
        more = !jobs_.empty();
    }
    if (!more) client_->Close();
    // A failed download returns false and is not counted in downloads_.
    if (result != 0) {
        LogPrint("%s download failed: %s", "CBackLoadData::RunJob", url.c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++downloads_;
    }
    // Only gift pictures notify the hall: wParam 818 and lParam the job's value.
    if (job.kind == BACKLOAD_GIFT) platform::PostMessage(context_->hallWindow.load(), WM_HTTP_RESPONSE, 818, job.value);
    return true;
}

bool CBackLoadData::WaitIdle(std::chrono::milliseconds timeout) const { return queue_.WaitIdle(timeout); }

int CBackLoadData::DownloadCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return downloads_;
}

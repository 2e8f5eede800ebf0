#pragma once
// Every call to the service's HTTP API goes through the one CHttpWork. A window fills a tagRequestData, tags it
// with a request type and queues it with PostTask; the queue thread hands the request to one of five workers,
// which performs the exchange, reads the answer envelope and hands the outcome back: it stores the result in
// the result ring and posts WM_HTTP_RESPONSE (lParam = the result's handle) to the waiting window, which copies
// it out with TakeResult.
//
// Nothing is lost on the way: a request that finds every worker busy waits in order until one is free; ring
// slots are reused only after they were taken (a full ring grows and says so in the trace). Nothing is kept
// for ever either: a result (and the text it names) that no window took, because the window closed with the
// message still queued, is freed with the message. Handles carry their slot's generation (context/HeldRing.h),
// so taking or freeing a handle a second time does nothing.

#include <jsoncpp/json/json.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/RequestInfo.h"
#include "net/CEventQueueThread.h"
#include "platform/message.h"

class SessionContext;
class CHttpWork;

inline constexpr int kHttpWorkerCount = 5;
inline constexpr int kRequestRingSize = 100;
inline constexpr int kResultRingSize = 80;
inline constexpr int kTextRingSize = 80;
// wParam of the notice the background loader posts to the hall after a gift picture arrived.
inline constexpr int kGiftPictureNotice = 818;

// One worker thread: takes one request at a time and runs it through its owner.
class CHttpWorker {
  public:
    using Routine = std::function<void(const tagRequestInfo&)>;
    // next: asked after each request for the next waiting one; true when it filled the slot.
    using NextRequest = std::function<bool(CHttpWorker*, tagRequestInfo*)>;

    CHttpWorker(Routine routine, NextRequest next);
    ~CHttpWorker();  // stops and joins
    CHttpWorker(const CHttpWorker&) = delete;
    CHttpWorker& operator=(const CHttpWorker&) = delete;

    // Gives the worker a request; the caller has claimed it (free flag cleared) under the owner's lock.
    void Hand(const tagRequestInfo& info);
    void Stop();

    bool free = true;  // guarded by the owner's request lock

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;  // a request waits in slot_: a spurious wake-up never repeats one
    bool running_ = true;
    tagRequestInfo slot_;
    Routine routine_;
    NextRequest next_;
    std::thread thread_;
};

class CHttpWork {
  public:
    // The instance of the process, created on first use and recorded in the session context.
    static CHttpWork* GetInstance();

    // Separate instances exist for tests and benchmarks; the program uses GetInstance(). The destructor stops
    // and joins every thread.
    explicit CHttpWork(SessionContext* context = nullptr);
    ~CHttpWork();
    CHttpWork(const CHttpWork&) = delete;
    CHttpWork& operator=(const CHttpWork&) = delete;

    // Stores the base URLs, sets the running flag and starts the queue thread and the five workers once.
    void Init(const std::string& baseUrl1, const std::string& baseUrl2);
    // Clears the running flag. Queued and later requests are still performed: the hall keeps using the
    // instance after the login window that stops it has closed.
    void Stop();
    bool IsRunning() const { return running_.load(); }

    // Queues a request and returns 0 at once.
    int PostTask(int nType, tagRequestData data);
    // Copies the result to out and frees its slot; false for a handle that names no result (taken already).
    bool TakeResult(int slot, tagRequestInfo* out);

    // Texts longer than a parameter block holds travel through the text ring: the builder stores the text and
    // passes the handle; the handler takes it (which frees the slot). Empty for a handle taken already.
    int PushText(const std::string& text);
    std::string GetText(int slot);

    // Performs the exchange and classifies the answer (0, or -1 ... -4, see HttpEnvelope.h), with its traces.
    int GetRequest(const std::string& url, Json::Value& root);
    int PostRequest(const std::string& url, const std::string& body, Json::Value& root);

    // Stores {code, data} in the result ring and posts WM_HTTP_RESPONSE with wParam and lParam = the handle.
    // Returns the handle, or -1 when the window is gone (the slot is freed again at once). heldText: a text
    // handle the result names; like the result it is freed once the window has handled the message, or when the
    // message is dropped.
    int PostResult(int code, const tagRequestData& data, platform::WindowHandle window, platform::WPARAM wParam,
                   int heldText = -1);
    // The same, sent: returns after the window has handled it; the result is freed then if the window left it.
    int SendResult(int code, const tagRequestData& data, platform::WindowHandle window, platform::WPARAM wParam);
    // Results and texts stored and not yet taken (tests look for leaks).
    int HeldResults() const;
    int HeldTexts() const;
    void PostToRoom(int code, int nValue1, int nValue2, const std::string& text, int roomSerial);
    void showtip(int value, int unused, int wParam, const std::string& text);

    std::string Uuid() const;
    void SetUuid(const std::string& uuid);
    std::string BaseUrl() const;

    // Waits until no request is queued, waiting or running; false on time-out (tests, benchmarks).
    bool WaitIdle(std::chrono::milliseconds timeout);

    // ---- routing ----
    bool AssignWorker(int slot);
    void OnTask(tagRequestInfo info);

    // ---- builders of the account requests ----
    // Login (type 11): mode 0 password, 1 SMS code, 2 WeChat (the token in place of the secret, no user name).
    tagRequestData BuildLogin(const std::string& user, const std::string& secret, int mode) const;
    tagRequestData BuildSmsCode(const std::string& mobile) const;       // type 24
    static tagRequestData BuildReconnect(const std::string& clientId);  // type 5

    // ---- account ----
    void OnUserLogin_Request(int type, const tagRequestData& data);
    void OnGetConfig_Request();
    void Request_GetSmsCode(int type, const tagRequestData& data);
    void Request_Reconnect(int type, const tagRequestData& data);
    void OnUserLogOut_Request(int type, const tagRequestData& data);
    void OnUserDestroy_Request(int type, const tagRequestData& data);
    void Request_Register(int type, const tagRequestData& data);
    void Request_LoadUserInfo(int type, const tagRequestData& data);
    void Request_UpdateUserInfo(int type, const tagRequestData& data);
    void Request_UpLoad2al(int type, const tagRequestData& data);
    void Request_UserPwdReset(int type, const tagRequestData& data);
    void Request_Certificate_Progress(int type, const tagRequestData& data);
    void Request_Certificate(int type, const tagRequestData& data);
    void Request_AccountBind(int type, const tagRequestData& data);
    std::string Request_UploadFile(const std::string& filePath, const std::string& folder);
    // "small" up to 1 MiB, "medium" up to 2 MiB, "big" up to 5 MiB, "large" up to 10 MiB, else empty.
    static std::string UploadTier(std::uintmax_t size);

    // ---- room ----
    void Request_RoomJoin(int type, const tagRequestData& data);
    void Request_RoomSummary(int serial, int joinKind);
    void Request_RoomSummary(int type, const tagRequestData& data);
    void Request_Welcome(int type, const tagRequestData& data);
    void Request_FinDevice(int type, const tagRequestData& data);
    void Request_AvDevState(int type, const tagRequestData& data);
    void Request_RoomLeave(int type, const tagRequestData& data);
    void Request_RoomKickout(int type, const tagRequestData& data);
    void Request_SendChatText(int type, const tagRequestData& data);
    void Request_RoomMicSecret(int type, const tagRequestData& data);
    void Request_RoomUpVideo(int type, const tagRequestData& data);
    void Request_RoomDownVideo(int type, const tagRequestData& data);
    void Request_RoomForce(int type, const tagRequestData& data);
    void Request_RoomLinkMic(int type, const tagRequestData& data);
    void Request_LinkMic_Response(int type, const tagRequestData& data);
    void Request_RoomSetBanned(int type, const tagRequestData& data);
    void Request_RoomManagement(int type, const tagRequestData& data);
    void Request_RoomSeal(int type, const tagRequestData& data);
    void Request_Roominfosetting(int type, const tagRequestData& data);
    void Request_Roomgreetings(int type, const tagRequestData& data);
    void Request_RoomnoticeSetting(int type, const tagRequestData& data);
    void Request_Roomblacklist(int type, const tagRequestData& data);

    // ---- consumption ----
    void Request_RoomGetBackpacked(int type, const tagRequestData& data);
    void Request_RoomSendBackpacked(int type, const tagRequestData& data);
    void Request_RobRedPacket(int type, const tagRequestData& data);
    void Request_RoomDice(int type, const tagRequestData& data);
    void Request_RoomSendGift(int type, const tagRequestData& data);
    void Request_RoomBatchGift(int type, const tagRequestData& data);
    void Request_SendRedPacket(int type, const tagRequestData& data);
    void Request_RoomHorn(int type, const tagRequestData& data);
    void Request_SystemHorn(int type, const tagRequestData& data);
    void Request_RoomGetGiving(int type, const tagRequestData& data);
    void Request_RoomGetReceive(int type, const tagRequestData& data);

    // ---- catalogs ----
    void Request_LoadResource(int type, const tagRequestData& data);
    // The loader's steps, in its order; each returns false when its request failed.
    bool Request_RoomGetBatchRoom();
    bool Request_Gift_CateGory(int type, const tagRequestData& data);
    bool Request_Gift_List(int type, const tagRequestData& data);
    bool Request_LevelList();
    bool Request_RoomResourceCar(int type, const tagRequestData& data);
    bool Request_ResourceTheme(int type, const tagRequestData& data);
    void Request_RoomResourceGift(int type, const tagRequestData& data);
    void Request_GiftCatalog(int type, const tagRequestData& data);
    void Request_GiftWindow(int type, const tagRequestData& data);
    void Request_GetBatchMember(int type, const tagRequestData& data);
    void Request_GetMember(int type, const tagRequestData& data);
    // Waits for a running catalog loader to finish (tests).
    void JoinLoader();

  private:
    struct RequestSlot {
        tagRequestInfo info;
        bool used = false;
    };
    struct Rings;
    struct ResultLease;

    int StoreResult(int code, const tagRequestData& data);
    void ReleaseResult(int slot);
    bool NextWaiting(CHttpWorker* worker, tagRequestInfo* out);
    std::string Url(const std::string& path) const;
    // Reads "error" of an answer; a value that is not an integer counts as a failure (kErrorNotInteger).
    static int ErrorOf(const Json::Value& root);
    void RunLoader();
    // Processes a login answer: stores the user and the uuid, posts result 11; true when it succeeded.
    bool ProcessLoginAnswer(const Json::Value& root);
    static std::string MachineInfo();  // disk serial and adapter address joined by "-"
    platform::WindowHandle Hall() const;
    platform::WindowHandle Login() const;
    platform::WindowHandle Room(int serial) const;

    SessionContext* context_;
    bool debug_ = false;
    int selector_ = 0;
    std::array<std::string, 2> baseUrls_;
    mutable std::mutex uuidLock_;
    std::string uuid_;
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};

    std::shared_ptr<Rings> rings_;  // results and texts; shared with the leases of posted results

    std::mutex requestLock_;  // request ring, waiting list, worker free flags
    std::vector<RequestSlot> requests_;
    int nextRequest_ = 0;
    std::deque<int> waiting_;
    int busyWorkers_ = 0;

    std::mutex idleLock_;
    std::condition_variable idleCv_;
    int outstanding_ = 0;  // queued and not yet finished

    CEventQueueThread queue_;
    std::array<std::unique_ptr<CHttpWorker>, kHttpWorkerCount> workers_;

    std::mutex loaderLock_;
    std::thread loader_;
};

/*
 * Runs the client's HTTP requests on a set of worker threads and hands their answers to windows.
 * PostTask stores a request in a growing ring and pushes its slot to queue_, whose callback is
 * AssignWorker. AssignWorker gives the request to a free worker or parks it in waiting_. After
 * each request, a worker pulls parked requests through NextWaiting before it counts as free again.
 * OnTask routes each request by type to a member handler, which talks to the service through
 * GetRequest or PostRequest. Answers go out through PostResult or SendResult, which keep the
 * record in a ring until the window takes it.
 */
#include "http/CHttpWork.h"

#include <map>

#include "context/HeldRing.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/HttpEnvelope.h"
#include "log/Log.h"
#include "net/CHttpClient.h"
#include "platform/thread.h"

namespace {

// Takes the next free slot of a ring, starting after the last one taken. A slot is free again only once its
// reader took it; when none is free the ring grows (traced) rather than overwrite an unread entry.
template <typename Slot>
int ReserveSlot(std::vector<Slot>& ring, int& next, int growBy, const char* routine, const char* what) {
    int size = static_cast<int>(ring.size());
    int slot = -1;
    // Scans at most one full turn starting at next; with 4 slots and next 3, the order is 3, 0, 1,
    // 2.
    for (int k = 0; k < size; ++k) {
        int i = (next + k) % size;
        if (!ring[i].used) {
            slot = i;
            break;
        }
    }
    // New slots are appended: a full ring of 16 grown by 16 returns slot 16, and slots 0..15 stay
    // where they are, so slot numbers already handed out remain valid.
    if (slot < 0) {
        slot = size;
        ring.resize(static_cast<std::size_t>(size) + growBy);
        LogPrint("%s %s ring full, grown to %d slots", routine, what, static_cast<int>(ring.size()));
    }
    ring[slot].used = true;
    // next moves past the taken slot and wraps; for example, taking slot 3 of 4 makes next 0.
    next = (slot + 1) % static_cast<int>(ring.size());
    return slot;
}

}  // namespace

// ---- worker ---------------------------------------------------------------------------------------------------

CHttpWorker::CHttpWorker(Routine routine, NextRequest next) : routine_(std::move(routine)), next_(std::move(next)) {
    // The thread starts in the constructor body, after routine_ and next_ are set, so Run never
    // sees them empty.
    thread_ = platform::StartThread([this] { Run(); });
}

CHttpWorker::~CHttpWorker() { Stop(); }

void CHttpWorker::Hand(const tagRequestInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot_ = info;
    pending_ = true;
    cv_.notify_one();
}

void CHttpWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        cv_.notify_one();
    }
    // Stop can run twice (a direct call, then the destructor); after the first join, joinable is
    // false, so the second call only sets the flag.
    if (thread_.joinable()) thread_.join();
}

void CHttpWorker::Run() {
    while (true) {
        tagRequestInfo info;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wakes for a handed request or for a stop; a stop wins even over a pending request,
            // which is then not run.
            cv_.wait(lock, [this] { return pending_ || !running_; });
            if (!running_) return;
            info = slot_;
            pending_ = false;
        }
        // Run it, then the requests that waited for a free worker, in their order.
        do {
            // routine_ is OnTask and next_ is NextWaiting. NextWaiting counts the finished request
            // and, when nothing is waiting, marks the worker free and ends this loop.
            routine_(info);
        } while (next_(this, &info));
    }
}

// ---- instance -------------------------------------------------------------------------------------------------

namespace {

CHttpClient& ThreadClient(bool debug) {
    // One client per thread: each worker, the loader and the background loader keep their own easy handle.
    thread_local std::unique_ptr<CHttpClient> client;
    // Made on a thread's first request and kept for the life of that thread; the debug flag from
    // that first call stays in effect.
    if (!client) client = std::make_unique<CHttpClient>(debug);
    return *client;
}

}  // namespace

CHttpWork* CHttpWork::GetInstance() {
    // Built once on first call and published to the session's httpWork, so code that holds only
    // the context can reach it.
    static CHttpWork* instance = [] {
        auto* work = new CHttpWork(GetSessionContext());  // never destroyed: workers run until the process ends
        GetSessionContext()->httpWork.store(work);
        return work;
    }();
    return instance;
}

struct CHttpWork::Rings {
    // Both rings share one block with every ResultLease, so the rings stay alive for as long as
    // any posted message still holds a lease.
    HeldRing<tagRequestInfo> results{"CHttpWork::PostResult result", kResultRingSize, kResultRingSize};
    HeldRing<std::string> texts{"CHttpWork::PushText text", kTextRingSize, kTextRingSize};
};

// Travels with a posted result: frees it (and the text it names) once the window has handled the message, or when
// the message is dropped. After TakeResult and GetText the handles name nothing and freeing them does nothing.
struct CHttpWork::ResultLease {
    ResultLease(std::shared_ptr<Rings> r, int result, int text) : rings(std::move(r)), result(result), text(text) {}
    ResultLease(const ResultLease&) = delete;
    ResultLease& operator=(const ResultLease&) = delete;
    ~ResultLease() {
        rings->results.Release(result);
        if (text >= 0) rings->texts.Release(text);
    }
    std::shared_ptr<Rings> rings;
    int result;
    int text;
};

CHttpWork::CHttpWork(SessionContext* context)
    : context_(context ? context : GetSessionContext()), rings_(std::make_shared<Rings>()) {
    // The request ring starts with kRequestRingSize slots and grows by the same amount whenever
    // ReserveSlot finds no free slot.
    requests_.resize(kRequestRingSize);
}

CHttpWork::~CHttpWork() {
    running_ = false;
    // The queue stops first, so no new slot reaches AssignWorker while the workers are being
    // joined.
    queue_.Stop();
    for (auto& worker : workers_)
        if (worker) worker->Stop();
    JoinLoader();
}

// The base URLs and running_ are set on every call, but the workers and the queue start only on
// the first call. Because started_ is exchanged, a second Init just replaces the addresses.
void CHttpWork::Init(const std::string& baseUrl1, const std::string& baseUrl2) {
    baseUrls_[0] = baseUrl1;
    baseUrls_[1] = baseUrl2;
    running_ = true;
    if (started_.exchange(true)) return;
    for (auto& worker : workers_) {
        worker =
            std::make_unique<CHttpWorker>([this](const tagRequestInfo& info) { OnTask(info); },
                                          [this](CHttpWorker* w, tagRequestInfo* out) { return NextWaiting(w, out); });
    }
    // The queue starts after every worker is made, so the first slot it delivers already finds
    // workers to take it.
    queue_.Start(context_->SelfUserId(), 0, [this](std::int32_t slot) { return AssignWorker(slot); });
}

// Only clears the flag; the threads keep running.
void CHttpWork::Stop() { running_ = false; }

std::string CHttpWork::Uuid() const {
    std::lock_guard<std::mutex> lock(uuidLock_);
    return uuid_;
}

void CHttpWork::SetUuid(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(uuidLock_);
    uuid_ = uuid;
}

// Only the low bit of selector_ counts: even values pick the first base URL and odd values the
// second.
std::string CHttpWork::BaseUrl() const { return baseUrls_[selector_ & 1]; }

std::string CHttpWork::Url(const std::string& path) const { return BaseUrl() + path; }

// Handles are read from the session on each call, so a window that is made again later is still
// found.
platform::WindowHandle CHttpWork::Hall() const { return context_->hallWindow.load(); }
platform::WindowHandle CHttpWork::Login() const { return context_->loginWindow.load(); }
platform::WindowHandle CHttpWork::Room(int serial) const { return context_->RoomWindow(serial); }

// ---- queueing -------------------------------------------------------------------------------------------------

int CHttpWork::PostTask(int nType, tagRequestData data) {
    tagRequestInfo info;
    info.nType = nType;
    info.flag = 0;
    info.data = data;
    {
        // Counted before the request is queued, so WaitIdle cannot see zero between PostTask and
        // the moment a worker starts.
        std::lock_guard<std::mutex> lock(idleLock_);
        ++outstanding_;
    }
    std::lock_guard<std::mutex> lock(requestLock_);
    // A request no worker has picked up yet is never overwritten.
    int slot = ReserveSlot(requests_, nextRequest_, kRequestRingSize, "CHttpWork::PostTask", "request");
    requests_[slot].info = info;
    queue_.Push(slot);
    // Always returns 0, because a full ring grows instead of refusing the request.
    return 0;
}

bool CHttpWork::AssignWorker(int slot) {
    CHttpWorker* chosen = nullptr;
    tagRequestInfo info;
    {
        std::lock_guard<std::mutex> lock(requestLock_);
        // A slot that is out of range or already taken gives false, and nothing is handed to a
        // worker.
        if (slot < 0 || slot >= static_cast<int>(requests_.size()) || !requests_[slot].used) return false;
        for (auto& worker : workers_) {
            // Workers are tried in order, and the first free one gets the request.
            if (worker && worker->free) {
                chosen = worker.get();
                break;
            }
        }
        if (!chosen) {
            // The request waits for the first worker that finishes.
            waiting_.push_back(slot);
            // Logs only at the first waiting request and at every 100th queue length (1, 100, 200,
            // ...), so a long backlog does not flood the log.
            if (waiting_.size() == 1 || waiting_.size() % 100 == 0)
                LogDebug("%s all workers busy, %d request(s) waiting", "CHttpWork::AssignWorker",
                         static_cast<int>(waiting_.size()));
            return false;
        }
        // The worker is marked busy under requestLock_ before Hand, so the single slot of a worker
        // is never refilled while still pending.
        chosen->free = false;
        info = requests_[slot].info;
        requests_[slot].used = false;
        chosen->Hand(info);
    }
    return true;
}

bool CHttpWork::NextWaiting(CHttpWorker* worker, tagRequestInfo* out) {
    {
        std::lock_guard<std::mutex> lock(idleLock_);
        // Each finished request lowers the count, whether or not another one follows, and wakes
        // any WaitIdle callers.
        --outstanding_;
        idleCv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(requestLock_);
    if (waiting_.empty()) {
        // free is set only when nothing is waiting, under the same lock AssignWorker uses to park
        // requests, so a parked request is never left behind while a worker sits free.
        worker->free = true;
        return false;
    }
    // Parked requests run oldest first. Their slots stay marked used while they wait and are freed
    // here, after the copy.
    int slot = waiting_.front();
    waiting_.pop_front();
    *out = requests_[slot].info;
    requests_[slot].used = false;
    return true;
}

bool CHttpWork::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(idleLock_);
    // True once every posted request has finished, false on timeout; for example, with three
    // posted and two done, it keeps waiting.
    return idleCv_.wait_for(lock, timeout, [this] { return outstanding_ == 0; });
}

// ---- results and texts ----------------------------------------------------------------------------------------

int CHttpWork::StoreResult(int code, const tagRequestData& data) {
    // A result still waiting for its window is never overwritten.
    tagRequestInfo info;
    // The result code travels in nType, the field that carries the request type on the way in.
    info.nType = code;
    info.flag = 0;
    info.data = data;
    return rings_->results.Store(std::move(info));
}

void CHttpWork::ReleaseResult(int slot) { rings_->results.Release(slot); }

int CHttpWork::PostResult(int code, const tagRequestData& data, platform::WindowHandle window, platform::WPARAM wParam,
                          int heldText) {
    int slot = StoreResult(code, data);
    // The lease ties heldText (a PushText slot, or negative for none) to the result, so both are
    // freed together once the message is handled or dropped.
    auto lease = std::make_shared<ResultLease>(rings_, slot, heldText);
    if (slot < 0 || !platform::PostMessageOwned(window, WM_HTTP_RESPONSE, wParam, slot, std::move(lease)))
        return -1;  // no window will ever take it: the lease has freed it
    return slot;
}

int CHttpWork::SendResult(int code, const tagRequestData& data, platform::WindowHandle window,
                          platform::WPARAM wParam) {
    int slot = StoreResult(code, data);
    // Unlike PostResult, this blocks until the window has handled the message. The slot is filled,
    // sent and released within this call, so the window must read the record before SendMessage
    // returns.
    if (slot < 0 || !platform::IsWindow(window)) {
        ReleaseResult(slot);
        return -1;
    }
    platform::SendMessage(window, WM_HTTP_RESPONSE, wParam, slot);
    ReleaseResult(slot);  // a window that closed meanwhile, or did not take it
    return slot;
}

// A window handling WM_HTTP_RESPONSE passes the message's lParam here, since the slot travels as
// lParam.
bool CHttpWork::TakeResult(int slot, tagRequestInfo* out) { return rings_->results.Take(slot, out); }

int CHttpWork::HeldResults() const { return rings_->results.Held(); }
int CHttpWork::HeldTexts() const { return rings_->texts.Held(); }

void CHttpWork::PostToRoom(int code, int nValue1, int nValue2, const std::string& text, int roomSerial) {
    tagRequestData data;
    data.nValue1 = nValue1;
    data.nValue2 = nValue2;
    data.szText.Set(text);
    // The room serial selects the room window and also travels as wParam.
    PostResult(code, data, Room(roomSerial), static_cast<platform::WPARAM>(roomSerial));
}

// Posts RESULT_TIP to the hall, with the value in nValue1 and the text in szText; the second
// parameter is ignored.
void CHttpWork::showtip(int value, int /*unused*/, int wParam, const std::string& text) {
    tagRequestData data;
    data.nValue1 = value;
    data.szText.Set(text);
    PostResult(RESULT_TIP, data, Hall(), static_cast<platform::WPARAM>(wParam));
    LogPrint("%s msg:%s ", "CHttpWork::showtip", text.c_str());
}

// The returned slot is meant as PostResult's heldText, so the text is freed together with the
// result.
int CHttpWork::PushText(const std::string& text) { return rings_->texts.Store(text); }

std::string CHttpWork::GetText(int slot) {
    // text starts empty, and that is what comes back when Take does not fill it.
    std::string text;
    rings_->texts.Take(slot, &text);
    return text;
}

// ---- the exchange ---------------------------------------------------------------------------------------------

int CHttpWork::ErrorOf(const Json::Value& root) {
    // code starts at 0, and that is the result whenever ReadEnvelopeError leaves it unset.
    int code = 0;
    ReadEnvelopeError(root, &code);
    return code;
}

int CHttpWork::GetRequest(const std::string& url, Json::Value& root) {
    std::string response;
    // The transport call's own outcome is not checked; ClassifyEnvelope judges only the response
    // text, and an empty response returns before any logging.
    ThreadClient(debug_).Get(url, response);
    int outcome = ClassifyEnvelope(response, root);
    if (outcome == kEnvelopeEmpty) {
        LogDebug("Get Requet data is not ok(-1)");
        return outcome;
    }
    // The body is logged only when debug output is on, and its secrets are masked first.
    if (IsDebugOutput()) LogDebugText(MaskJsonSecrets(response));
    switch (outcome) {
        case kEnvelopeNotJson:
            LogDebug("Get Requet data is not ok(-2)");
            break;
        case kEnvelopeNull:
            LogDebug("Get Requet data is NULL(-3)");
            break;
        case kEnvelopeNoError:
            LogPrint("%s data[RESULTCODE] is NULL(-4)", "CHttpWork::GetRequest");
            break;
        default:
            break;
    }
    return outcome;
}

int CHttpWork::PostRequest(const std::string& url, const std::string& body, Json::Value& root) {
    std::string response;
    // Same flow as GetRequest, but the body is posted; only the log wording differs.
    ThreadClient(debug_).Post(url, body, response);
    int outcome = ClassifyEnvelope(response, root);
    if (outcome == kEnvelopeEmpty) {
        LogDebug("Get Requet data is not ok(-1)");
        return outcome;
    }
    if (IsDebugOutput()) LogDebugText(MaskJsonSecrets(response));
    switch (outcome) {
        case kEnvelopeNotJson:
            LogPrint("%s post request response is empty(-2)", "CHttpWork::PostRequest");
            break;
        case kEnvelopeNull:
            LogPrint("%s post request data is NULL(-3)", "CHttpWork::PostRequest");
            break;
        case kEnvelopeNoError:
            LogPrint("%s data is NULL(-4)", "CHttpWork::PostRequest");
            break;
        default:
            break;
    }
    return outcome;
}

// ---- routing --------------------------------------------------------------------------------------------------

namespace {

using Handler = void (*)(CHttpWork*, int, const tagRequestData&);

// Wraps a void member handler as a plain function pointer, so every handler fits one map type.
template <void (CHttpWork::*Member)(int, const tagRequestData&)>
void Call(CHttpWork* work, int type, const tagRequestData& data) {
    (work->*Member)(type, data);
}

// Does the same for handlers that return bool, and drops their result.
template <bool (CHttpWork::*Member)(int, const tagRequestData&)>
void CallStep(CHttpWork* work, int type, const tagRequestData& data) {
    (work->*Member)(type, data);
}

// Built once, on first use; types that are not listed here reach no handler.
const std::map<int, Handler>& Routes() {
    static const std::map<int, Handler> routes = {
        {REQ_RECONNECT, Call<&CHttpWork::Request_Reconnect>},
        {REQ_USER_DESTROY, Call<&CHttpWork::OnUserDestroy_Request>},
        {REQ_USER_LOGIN, Call<&CHttpWork::OnUserLogin_Request>},
        {REQ_USER_LOGOUT, Call<&CHttpWork::OnUserLogOut_Request>},
        {REQ_REGISTER, Call<&CHttpWork::Request_Register>},
        {REQ_RESOURCE_THEME, CallStep<&CHttpWork::Request_ResourceTheme>},
        {REQ_LOAD_USER_INFO, Call<&CHttpWork::Request_LoadUserInfo>},
        {REQ_UPDATE_USER_INFO, Call<&CHttpWork::Request_UpdateUserInfo>},
        {REQ_UPLOAD_2AL, Call<&CHttpWork::Request_UpLoad2al>},
        {REQ_GET_SMS_CODE, Call<&CHttpWork::Request_GetSmsCode>},
        {REQ_USER_PWD_RESET, Call<&CHttpWork::Request_UserPwdReset>},
        {REQ_CERTIFICATE_PROGRESS, Call<&CHttpWork::Request_Certificate_Progress>},
        {REQ_CERTIFICATE, Call<&CHttpWork::Request_Certificate>},
        {REQ_ACCOUNT_BIND, Call<&CHttpWork::Request_AccountBind>},
        {REQ_GIFT_CATEGORY, CallStep<&CHttpWork::Request_Gift_CateGory>},
        {REQ_GIFT_LIST, CallStep<&CHttpWork::Request_Gift_List>},
        {REQ_ROOM_SUMMARY, Call<&CHttpWork::Request_RoomSummary>},
        {REQ_LOAD_RESOURCE, Call<&CHttpWork::Request_LoadResource>},
        {REQ_GIFT_CATALOG, Call<&CHttpWork::Request_GiftCatalog>},
        {REQ_GIFT_WINDOW, Call<&CHttpWork::Request_GiftWindow>},
        {REQ_GET_BATCH_MEMBER, Call<&CHttpWork::Request_GetBatchMember>},
        {REQ_GET_MEMBER, Call<&CHttpWork::Request_GetMember>},
        {REQ_ROOM_JOIN, Call<&CHttpWork::Request_RoomJoin>},
        {REQ_WELCOME, Call<&CHttpWork::Request_Welcome>},
        {REQ_FIN_DEVICE, Call<&CHttpWork::Request_FinDevice>},
        {REQ_AV_DEV_STATE, Call<&CHttpWork::Request_AvDevState>},
        {REQ_ROOM_LEAVE, Call<&CHttpWork::Request_RoomLeave>},
        {REQ_ROOM_KICKOUT, Call<&CHttpWork::Request_RoomKickout>},
        {REQ_SEND_CHAT_TEXT, Call<&CHttpWork::Request_SendChatText>},
        {REQ_ROOM_HORN, Call<&CHttpWork::Request_RoomHorn>},
        {REQ_ROOM_MIC_SECRET, Call<&CHttpWork::Request_RoomMicSecret>},
        {REQ_ROOM_UP_VIDEO, Call<&CHttpWork::Request_RoomUpVideo>},
        {REQ_ROOM_DOWN_VIDEO, Call<&CHttpWork::Request_RoomDownVideo>},
        {REQ_ROOM_FORCE, Call<&CHttpWork::Request_RoomForce>},
        {REQ_ROOM_LINK_MIC, Call<&CHttpWork::Request_RoomLinkMic>},
        {REQ_LINK_MIC_RESPONSE, Call<&CHttpWork::Request_LinkMic_Response>},
        {REQ_ROOM_SEND_GIFT, Call<&CHttpWork::Request_RoomSendGift>},
        {REQ_ROOM_BATCH_GIFT, Call<&CHttpWork::Request_RoomBatchGift>},
        {REQ_SEND_RED_PACKET, Call<&CHttpWork::Request_SendRedPacket>},
        {REQ_ROB_RED_PACKET, Call<&CHttpWork::Request_RobRedPacket>},
        {REQ_SYSTEM_HORN, Call<&CHttpWork::Request_SystemHorn>},
        {REQ_ROOM_DICE, Call<&CHttpWork::Request_RoomDice>},
        {REQ_ROOM_SET_BANNED, Call<&CHttpWork::Request_RoomSetBanned>},
        {REQ_ROOM_MANAGEMENT, Call<&CHttpWork::Request_RoomManagement>},
        {REQ_ROOM_SEAL, Call<&CHttpWork::Request_RoomSeal>},
        {REQ_ROOM_INFO_SETTING, Call<&CHttpWork::Request_Roominfosetting>},
        {REQ_ROOM_GREETINGS, Call<&CHttpWork::Request_Roomgreetings>},
        {REQ_ROOM_NOTICE_SETTING, Call<&CHttpWork::Request_RoomnoticeSetting>},
        {REQ_ROOM_BLACKLIST, Call<&CHttpWork::Request_Roomblacklist>},
        {REQ_ROOM_GET_GIVING, Call<&CHttpWork::Request_RoomGetGiving>},
        {REQ_ROOM_GET_RECEIVE, Call<&CHttpWork::Request_RoomGetReceive>},
        {REQ_ROOM_RESOURCE_CAR, CallStep<&CHttpWork::Request_RoomResourceCar>},
        {REQ_ROOM_RESOURCE_GIFT, Call<&CHttpWork::Request_RoomResourceGift>},
        {REQ_ROOM_GET_BACKPACKED, Call<&CHttpWork::Request_RoomGetBackpacked>},
        {REQ_ROOM_SEND_BACKPACKED, Call<&CHttpWork::Request_RoomSendBackpacked>},
    };
    return routes;
}

}  // namespace

// info is a copy taken after its request slot was already freed, so the handler never reads the
// ring.
void CHttpWork::OnTask(tagRequestInfo info) {
    auto it = Routes().find(info.nType);
    if (it == Routes().end()) return;  // 29 and unknown codes are dropped without a message
    try {
        it->second(this, info.nType, info.data);
    } catch (const std::exception& e) {
        // Nothing an answer holds may stop a worker.
        LogPrint("%s request %d failed: %s", "CHttpWork::OnTask", info.nType, e.what());
    }
}

/*
 * Implements the room engine. Operations run under `mu_`, which guards the session flags, the user
 * sets, the sender and receiver maps and the devices. Capture, network and output threads reach
 * the engine through the shared Sinks, either by `this` in their callbacks or, for the mix
 * callback, by a weak pointer. Captured frames go to the preview or capture notify and then to
 * every registered publisher. Received streams go to each user's notify and, for audio, on to the
 * output mixer, whose mix callback feeds the mixed notify. Added users get a publisher or receiver
 * only while the session is started, and CreateRTMPSession, AddRTMPSender and AddRTMPRecver return
 * -1 before Init.
 */
#include "media/CMediaCoreMgr.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <utility>

#include "media/AudioOutput.h"
#include "media/AudioSource.h"
#include "media/EngineStep.h"
#include "media/MediaDevices.h"
#include "media/RtmpPublisher.h"
#include "media/RtmpReceiver.h"
#include "media/RtmpUrl.h"
#include "media/VideoSource.h"
#include "platform/thread.h"
#include "platform/trace.h"

// What the engine's threads reach: the windows' notifies and the running publishers.
//
// No lock of the engine is held while a notify runs. A call is registered in `calls` under `mu`, which is
// released for the call itself; detaching or replacing a notify waits until its calls in progress on other
// threads have returned, so none follows the detach. A call in progress on the detaching thread (a notify
// that detaches itself) is not waited for. `mu` is the innermost lock: nothing else is taken while it is held.
struct CMediaCoreMgr::Sinks {
    // Each kind keys its own notify per user, so one user's video and audio notifies are separate
    // entries in `notifies`.
    enum Kind { kPreview, kCapture, kMixed, kVideo, kAudio };
    using Slot = std::pair<Kind, int>;  // user 0 for the preview, the captured audio and the mix
    // One notify call in progress: the slot and notify it was made for, and the thread making it,
    // so a wait can skip calls the waiting thread itself is making.
    struct Call {
        Slot slot;
        const void* notify;
        std::thread::id thread;
    };

    // Calls the notify of `slot`, if one is attached, as invoke(notify).
    template <class Notify, class Invoke>
    void Deliver(Slot slot, Invoke&& invoke) {
        Notify* notify = nullptr;
        std::list<Call>::iterator call;
        {
            std::lock_guard<std::mutex> lock(mu);
            auto it = notifies.find(slot);
            if (it == notifies.end()) return;
            notify = static_cast<Notify*>(it->second);
            // The call is registered before `mu` is released, which is what lets Attach see it; a
            // std::list keeps `call` valid while other calls are added and erased.
            call = calls.insert(calls.end(), Call{slot, it->second, std::this_thread::get_id()});
        }
        // End erases the record and wakes the waiters in its destructor, so this happens even if
        // the notify throws.
        struct End {
            Sinks* sinks;
            std::list<Call>::iterator call;
            ~End() {
                {
                    std::lock_guard<std::mutex> lock(sinks->mu);
                    sinks->calls.erase(call);
                }
                sinks->callEnded.notify_all();
            }
        } end{this, call};
        // Runs with no lock held; a notify that calls Attach from here does not deadlock, since
        // WaitForCalls skips this thread's own record.
        invoke(notify);
    }

    // Attaches `notify` to `slot` (null detaches) and waits out the calls of the notify it replaces.
    void Attach(Slot slot, void* notify) {
        std::unique_lock<std::mutex> lock(mu);
        auto it = notifies.find(slot);
        void* old = it == notifies.end() ? nullptr : it->second;
        if (notify)
            notifies[slot] = notify;
        else if (it != notifies.end())
            notifies.erase(it);
        // Waits only when a different notify was attached. Re-attaching the same pointer leaves
        // its calls running, a first attach has nothing to wait for, and calls of the new notify
        // are not waited for.
        if (old && old != notify) WaitForCalls(lock, [&](const Call& c) { return c.slot == slot && c.notify == old; });
    }

    void DetachAll() {
        std::unique_lock<std::mutex> lock(mu);
        notifies.clear();
        // Destroy calls this after the engine threads are stopped, so it only waits out calls
        // still finishing on other threads.
        WaitForCalls(lock, [](const Call&) { return true; });
    }

    template <class Match>
    void WaitForCalls(std::unique_lock<std::mutex>& lock, Match match) {
        const std::thread::id self = std::this_thread::get_id();
        // wait re-checks the predicate on each wakeup; End's notify_all wakes every waiter, and
        // each waiter checks only the calls it matches.
        callEnded.wait(lock, [&] {
            return std::none_of(calls.begin(), calls.end(),
                                [&](const Call& c) { return c.thread != self && match(c); });
        });
    }

    std::mutex mu;
    std::condition_variable callEnded;
    std::map<Slot, void*> notifies;  // IVideoPlayDataNotify, IAudioCapDataNotify or IAudioPlayDataNotify by kind
    std::list<Call> calls;

    // `sendMu` guards `publishers`, the non-owning list the capture threads push to; `senders_`
    // owns the publishers, and each is removed from this list before it is stopped or destroyed.
    std::mutex sendMu;
    std::vector<media::RtmpPublisher*> publishers;
    // Atomics that the capture threads read without a lock; `micGain` is a percentage.
    std::atomic<bool> sendVideo{true};
    std::atomic<bool> sendAudio{true};
    std::atomic<int> micGain{100};
};

// Sinks is created with the engine, not in Init, so attaching notifies and SetEnableSendMedia work
// before Init and after Destroy.
CMediaCoreMgr::CMediaCoreMgr() : sinks_(std::make_shared<Sinks>()) {}

CMediaCoreMgr::~CMediaCoreMgr() { Destroy(); }

int CMediaCoreMgr::Init() {
    std::lock_guard<std::mutex> lock(mu_);
    // A second Init is a no-op and keeps the running output.
    if (initialised_) return 0;
    media::EnsureFfmpegReady();
    output_ = std::make_unique<media::AudioOutput>();
    // The mix callback holds only a weak pointer: once the Sinks are gone, a late call returns
    // without delivering.
    std::weak_ptr<Sinks> weak = sinks_;
    output_->SetMixCallback([weak](const int16_t* stereo, int frames) {
        auto sinks = weak.lock();
        if (!sinks) return;
        sinks->Deliver<IAudioPlayDataNotify>({Sinks::kMixed, 0}, [&](IAudioPlayDataNotify* notify) {
            // Length is in bytes of 16-bit samples, frames × channels × 2; for example, 480 frames
            // with 2 channels give 1920 bytes.
            notify->OnAudioPlayData(0, reinterpret_cast<const uint8_t*>(stereo), frames * media::kAudioChannels * 2);
        });
    });
    output_->Start();
    initialised_ = true;
    return 0;
}

void CMediaCoreMgr::Destroy() {
    std::lock_guard<std::mutex> lock(mu_);
    // Every thread that calls notifies is stopped before DetachAll runs; `sinks_` itself is kept
    // for a later Init.
    StopSendersAndReceivers();
    senderUsers_.clear();
    receiverUsers_.clear();
    if (camera_) camera_->Stop();
    camera_.reset();
    videoCapturing_ = false;
    if (microphone_) microphone_->Stop();
    microphone_.reset();
    audioCapturing_ = false;
    if (output_) output_->Stop();
    output_.reset();
    sinks_->DetachAll();
    sessionCreated_ = sessionStarted_ = false;
    initialised_ = false;
}

// ---- sessions -------------------------------------------------------------------------------------------

int CMediaCoreMgr::CreateRTMPSession() {
    std::lock_guard<std::mutex> lock(mu_);
    // A session can be created only after Init; Destroy clears both session flags.
    if (!initialised_) return -1;
    sessionCreated_ = true;
    return 0;
}

int CMediaCoreMgr::StartRTMPSession() {
    std::lock_guard<std::mutex> lock(mu_);
    // Starting twice is a no-op; starting creates the publishers and receivers of users already
    // added.
    if (!sessionCreated_) return -1;
    if (sessionStarted_) return 0;
    sessionStarted_ = true;
    StartSendersAndReceivers();
    return 0;
}

int CMediaCoreMgr::StopRTMPSession() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!sessionStarted_) return 0;
    StopSendersAndReceivers();
    sessionStarted_ = false;
    return 0;
}

int CMediaCoreMgr::CreateRTPSession(int) { return NotSupported("CreateRTPSession"); }
int CMediaCoreMgr::StartRTPSession() { return NotSupported("StartRTPSession"); }
int CMediaCoreMgr::StopRTPSession() { return NotSupported("StopRTPSession"); }

int CMediaCoreMgr::SetServerAddr2(const char* address, const char* second, int, int reconnect) {
    std::lock_guard<std::mutex> lock(mu_);
    // The addresses are stored before they are checked, so an invalid first address still replaces
    // the old ones even though -1 is returned.
    url_ = address ? address : "";
    secondUrl_ = second ? second : "";
    media::RtmpTarget probe;
    // Only the first address is checked, parsed as user 0's stream; a bad second address is simply
    // left out when targets are built.
    if (!media::ParseRtmpTarget(url_, 0, &probe)) {
        platform::TraceFormat("media: \"%s\" is not an RTMP room address", url_.c_str());
        return -1;
    }
    // Restarting makes every sender and receiver rebuild its targets from the new addresses.
    if (reconnect && sessionStarted_) {
        StopSendersAndReceivers();
        StartSendersAndReceivers();
    }
    return 0;
}

std::vector<std::string> CMediaCoreMgr::ServerUrls() const {
    std::vector<std::string> urls;
    if (!url_.empty()) urls.push_back(url_);
    // An empty or repeated second address adds no URL; the same address given twice yields one.
    if (!secondUrl_.empty() && secondUrl_ != url_) urls.push_back(secondUrl_);
    return urls;
}

int CMediaCoreMgr::NotSupported(const char* operation) {
    platform::TraceFormat("media: %s: RTP sessions are not supported", operation);
    return -1;
}

// ---- own capture ----------------------------------------------------------------------------------------

int CMediaCoreMgr::InitVideoCap2(int, int width, int height, int fps, int, const char* device, int) {
    std::lock_guard<std::mutex> lock(mu_);
    if (camera_) camera_->Stop();
    camera_.reset();
    videoCapturing_ = false;
    // The old camera is closed first, so a null device or a failed open leaves no camera, and
    // StartVideoCap then returns -1.
    if (!device) return 0;
    camera_ = media::OpenVideoSource(device, width, height, fps);
    if (!camera_) {
        platform::TraceFormat("media: camera \"%s\" at %dx%d not available", device, width, height);
        return 0;
    }
    // Size and rate are kept only for a camera that opened; StartSender hands them to each new
    // publisher.
    captureWidth_ = width;
    captureHeight_ = height;
    // Out-of-range rates fall back to 15 for publishers: 0 or 120 become 15, while 30 stays 30.
    // The camera itself was opened with the value as given.
    captureFps_ = fps >= 1 && fps <= 60 ? fps : 15;
    return 1;
}

int CMediaCoreMgr::UninitVideoCap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (camera_) camera_->Stop();
    camera_.reset();
    videoCapturing_ = false;
    return 0;
}

int CMediaCoreMgr::InitAudioCap(int sampleRate) {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the engine's one sample rate is accepted; any other leaves the current microphone in
    // place.
    if (sampleRate != media::kAudioSampleRate) {
        platform::TraceFormat("media: audio capture at %d Hz refused, only %d Hz is sent", sampleRate,
                              media::kAudioSampleRate);
        return -1;
    }
    if (microphone_) microphone_->Stop();
    // The new source replaces the old one, which was stopped above, so StartAudioCap must be
    // called again.
    microphone_ = std::make_unique<media::AudioSource>();
    audioCapturing_ = false;
    return 0;
}

int CMediaCoreMgr::StartVideoCap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!camera_) return -1;
    if (videoCapturing_) return 0;
    // The capture thread runs OnCapturedVideo through `this`. The camera is stopped before it is
    // reset, and that happens before the engine is destroyed.
    videoCapturing_ = camera_->Start(
        [this](const uint8_t* bgrx, int width, int height, uint32_t) { OnCapturedVideo(bgrx, width, height); });
    return videoCapturing_ ? 0 : -1;
}

int CMediaCoreMgr::StopVideoCap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (camera_) camera_->Stop();
    videoCapturing_ = false;
    return 0;
}

int CMediaCoreMgr::StartAudioCap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!microphone_) return -1;
    if (audioCapturing_) return 0;
    audioCapturing_ =
        microphone_->Start([this](const int16_t* stereo, int frames) { OnCapturedAudio(stereo, frames); });
    return audioCapturing_ ? 0 : -1;
}

int CMediaCoreMgr::StopAudioCap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (microphone_) microphone_->Stop();
    audioCapturing_ = false;
    return 0;
}

int CMediaCoreMgr::SetMediaParam(int mediaType, int userId, int) {
    // Both accepted media types set the same `ownUser_`.
    if (mediaType != media::kMediaTypeAudio && mediaType != media::kMediaTypeVideo) return -1;
    std::lock_guard<std::mutex> lock(mu_);
    ownUser_ = userId;
    return 0;
}

int CMediaCoreMgr::SetEnableSendMedia(int mediaType, int enable) {
    // Takes no engine lock; the flags are atomics read by the capture threads.
    if (mediaType == media::kMediaTypeVideo)
        sinks_->sendVideo = enable != 0;
    else if (mediaType == media::kMediaTypeAudio)
        sinks_->sendAudio = enable != 0;
    else
        return -1;
    return 0;
}

int CMediaCoreMgr::AddVideoStream0(IVideoPlayDataNotify* notify, int) {
    // Attach takes only the Sinks lock, never `mu_`.
    sinks_->Attach({Sinks::kPreview, 0}, notify);
    return 0;
}

int CMediaCoreMgr::AddAudioStream0(IAudioCapDataNotify* notify) {
    sinks_->Attach({Sinks::kCapture, 0}, notify);
    return 0;
}

void CMediaCoreMgr::OnCapturedVideo(const uint8_t* bgrx, int width, int height) {
    // Four bytes per BGRX pixel; for example, 320×240 gives 307200 bytes.
    const int length = width * height * 4;
    sinks_->Deliver<IVideoPlayDataNotify>({Sinks::kPreview, 0}, [&](IVideoPlayDataNotify* notify) {
        notify->OnVideoPlayData(0, bgrx, length, width, height);
    });
    // The preview is shown even when sending video is off.
    if (!sinks_->sendVideo) return;
    std::lock_guard<std::mutex> sendLock(sinks_->sendMu);
    for (media::RtmpPublisher* publisher : sinks_->publishers) publisher->PushVideo(bgrx, width, height);
}

void CMediaCoreMgr::OnCapturedAudio(const int16_t* stereo, int frames) {
    const int count = frames * media::kAudioChannels;
    // The block is copied so gain is applied without writing to the source's buffer; the notify
    // and the publishers get the same scaled samples.
    std::vector<int16_t> block(stereo, stereo + count);
    const int gain = sinks_->micGain;
    // Gain is applied in int arithmetic, so sample 1000 at gain 50 becomes 500; at 100 the loop is
    // skipped.
    if (gain != 100)
        for (int16_t& sample : block) sample = static_cast<int16_t>(sample * gain / 100);
    sinks_->Deliver<IAudioCapDataNotify>({Sinks::kCapture, 0}, [&](IAudioCapDataNotify* notify) {
        notify->OnAudioCapData(reinterpret_cast<const uint8_t*>(block.data()), count * 2);
    });
    if (!sinks_->sendAudio) return;
    std::lock_guard<std::mutex> sendLock(sinks_->sendMu);
    for (media::RtmpPublisher* publisher : sinks_->publishers) publisher->PushAudio(block.data(), frames);
}

// ---- other users ----------------------------------------------------------------------------------------

int CMediaCoreMgr::AddVideoStream(int user, int, IVideoPlayDataNotify* notify, int) {
    sinks_->Attach({Sinks::kVideo, user}, notify);
    return 0;
}

int CMediaCoreMgr::AddAudioStream(int user, int, IAudioPlayDataNotify* notify) {
    sinks_->Attach({Sinks::kAudio, user}, notify);
    return 0;
}

// Deleting is attaching null, so it waits for the user's notify calls on other threads just as a
// replace does.
int CMediaCoreMgr::DelVideoStream(int user) { return AddVideoStream(user, 0, nullptr, 0); }
int CMediaCoreMgr::DelAudioStream(int user) { return AddAudioStream(user, 0, nullptr); }

void CMediaCoreMgr::OnReceivedVideo(int user, const uint8_t* bgrx, int length, int width, int height) {
    sinks_->Deliver<IVideoPlayDataNotify>({Sinks::kVideo, user}, [&](IVideoPlayDataNotify* notify) {
        notify->OnVideoPlayData(user, bgrx, length, width, height);
    });
}

void CMediaCoreMgr::OnReceivedAudio(int user, const uint8_t* pcm, int length) {
    sinks_->Deliver<IAudioPlayDataNotify>(
        {Sinks::kAudio, user}, [&](IAudioPlayDataNotify* notify) { notify->OnAudioPlayData(user, pcm, length); });
    // The user's notify sees each block before it reaches the output mixer.
    if (output_) output_->Write(user, pcm, length);
}

// ---- sending and receiving ------------------------------------------------------------------------------

void CMediaCoreMgr::StartSender(int user) {
    std::vector<media::RtmpTarget> targets;
    for (const std::string& url : ServerUrls()) {
        media::RtmpTarget target;
        // Each address gives one target for this user; addresses that fail to parse are left out.
        if (media::ParseRtmpTarget(url, user, &target)) targets.push_back(target);
    }
    if (targets.empty()) {
        platform::TraceFormat("media: no RTMP address to publish user %d", user);
        return;
    }
    // The publisher joins `publishers` only after Start, and only from then on do captured frames
    // reach it.
    auto publisher = std::make_unique<media::RtmpPublisher>(targets, captureWidth_, captureHeight_, captureFps_);
    publisher->Start();
    {
        std::lock_guard<std::mutex> sendLock(sinks_->sendMu);
        sinks_->publishers.push_back(publisher.get());
    }
    senders_[user] = std::move(publisher);
}

void CMediaCoreMgr::StartReceiver(int user) {
    // A receiver already running for the user is kept, so subscribing again or re-adding a user
    // starts no duplicate.
    if (receivers_.count(user)) return;
    std::vector<media::RtmpTarget> targets;
    for (const std::string& url : ServerUrls()) {
        media::RtmpTarget target;
        if (media::ParseRtmpTarget(url, user, &target)) targets.push_back(target);
    }
    if (targets.empty()) {
        platform::TraceFormat("media: no RTMP address to play user %d", user);
        return;
    }
    // The receiver is stopped before it is removed, and removed before the engine goes: `this` outlives it.
    auto receiver = std::make_unique<media::RtmpReceiver>(
        targets,
        [this, user](const uint8_t* bgrx, int length, int width, int height) {
            OnReceivedVideo(user, bgrx, length, width, height);
        },
        [this, user](const uint8_t* pcm, int length) { OnReceivedAudio(user, pcm, length); });
    receiver->Start();
    receivers_[user] = std::move(receiver);
}

void CMediaCoreMgr::StopSendersAndReceivers() {
    {
        std::lock_guard<std::mutex> sendLock(sinks_->sendMu);
        // Unregistered first, so capture threads stop pushing to publishers that are about to be
        // stopped and destroyed.
        sinks_->publishers.clear();
    }
    // Stopped side by side: each stop may wait out a close handshake with the relay.
    std::vector<std::thread> stops;
    // Each stop runs on its own thread, and all are joined before the objects are destroyed, so
    // the wait is about the slowest stop rather than their sum.
    for (auto& [user, publisher] : senders_)
        stops.push_back(platform::StartThread([p = publisher.get()] { p->Stop(); }));
    for (auto& [user, receiver] : receivers_)
        stops.push_back(platform::StartThread([r = receiver.get()] { r->Stop(); }));
    for (std::thread& t : stops) t.join();
    senders_.clear();
    receivers_.clear();
}

void CMediaCoreMgr::StartSendersAndReceivers() {
    for (int user : senderUsers_) StartSender(user);
    // Receivers start only while subscribed; the users stay in `receiverUsers_` for a later
    // SubscribeAllRecver.
    if (subscribed_)
        for (int user : receiverUsers_) StartReceiver(user);
}

int CMediaCoreMgr::AddRTMPSender(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!initialised_) return -1;
    // A user already added returns 0 without a second publisher; otherwise the user is remembered
    // and published once the session starts.
    if (!senderUsers_.insert(user).second) return 0;
    if (sessionStarted_) StartSender(user);
    return 0;
}

int CMediaCoreMgr::DelRTMPSender(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    senderUsers_.erase(user);
    auto it = senders_.find(user);
    if (it == senders_.end()) return 0;
    {
        // Removed from the capture threads' list before Stop, so no frame is pushed to it during
        // or after the stop.
        std::lock_guard<std::mutex> sendLock(sinks_->sendMu);
        auto& list = sinks_->publishers;
        list.erase(std::remove(list.begin(), list.end(), it->second.get()), list.end());
    }
    it->second->Stop();
    senders_.erase(it);
    return 0;
}

int CMediaCoreMgr::AddRTMPRecver(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!initialised_) return -1;
    // Duplicates do no harm: the set keeps one entry, and StartReceiver skips a user it already
    // plays.
    receiverUsers_.insert(user);
    if (sessionStarted_ && subscribed_) StartReceiver(user);
    return 0;
}

int CMediaCoreMgr::DelRTMPRecver(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    receiverUsers_.erase(user);
    auto it = receivers_.find(user);
    if (it != receivers_.end()) {
        it->second->Stop();
        receivers_.erase(it);
    }
    // Forget is called whether or not a receiver was running; it is skipped only when there is no
    // output.
    if (output_) output_->Forget(user);
    return 0;
}

int CMediaCoreMgr::AddRTPSender(int, int, int, int, int, int, int, int) { return NotSupported("AddRTPSender"); }
int CMediaCoreMgr::ResetRTPSender(int, int, int) { return NotSupported("ResetRTPSender"); }
int CMediaCoreMgr::DelRTPSender(int, int) { return NotSupported("DelRTPSender"); }
int CMediaCoreMgr::AddRTPRecver(int, int, int, int) { return NotSupported("AddRTPRecver"); }
int CMediaCoreMgr::SetRTPRecverARQMode(int, int, int) { return NotSupported("SetRTPRecverARQMode"); }
int CMediaCoreMgr::DelRTPRecver(int, int) { return NotSupported("DelRTPRecver"); }

int CMediaCoreMgr::SubscribeAllRecver(int) {
    std::lock_guard<std::mutex> lock(mu_);
    subscribed_ = true;
    // Receivers start only if the session is running; otherwise StartRTMPSession starts them.
    if (sessionStarted_)
        for (int user : receiverUsers_) StartReceiver(user);
    return 0;
}

int CMediaCoreMgr::UnSubscribeAllRecver() {
    std::lock_guard<std::mutex> lock(mu_);
    subscribed_ = false;
    std::vector<std::thread> stops;
    for (auto& [user, receiver] : receivers_)
        stops.push_back(platform::StartThread([r = receiver.get()] { r->Stop(); }));
    for (std::thread& t : stops) t.join();
    // Forget runs only after all receivers are joined, so no receiver thread writes to the output
    // for these users afterwards.
    for (auto& [user, receiver] : receivers_)
        if (output_) output_->Forget(user);
    receivers_.clear();
    return 0;
}

int CMediaCoreMgr::UnRegisterAllSender() {
    std::lock_guard<std::mutex> lock(mu_);
    {
        std::lock_guard<std::mutex> sendLock(sinks_->sendMu);
        sinks_->publishers.clear();
    }
    // These stops run one after another; the users are forgotten too, so a restarted session
    // publishes none of them.
    for (auto& [user, publisher] : senders_) publisher->Stop();
    senders_.clear();
    senderUsers_.clear();
    return 0;
}

// ---- playback -------------------------------------------------------------------------------------------

int CMediaCoreMgr::SetMuteSpeaker(int muted) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!output_) return -1;
    output_->SetMuted(muted != 0);
    return 0;
}

int CMediaCoreMgr::AddAudioMuters(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!output_) return -1;
    output_->SetUserMuted(user, true);
    return 0;
}

int CMediaCoreMgr::RemoveAudioMuters(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!output_) return -1;
    output_->SetUserMuted(user, false);
    return 0;
}

int CMediaCoreMgr::AdjustVolume(unsigned int channel, int value) {
    // Clamped before use, so 150 becomes 100 and -5 becomes 0.
    value = std::clamp(value, 0, 100);
    std::lock_guard<std::mutex> lock(mu_);
    if (channel == 0) {
        // Microphone gain needs no Init: it lives in Sinks and is applied on the capture thread.
        sinks_->micGain = value;
        return 0;
    }
    if (channel == 1 && output_) {
        output_->SetVolume(value);
        return 0;
    }
    return -1;
}

int CMediaCoreMgr::SetMixedAudioNotify(IAudioPlayDataNotify* notify) {
    sinks_->Attach({Sinks::kMixed, 0}, notify);
    return 0;
}

// ---- state ----------------------------------------------------------------------------------------------

bool CMediaCoreMgr::IsSending(int user) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = senders_.find(user);
    // True only for a sender that exists and reports a connection; an unknown user gives false.
    return it != senders_.end() && it->second->Connected();
}

int64_t CMediaCoreMgr::SentVideoFrames(int user) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = senders_.find(user);
    return it == senders_.end() ? 0 : it->second->VideoFramesSent();
}

bool CMediaCoreMgr::AudioOutputIsSilent() const {
    std::lock_guard<std::mutex> lock(mu_);
    // No output, as before Init or after Destroy, counts as silent.
    return !output_ || output_->SilentDevice();
}

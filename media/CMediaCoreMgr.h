#pragma once
// The media engine of one room: captures the own camera and microphone, publishes them, plays other users'
// streams, and hands frames and audio to the windows through the notify interfaces (MediaNotify.h).
//
// Every operation may be called from any thread; the engine serialises them itself. Notifies are called on
// the engine's threads; once Del*Stream, AddVideoStream0(null)/AddAudioStream0(null), SetMixedAudioNotify(null)
// or Destroy has returned, the notify that was detached is not called again (attaching another one for the
// same stream detaches the old one the same way). Results: 0 success, -1 failure, except InitVideoCap2, which
// returns 1 for a working camera and 0 otherwise.
//
// Locks and notifies. No lock of the engine is held while a notify runs: a notify may take its window's
// canvas lock to copy the frame while other threads attach, detach and run the other notifies. What waits for
// a notify in progress:
//   - detaching (or replacing) a notify waits for its call in progress on another thread, and only for that;
//     one made by the detaching thread itself (a notify that detaches itself) is not waited for;
//   - the operations that stop engine threads wait for the notifies those threads are running: Destroy,
//     StopRTMPSession, SetServerAddr2 with reconnect, DelRTMPSender/DelRTMPRecver, UnSubscribeAllRecver,
//     UnRegisterAllSender, InitVideoCap2/UninitVideoCap/StopVideoCap, InitAudioCap/StopAudioCap.
// Lock order, outermost first:
//   1. the room's member lock, which may be held around any engine operation (DelVideoStream when a seat
//      closes its microphone and camera);
//   2. the engine's operation lock (every operation but the attach/detach calls below);
//   3. a window's canvas lock, taken inside that window's notify;
//   4. the engine's notify table lock: held only to look a notify up or change the table, never while calling
//      out, so it orders after everything.
// Waiting for a notify ranks as taking the locks the notify takes. Hence: never call the engine while holding
// a canvas lock (except to attach or detach other windows' streams), never wait for the member lock while
// holding a canvas lock, and inside a notify take no lock of level 1 or 2: a notify may call only AddVideoStream,
// DelVideoStream, AddAudioStream, DelAudioStream, AddVideoStream0, AddAudioStream0 and SetMixedAudioNotify.
//
// Sessions: RTMP. SetServerAddr2 names the room's RTMP address ("rtmp://host:port/app/room") and a second
// one tried in turn; a user's stream is "room/user" under it. Senders and receivers connect while the
// session is started and reconnect by themselves after a failure. RTP sessions are not supported: their
// operations trace that and return -1.
//
// Numbers: media type 1 = audio, 2 = video. AdjustVolume channel 0 = microphone gain, 1 = speaker volume,
// both 0..100.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/MediaNotify.h"

namespace media {
class AudioOutput;
class AudioSource;
class RtmpPublisher;
class RtmpReceiver;
class VideoSource;
}  // namespace media

class CMediaCoreMgr {
  public:
    CMediaCoreMgr();
    ~CMediaCoreMgr();
    CMediaCoreMgr(const CMediaCoreMgr&) = delete;
    CMediaCoreMgr& operator=(const CMediaCoreMgr&) = delete;

    int Init();
    void Destroy();

    // ---- sessions ----
    int CreateRTMPSession();
    int StartRTMPSession();
    int StopRTMPSession();
    int CreateRTPSession(int kind);
    int StartRTPSession();
    int StopRTPSession();
    // address: the RTMP address; second: another one or null; port and reconnect are kept for RTP. With
    // reconnect set and the session started, senders and receivers move to the new address at once.
    int SetServerAddr2(const char* address, const char* second, int port, int reconnect);

    // ---- own capture ----
    // format and flags are accepted as given; fps is the capture rate (1..60), bitrate is ignored.
    int InitVideoCap2(int format, int width, int height, int fps, int bitrate, const char* device, int flag);
    int UninitVideoCap();
    int InitAudioCap(int sampleRate);
    int StartVideoCap();
    int StopVideoCap();
    int StartAudioCap();
    int StopAudioCap();
    int SetMediaParam(int mediaType, int userId, int payloadType);
    int SetEnableSendMedia(int mediaType, int enable);
    // Local preview (user id 0 in the notify) and captured audio; null detaches.
    int AddVideoStream0(IVideoPlayDataNotify* notify, int format);
    int AddAudioStream0(IAudioCapDataNotify* notify);

    // ---- other users ----
    int AddVideoStream(int user, int flag, IVideoPlayDataNotify* notify, int format);
    int AddAudioStream(int user, int flag, IAudioPlayDataNotify* notify);
    int DelVideoStream(int user);
    int DelAudioStream(int user);

    // ---- sending and receiving ----
    int AddRTMPSender(int user);
    int DelRTMPSender(int user);
    int AddRTMPRecver(int user);
    int DelRTMPRecver(int user);
    int AddRTPSender(int kind, int user, int payloadType, int a, int b, int c, int d, int e);
    int ResetRTPSender(int user, int payloadType, int flag);
    int DelRTPSender(int user, int payloadType);
    int AddRTPRecver(int kind, int user, int payloadType, int bufferMs);
    int SetRTPRecverARQMode(int user, int payloadType, int mode);
    int DelRTPRecver(int user, int payloadType);
    int SubscribeAllRecver(int flag);
    int UnSubscribeAllRecver();
    int UnRegisterAllSender();

    // ---- playback ----
    int SetMuteSpeaker(int muted);
    int AddAudioMuters(int user);
    int RemoveAudioMuters(int user);
    int AdjustVolume(unsigned int channel, int value);
    // Every block sent to the audio output, after mixing, muting and volume (user 0); null detaches.
    int SetMixedAudioNotify(IAudioPlayDataNotify* notify);

    // ---- state, for diagnostics and tests ----
    bool IsSending(int user) const;
    int64_t SentVideoFrames(int user) const;
    bool AudioOutputIsSilent() const;

  private:
    struct Sinks;
    void StartSender(int user);
    void StartReceiver(int user);
    void StopSendersAndReceivers();
    void StartSendersAndReceivers();
    std::vector<std::string> ServerUrls() const;
    void OnCapturedVideo(const uint8_t* bgrx, int width, int height);
    void OnCapturedAudio(const int16_t* stereo, int frames);
    void OnReceivedVideo(int user, const uint8_t* bgrx, int length, int width, int height);
    void OnReceivedAudio(int user, const uint8_t* pcm, int length);
    int NotSupported(const char* operation);

    mutable std::mutex mu_;  // serialises the operations
    bool initialised_ = false;
    bool sessionCreated_ = false;
    bool sessionStarted_ = false;
    bool subscribed_ = true;
    std::string url_, secondUrl_;
    int ownUser_ = 0;

    // camera and microphone
    std::unique_ptr<media::VideoSource> camera_;
    int captureWidth_ = 320, captureHeight_ = 240, captureFps_ = 15;
    bool videoCapturing_ = false;
    std::unique_ptr<media::AudioSource> microphone_;
    bool audioCapturing_ = false;

    std::shared_ptr<Sinks> sinks_;  // shared with the capture and network threads
    std::map<int, std::unique_ptr<media::RtmpPublisher>> senders_;
    std::set<int> senderUsers_;
    std::map<int, std::unique_ptr<media::RtmpReceiver>> receivers_;
    std::set<int> receiverUsers_;
    std::unique_ptr<media::AudioOutput> output_;
};

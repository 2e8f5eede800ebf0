// Senders and receivers of the engine through a real nginx-rtmp relay, started once for the suite on a free
// port. A missing relay fails the suite.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <new>

#include "MediaTestSupport.h"
#include "media/CMediaCoreMgr.h"
#include "media/MediaDevices.h"
#include "media/RtmpPublisher.h"
#include "media/RtmpReceiver.h"
#include "media/RtmpUrl.h"
#include "platform/trace.h"
#include "support/RtmpRelay.h"

namespace {

constexpr int kSender = 7001;

class MediaRelay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        relay_ = new RtmpRelay;
        if (!relay_->Start(LH_RTMP_RELAY_SCRIPT, &relayError_)) {
            delete relay_;
            relay_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(relay_, nullptr) << "RTMP relay: " << relayError_;
        media::SetDeviceSettings({true, false});
        room_ = nextRoom_++;
    }
    void TearDown() override { media::SetDeviceSettings({}); }

    // An engine with a started RTMP session for this test's room.
    std::unique_ptr<CMediaCoreMgr> Engine(const std::string& url = "") {
        auto engine = std::make_unique<CMediaCoreMgr>();
        std::string address = url.empty() ? relay_->RoomUrl(room_) : url;
        EXPECT_EQ(engine->Init(), 0);
        EXPECT_EQ(engine->CreateRTMPSession(), 0);
        EXPECT_EQ(engine->SetServerAddr2(address.c_str(), address.c_str(), 0, 0), 0);
        EXPECT_EQ(engine->StartRTMPSession(), 0);
        return engine;
    }

    // Publishes the test pattern and the tone as the room does for its own seat.
    std::unique_ptr<CMediaCoreMgr> Sender(int width = 320, int height = 240) {
        auto engine = Engine();
        EXPECT_EQ(engine->InitVideoCap2(3, width, height, 13, 1000, media::kTestPatternCameraName, 1), 1);
        EXPECT_EQ(engine->InitAudioCap(32000), 0);
        engine->SetMediaParam(2, kSender, 99);
        engine->SetMediaParam(1, kSender, 97);
        engine->SetEnableSendMedia(2, 1);
        engine->SetEnableSendMedia(1, 1);
        EXPECT_EQ(engine->AddRTMPSender(kSender), 0);
        EXPECT_EQ(engine->StartVideoCap(), 0);
        EXPECT_EQ(engine->StartAudioCap(), 0);
        return engine;
    }

    std::unique_ptr<CMediaCoreMgr> Receiver(VideoRecorder* video, AudioRecorder* audio) {
        auto engine = Engine();
        engine->AddVideoStream(kSender, 1, video, 4);
        engine->AddAudioStream(kSender, 1, audio);
        EXPECT_EQ(engine->AddRTMPRecver(kSender), 0);
        return engine;
    }

    // Frames keep coming: `more` new ones within the timeout.
    static bool FramesFlow(VideoRecorder& video, int more = 5, std::chrono::milliseconds timeout = 8s) {
        int start = video.Count();
        return Eventually([&] { return video.Count() >= start + more; }, timeout);
    }
    // No frame arrives for a while (after in-flight ones drained).
    static bool FramesStopped(VideoRecorder& video) {
        std::this_thread::sleep_for(300ms);
        int start = video.Count();
        std::this_thread::sleep_for(700ms);
        return video.Count() == start;
    }

    static RtmpRelay* relay_;
    static std::string relayError_;
    static int nextRoom_;
    int room_ = 0;
};

RtmpRelay* MediaRelay::relay_ = nullptr;
std::string MediaRelay::relayError_;
int MediaRelay::nextRoom_ = 5001;

// A peer that accepts connections and never answers: the RTMP handshake hangs.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { Close(); }
    int port() const { return port_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(MediaRelay, ReceiverGetsTheSendersPatternAndToneAtTheRoomsSizes) {
    for (auto [width, height] : {std::pair{320, 240}, std::pair{250, 190}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        room_ = nextRoom_++;
        VideoRecorder video;
        AudioRecorder audio, mixed;
        auto sender = Sender(width, height);
        auto receiver = Receiver(&video, &audio);
        receiver->SetMixedAudioNotify(&mixed);
        ASSERT_TRUE(FramesFlow(video, 10)) << "no frames from the relay";
        EXPECT_TRUE(sender->IsSending(kSender));
        {
            std::lock_guard<std::mutex> lock(video.mu);
            EXPECT_EQ(video.lastUser, kSender);
            EXPECT_EQ(video.lastWidth, width);
            EXPECT_EQ(video.lastHeight, height);
            EXPECT_EQ(video.lastLength, width * height * 4);
            EXPECT_TRUE(video.stamped) << "the pattern's stamp row did not survive";
            EXPECT_TRUE(video.coloursInPlace) << "colour channels are not blue, green, red";
        }
        // One second of audio: 32,000 stereo 16-bit frames, the tone at its pitch.
        ASSERT_TRUE(Eventually([&] { return audio.Bytes() > 0; }, 3s));
        audio.Reset();
        mixed.Reset();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1500ms);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_NEAR(audio.Bytes() / seconds, 32000 * 4, 32000 * 4 * 0.15);
        EXPECT_FALSE(audio.oddLength);
        EXPECT_EQ(audio.lastUser, kSender);
        EXPECT_NEAR(audio.Pitch(), 440, 15);
        EXPECT_GT(audio.Level(), 0.1);
        EXPECT_GT(mixed.Level(), 0.1) << "the tone does not reach the audio output";
        EXPECT_EQ(mixed.lastUser, 0);
    }
}

TEST_F(MediaRelay, MutingSilencesTheOutputButNotTheWindow) {
    VideoRecorder video;
    AudioRecorder audio, mixed;
    auto sender = Sender();
    auto receiver = Receiver(&video, &audio);
    receiver->SetMixedAudioNotify(&mixed);
    ASSERT_TRUE(Eventually([&] { return mixed.Peak() > 0.15; }, 8s));

    auto levelsAfter = [&](const std::function<void()>& change) {
        change();
        std::this_thread::sleep_for(300ms);  // what was queued before plays out
        mixed.Reset();
        audio.Reset();
        std::this_thread::sleep_for(600ms);
        return std::pair{mixed.Peak(), audio.Peak()};
    };
    auto [mutedUser, windowWhileMuted] = levelsAfter([&] { receiver->AddAudioMuters(kSender); });
    EXPECT_EQ(mutedUser, 0) << "a muted user is still played";
    EXPECT_GT(windowWhileMuted, 0.15) << "the window's spectrum should still get the audio";
    EXPECT_GT(levelsAfter([&] { receiver->RemoveAudioMuters(kSender); }).first, 0.15);
    EXPECT_EQ(levelsAfter([&] { receiver->SetMuteSpeaker(1); }).first, 0) << "speaker mute";
    EXPECT_GT(levelsAfter([&] { receiver->SetMuteSpeaker(0); }).first, 0.15);
    double full = levelsAfter([] {}).first;
    double half = levelsAfter([&] { receiver->AdjustVolume(1, 50); }).first;
    EXPECT_NEAR(half, full / 2, full * 0.15);

    // The sender stops sending audio: nothing more arrives at the window, video goes on.
    auto [output, window] = levelsAfter([&] { sender->SetEnableSendMedia(1, 0); });
    EXPECT_EQ(window, 0);
    EXPECT_TRUE(FramesFlow(video));
    EXPECT_GT(levelsAfter([&] { sender->SetEnableSendMedia(1, 1); }).second, 0.15);
    // And video.
    sender->SetEnableSendMedia(2, 0);
    EXPECT_TRUE(FramesStopped(video));
    sender->SetEnableSendMedia(2, 1);
    EXPECT_TRUE(FramesFlow(video));
}

TEST_F(MediaRelay, UnsubscribeStopsReceivingAndSubscribeResumes) {
    VideoRecorder video;
    AudioRecorder audio;
    auto sender = Sender();
    auto receiver = Receiver(&video, &audio);
    ASSERT_TRUE(FramesFlow(video));

    ASSERT_EQ(receiver->UnSubscribeAllRecver(), 0);
    int frames = video.Count();  // no delivery can follow the call's return
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(video.Count(), frames);
    // A receiver added while unsubscribed waits for the subscription too.
    VideoRecorder late;
    receiver->DelRTMPRecver(kSender);
    receiver->AddVideoStream(kSender, 1, &late, 4);
    receiver->AddRTMPRecver(kSender);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(late.Count(), 0);

    ASSERT_EQ(receiver->SubscribeAllRecver(1), 0);
    EXPECT_TRUE(FramesFlow(late));
    // Detaching the window stops its frames while receiving goes on.
    receiver->DelVideoStream(kSender);
    EXPECT_TRUE(FramesStopped(late));
}

TEST_F(MediaRelay, ReceiverWaitsForAnAbsentPublisherAndOneThatLeavesAndReturns) {
    VideoRecorder video;
    AudioRecorder audio;
    auto receiver = Receiver(&video, &audio);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(video.Count(), 0);

    auto sender = Sender();
    ASSERT_TRUE(FramesFlow(video)) << "the receiver did not pick up a publisher that came later";

    ASSERT_EQ(sender->DelRTMPSender(kSender), 0);
    EXPECT_TRUE(FramesStopped(video));
    std::this_thread::sleep_for(2s);  // gone for a while: past the receiver's stall watchdog
    ASSERT_EQ(sender->AddRTMPSender(kSender), 0);
    EXPECT_TRUE(FramesFlow(video, 5, 10s)) << "the receiver did not resume after the publisher returned";

    // The whole session stopped and started again, as on a change of media server.
    ASSERT_EQ(sender->StopRTMPSession(), 0);
    EXPECT_TRUE(FramesStopped(video));
    ASSERT_EQ(sender->StartRTMPSession(), 0);
    EXPECT_TRUE(FramesFlow(video, 5, 10s));
    std::lock_guard<std::mutex> lock(video.mu);
    EXPECT_TRUE(video.stamped);
}

TEST_F(MediaRelay, TwoReceiversOfOneStreamBothGetIt) {
    VideoRecorder videoA, videoB;
    AudioRecorder audioA, audioB;
    auto sender = Sender();
    auto receiverA = Receiver(&videoA, &audioA);
    auto receiverB = Receiver(&videoB, &audioB);
    EXPECT_TRUE(FramesFlow(videoA));
    EXPECT_TRUE(FramesFlow(videoB));
    // One of them leaving does not disturb the other.
    receiverA->Destroy();
    EXPECT_TRUE(FramesStopped(videoA));
    EXPECT_TRUE(FramesFlow(videoB));
    EXPECT_GT(audioB.Bytes(), 0u);
}

TEST_F(MediaRelay, SecondAddressIsUsedWhenTheFirstFailsAndAServerChangeMovesTheStreams) {
    // Nothing listens on the first address: the sender and receiver go on to the second.
    SilentServer closed;  // bound for a free port, then closed again so connects are refused
    const int refusedPort = closed.port();
    closed.Close();
    const std::string refused = "rtmp://127.0.0.1:" + std::to_string(refusedPort) + "/live/" + std::to_string(room_);
    const std::string good = relay_->RoomUrl(room_);
    std::mutex traceMu;
    std::vector<std::string> trace;
    platform::SetTraceSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(traceMu);
        trace.push_back(line);
    });
    VideoRecorder video;
    AudioRecorder audio;
    auto sender = Sender();
    ASSERT_EQ(sender->SetServerAddr2(refused.c_str(), good.c_str(), 0, 1), 0);
    auto receiver = Engine();
    ASSERT_EQ(receiver->SetServerAddr2(refused.c_str(), good.c_str(), 0, 1), 0);
    receiver->AddVideoStream(kSender, 1, &video, 4);
    receiver->AddRTMPRecver(kSender);
    EXPECT_TRUE(FramesFlow(video)) << "the second address was not tried";
    platform::SetTraceSink(nullptr);
    {
        std::lock_guard<std::mutex> lock(traceMu);
        auto mentions = [&](const std::string& text) {
            return std::any_of(trace.begin(), trace.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        EXPECT_TRUE(mentions("media: cannot publish " + refused)) << "a refused address is not traced";
        EXPECT_TRUE(mentions("media: cannot play " + refused));
    }

    // The room's media server changes: both move to the new room address at once.
    const int newRoom = nextRoom_++;
    const std::string moved = relay_->RoomUrl(newRoom);
    ASSERT_EQ(sender->SetServerAddr2(moved.c_str(), moved.c_str(), 0, 1), 0);
    ASSERT_EQ(receiver->SetServerAddr2(moved.c_str(), moved.c_str(), 0, 1), 0);
    EXPECT_TRUE(FramesFlow(video)) << "no frames after the move";
    VideoRecorder direct;
    AudioRecorder directAudio;
    room_ = newRoom;
    auto observer = Receiver(&direct, &directAudio);
    EXPECT_TRUE(FramesFlow(direct)) << "the sender did not move to the new address";
}

// Collects the trace lines that contain `text` while it exists.
class TraceWatch {
  public:
    explicit TraceWatch(std::string text) : text_(std::move(text)) {
        platform::SetTraceSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mu_);
            if (line.find(text_) != std::string::npos) lines_.push_back(line);
        });
    }
    ~TraceWatch() { platform::SetTraceSink(nullptr); }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_;
    }

  private:
    std::string text_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// Publishes the test pattern at any size and the tone straight through a publisher, ten frames a second.
class PatternFeed {
  public:
    PatternFeed(const media::RtmpTarget& target, int width, int height)
        : publisher_({target}, width, height, 10), width_(width), height_(height) {
        publisher_.Start();
        thread_ = std::thread([this] { Run(); });
    }
    ~PatternFeed() {
        stop_ = true;
        thread_.join();
        publisher_.Stop();
    }

  private:
    void Run() {
        std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
        std::vector<int16_t> tone(3200 * 2);
        // Drawn once: the content does not matter here, and a large picture drawn each time is slow under the
        // sanitizers.
        media::DrawTestPattern(pixels.data(), width_, height_, 0, media::StampClockMs(), std::time(nullptr));
        for (int64_t sample = 0; !stop_;) {
            publisher_.PushVideo(pixels.data(), width_, height_);
            for (size_t i = 0; i < tone.size(); i += 2, ++sample)
                tone[i] = tone[i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * sample / 32000.0));
            publisher_.PushAudio(tone.data(), 3200);
            std::this_thread::sleep_for(100ms);
        }
    }
    media::RtmpPublisher publisher_;
    const int width_, height_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Frames above 1920 x 1080 are dropped before they are converted, with one trace line per size; the stream is
// kept (one connection, its audio goes on). Far larger pictures are refused by the decoder already.
TEST_F(MediaRelay, FramesLargerThanFullHdAreDroppedAndTheStreamIsKept) {
    struct Case {
        int width, height;
        bool shown;
        bool traced;  // by the receiver; the decoder traces what it refuses itself
    };
    for (Case c : {Case{1920, 1080, true, false}, Case{1922, 1080, false, true}, Case{1920, 1082, false, true},
                   Case{4098, 2304, false, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        room_ = nextRoom_++;
        media::RtmpTarget target;
        ASSERT_TRUE(media::ParseRtmpTarget(relay_->RoomUrl(room_), kSender, &target));
        TraceWatch refused("refused: larger than 1920x1080");
        std::atomic<int> frames{0}, wrongSize{0};
        std::atomic<size_t> audioBytes{0};
        media::RtmpReceiver receiver(
            {target},
            [&](const uint8_t*, int length, int width, int height) {
                ++frames;
                if (width != c.width || height != c.height || length != width * height * 4) ++wrongSize;
            },
            [&](const uint8_t*, int length) { audioBytes += length; });
        receiver.Start();
        PatternFeed feed(target, c.width, c.height);
        ASSERT_TRUE(Eventually([&] { return audioBytes > 0; }, 30s)) << "the stream does not play";
        // Past two keyframes: every frame of the stream has been decoded by now.
        const size_t before = audioBytes;
        std::this_thread::sleep_for(2500ms);
        if (c.shown) {
            EXPECT_TRUE(Eventually([&] { return frames >= 5; }, 8s));
            EXPECT_EQ(wrongSize, 0);
        } else {
            EXPECT_EQ(frames, 0) << "an oversized frame was handed out";
            EXPECT_GT(audioBytes, before) << "the stream was not kept";
            EXPECT_EQ(receiver.Connects(), 1) << "the stream was dropped";
        }
        EXPECT_EQ(refused.Lines().size(), c.traced ? 1u : 0u) << "one trace line per refused size";
        receiver.Stop();
    }
}

// Memory running out inside a notify (copying a frame, say) drops that frame or block only: each engine thread
// goes on, and so does the process.
class OnceOutOfMemory : public IVideoPlayDataNotify, public IAudioPlayDataNotify, public IAudioCapDataNotify {
  public:
    void OnVideoPlayData(int, const uint8_t*, int, int, int) override { Call(); }
    void OnAudioPlayData(int, const uint8_t*, int) override { Call(); }
    void OnAudioCapData(const uint8_t*, int) override { Call(); }
    std::atomic<int> calls{0};

  private:
    void Call() {
        if (calls++ == 0) throw std::bad_alloc();
    }
};

TEST_F(MediaRelay, EveryEngineThreadSurvivesRunningOutOfMemoryInANotify) {
    OnceOutOfMemory preview, captured, received, receivedAudio, mixed;
    const std::pair<const char*, OnceOutOfMemory*> notifies[] = {{"camera thread", &preview},
                                                                 {"microphone thread", &captured},
                                                                 {"receiver thread, video", &received},
                                                                 {"receiver thread, audio", &receivedAudio},
                                                                 {"audio output thread", &mixed}};
    TraceWatch dropped("dropped: out of memory");
    auto sender = Sender();
    sender->AddVideoStream0(&preview, 4);
    sender->AddAudioStream0(&captured);
    auto receiver = Engine();
    receiver->AddVideoStream(kSender, 1, &received, 4);
    receiver->AddAudioStream(kSender, 1, &receivedAudio);
    receiver->SetMixedAudioNotify(&mixed);
    ASSERT_EQ(receiver->AddRTMPRecver(kSender), 0);
    for (const auto& [thread, notify] : notifies) {
        OnceOutOfMemory* counted = notify;
        EXPECT_TRUE(Eventually([counted] { return counted->calls >= 5; }, 10s)) << thread << " ended";
    }
    EXPECT_GE(dropped.Lines().size(), 4u) << "one line per thread";
    EXPECT_TRUE(sender->IsSending(kSender));
}

TEST_F(MediaRelay, StoppingWhileConnectingReturnsPromptly) {
    SilentServer server;
    std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live/" + std::to_string(room_);
    auto engine = Engine(url);
    ASSERT_EQ(engine->InitVideoCap2(3, 320, 240, 13, 1000, media::kTestPatternCameraName, 1), 1);
    ASSERT_EQ(engine->AddRTMPSender(kSender), 0);
    ASSERT_EQ(engine->AddRTMPRecver(kSender + 1), 0);
    ASSERT_EQ(engine->StartVideoCap(), 0);
    std::this_thread::sleep_for(500ms);  // both are inside their handshakes now
    EXPECT_FALSE(engine->IsSending(kSender));

    // Each step runs with a limit, so a hang fails the test instead of blocking the suite.
    auto within = [](std::function<void()> step) {
        auto done = std::async(std::launch::async, std::move(step));
        return done.wait_for(3s) == std::future_status::ready;
    };
    EXPECT_TRUE(within([&] { engine->DelRTMPRecver(kSender + 1); })) << "DelRTMPRecver hangs while connecting";
    EXPECT_TRUE(within([&] { engine->DelRTMPSender(kSender); })) << "DelRTMPSender hangs while connecting";
    ASSERT_EQ(engine->AddRTMPRecver(kSender + 1), 0);
    ASSERT_EQ(engine->AddRTMPSender(kSender), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(within([&] { engine->StopRTMPSession(); })) << "StopRTMPSession hangs while connecting";
    ASSERT_EQ(engine->StartRTMPSession(), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(within([&] { engine->Destroy(); })) << "Destroy hangs while connecting";
}

}  // namespace

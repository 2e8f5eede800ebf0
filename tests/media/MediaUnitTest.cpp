// Parts of the engine that need no relay: addresses, the test pattern, device lists, refused arguments.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"
#include "media/CMediaCoreMgr.h"
#include "media/CNormalAudioHelper.h"
#include "media/CNormalCameraHelper.h"
#include "media/MediaDevices.h"
#include "media/RtmpUrl.h"
#include "platform/trace.h"

namespace {

class TestDevices : public ::testing::Test {
  protected:
    void SetUp() override { media::SetDeviceSettings({true, false}); }
    void TearDown() override { media::SetDeviceSettings({}); }
};

TEST(RtmpTarget, SplitsRoomAddressIntoApplicationAndStream) {
    struct Case {
        const char* url;
        bool ok;
        const char* app;
        const char* playpath;
    } cases[] = {
        {"rtmp://127.0.0.1:1935/live/1001", true, "live", "1001/42"},
        {"rtmp://media.example/live/1001/", true, "live", "1001/42"},
        {"rtmp://host/app/a/b", true, "app", "a/b/42"},
        {"rtmp://127.0.0.1:1935/live", false, "", ""},  // no room
        {"rtmp://127.0.0.1:1935//1001", false, "", ""},
        {"rtmp:///live/1001", false, "", ""},
        {"http://127.0.0.1/live/1001", false, "", ""},
        {"127.0.0.1:5000", false, "", ""},
        {"rtmp://host/live/10 01", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        media::RtmpTarget target;
        ASSERT_EQ(media::ParseRtmpTarget(c.url, 42, &target), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(target.app, c.app) << c.url;
        EXPECT_EQ(target.playpath, c.playpath) << c.url;
        EXPECT_EQ(target.url.substr(target.url.size() - 3), "/42") << c.url;
    }
}

TEST(TestPattern, StampSurvivesAndGuardsRejectOtherPictures) {
    for (auto [w, h] : {std::pair{320, 240}, std::pair{250, 190}, std::pair{64, 48}}) {
        std::vector<uint8_t> frame(size_t(w) * h * 4);
        for (uint32_t stamp : {0u, 1u, 0x80000001u, 0xFFFFFFFFu, 123456789u}) {
            media::DrawTestPattern(frame.data(), w, h, stamp % 97, stamp, std::time(nullptr));
            uint32_t read = 0;
            ASSERT_TRUE(media::ReadTestPatternStamp(frame.data(), w, h, &read)) << w << "x" << h;
            EXPECT_EQ(read, stamp);
        }
        std::fill(frame.begin(), frame.end(), 0xFF);  // all white: the black guard is missing
        uint32_t read = 0;
        EXPECT_FALSE(media::ReadTestPatternStamp(frame.data(), w, h, &read));
    }
}

TEST_F(TestDevices, CameraListOffersTheTestPatternOnlyWhenTurnedOn) {
    CNormalCameraHelper helper;
    VideoDeviceEntry* list = helper.getDeviceList(CNormalCameraHelper::kDeviceKindCamera);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, media::kTestPatternCameraName);
    for (VideoDeviceEntry* e = list; e; e = e->next) EXPECT_LT(std::strlen(e->name), sizeof e->name);
    EXPECT_EQ(helper.getDeviceList(2), nullptr);

    media::SetDeviceSettings({false, false});
    VideoDeviceEntry* without = helper.getDeviceList(CNormalCameraHelper::kDeviceKindCamera);
    for (VideoDeviceEntry* e = without; e; e = e->next) EXPECT_STRNE(e->name, media::kTestPatternCameraName);
    // Turned off, the name no longer opens the synthetic camera.
    CMediaCoreMgr engine;
    EXPECT_EQ(engine.InitVideoCap2(3, 320, 240, 13, 1000, media::kTestPatternCameraName, 1), 0);
}

TEST_F(TestDevices, CameraHelperPreviewDeliversPacked24BitFrames) {
    struct Preview : IVideoCaptureNotify {
        void OnVideoCaptureData(const uint8_t* pixels, int length, int width, int height) override {
            bool good = length == width * height * 3 && width == 320 && height == 240;
            // The red mark, as blue, green, red bytes.
            const uint8_t* red = pixels + (size_t(media::kTestPatternMarkTop + 8) * width + 8) * 3;
            ok = good && red[2] > 200 && red[0] < 50;
            ++frames;
        }
        std::atomic<int> frames{0};
        std::atomic<bool> ok{false};
    } preview;
    CNormalCameraHelper helper;
    EXPECT_EQ(helper.Connect("no such camera", &preview), -1);
    EXPECT_EQ(helper.StartCapture(), -1);
    ASSERT_EQ(helper.Connect(media::kTestPatternCameraName, &preview), 0);
    ASSERT_EQ(helper.StartCapture(), 0);
    EXPECT_TRUE(Eventually([&] { return preview.frames >= 3; }, 3s));
    helper.StopCapture();
    EXPECT_TRUE(preview.ok);
    int stopped = preview.frames;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(preview.frames, stopped) << "frames after StopCapture";
}

TEST_F(TestDevices, AudioHelperAlwaysListsADevice) {
    CNormalAudioHelper helper;
    std::vector<std::string> capture = helper.GetCaptureDevices();
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(capture.front(), kTestToneDeviceName);
    std::vector<std::string> playback = helper.GetPlaybackDevices();
    ASSERT_EQ(playback.size(), 1u);  // system audio is off in the tests
    EXPECT_EQ(playback.front(), kSilentAudioDeviceName);
}

TEST(SystemAudio, OutputRunsAtItsRateWithADeviceOrTheSilentOne) {
    media::SetDeviceSettings({false, true});
    AudioRecorder mixed;
    {
        CMediaCoreMgr engine;
        ASSERT_EQ(engine.Init(), 0);
        engine.SetMixedAudioNotify(&mixed);
        std::this_thread::sleep_for(300ms);
        mixed.Reset();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_NEAR(mixed.Bytes() / seconds, 32000 * 4, 32000 * 4 * 0.2);
        EXPECT_EQ(mixed.Peak(), 0) << "nothing is received, so nothing is played";
        CNormalAudioHelper helper;
        EXPECT_FALSE(helper.GetPlaybackDevices().empty());
        EXPECT_FALSE(helper.GetCaptureDevices().empty());
        // The microphone opens too, or falls back to silence.
        EXPECT_EQ(engine.InitAudioCap(32000), 0);
        EXPECT_EQ(engine.StartAudioCap(), 0);
        EXPECT_EQ(engine.StopAudioCap(), 0);
    }
    media::SetDeviceSettings({});
}

// Runs in a child process: PortAudio reads the sound configuration once per process, and this one's default
// output is an ALSA device that writes to /dev/full, so it opens and starts and then fails while playing.
// Exit codes: 0 the engine went over to the silent device and kept playing, 2 no such device here (the
// write failure is never traced), 3 the device was never given up, 4 playing stopped with it.
void PlayIntoFailingSpeaker() {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("lh_speaker_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::ofstream(home / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/full\"\n"
                                         "  format \"raw\"\n}\n";
    setenv("HOME", home.c_str(), 1);
    media::SetDeviceSettings({false, true});
    std::atomic<bool> writeFailed{false};
    platform::SetTraceSink([&](const std::string& line) {
        if (line.find("speaker write failed") != std::string::npos) writeFailed = true;
    });
    int code = 0;
    {
        AudioRecorder mixed;
        CMediaCoreMgr engine;
        engine.Init();
        engine.SetMixedAudioNotify(&mixed);
        // Asked from this thread while the output thread gives the device up.
        const bool silent = Eventually([&] { return engine.AudioOutputIsSilent() && writeFailed; }, 5s);
        if (!writeFailed)
            code = 2;
        else if (!silent)
            code = 3;
        else {
            mixed.Reset();
            std::this_thread::sleep_for(500ms);
            if (mixed.Bytes() < 32000 * 4 / 4) code = 4;
        }
    }
    platform::SetTraceSink(nullptr);
    std::filesystem::remove_all(home);
    std::exit(code);
}

TEST(SystemAudio, SpeakerFailingWhilePlayingIsReplacedByTheSilentDevice) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(PlayIntoFailingSpeaker(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TestDevices, EngineRefusesWhatItCannotDo) {
    CMediaCoreMgr engine;
    // Nothing works before Init.
    EXPECT_EQ(engine.CreateRTMPSession(), -1);
    EXPECT_EQ(engine.AddRTMPSender(1), -1);
    ASSERT_EQ(engine.Init(), 0);
    EXPECT_EQ(engine.StartRTMPSession(), -1) << "started without a session";
    ASSERT_EQ(engine.CreateRTMPSession(), 0);
    EXPECT_EQ(engine.SetServerAddr2("127.0.0.1:5000", nullptr, 5000, 0), -1);
    EXPECT_EQ(engine.SetServerAddr2("rtmp://127.0.0.1:1/live/1", nullptr, 0, 0), 0);
    // RTP sessions are not part of this engine.
    EXPECT_EQ(engine.CreateRTPSession(0), -1);
    EXPECT_EQ(engine.AddRTPSender(0, 1, 99, 10, 1, 13, 10, 2), -1);
    EXPECT_EQ(engine.AddRTPRecver(0, 1, 99, 1000), -1);
    // Capture arguments.
    EXPECT_EQ(engine.InitVideoCap2(3, 320, 240, 13, 1000, "no such camera", 1), 0);
    EXPECT_EQ(engine.InitVideoCap2(3, 321, 240, 13, 1000, media::kTestPatternCameraName, 1), 0);
    EXPECT_EQ(engine.StartVideoCap(), -1) << "no camera after a failed init";
    EXPECT_EQ(engine.InitVideoCap2(3, 250, 190, 13, 1000, media::kTestPatternCameraName, 1), 1);
    EXPECT_EQ(engine.InitAudioCap(44100), -1);
    EXPECT_EQ(engine.StartAudioCap(), -1);
    EXPECT_EQ(engine.InitAudioCap(32000), 0);
    EXPECT_EQ(engine.SetEnableSendMedia(3, 1), -1);
    EXPECT_EQ(engine.AdjustVolume(2, 50), -1);
    EXPECT_TRUE(engine.AudioOutputIsSilent());
    engine.Destroy();
    engine.Destroy();  // twice is harmless
}

TEST_F(TestDevices, LocalPreviewAndCapturedAudioReachTheirNotifies) {
    VideoRecorder preview;
    AudioRecorder captured;
    CMediaCoreMgr engine;
    ASSERT_EQ(engine.Init(), 0);
    ASSERT_EQ(engine.InitVideoCap2(3, 250, 190, 13, 1000, media::kTestPatternCameraName, 1), 1);
    ASSERT_EQ(engine.InitAudioCap(32000), 0);
    engine.AddVideoStream0(&preview, 4);
    engine.AddAudioStream0(&captured);
    ASSERT_EQ(engine.StartVideoCap(), 0);
    ASSERT_EQ(engine.StartAudioCap(), 0);
    ASSERT_TRUE(Eventually([&] { return preview.Count() >= 5 && captured.Bytes() >= 32000; }, 3s));
    {
        std::lock_guard<std::mutex> lock(preview.mu);
        EXPECT_EQ(preview.lastUser, 0);
        EXPECT_EQ(preview.lastWidth, 250);
        EXPECT_EQ(preview.lastHeight, 190);
        EXPECT_EQ(preview.lastLength, 250 * 190 * 4);
        EXPECT_TRUE(preview.stamped);
        EXPECT_TRUE(preview.coloursInPlace);
    }
    EXPECT_NEAR(captured.Pitch(), 440, 5);
    EXPECT_NEAR(captured.Level(), 0.25 / std::sqrt(2), 0.02);

    // The microphone gain applies to what is captured.
    engine.AdjustVolume(0, 0);
    std::this_thread::sleep_for(100ms);
    captured.Reset();
    ASSERT_TRUE(Eventually([&] { return captured.Bytes() >= 6400; }, 2s));
    EXPECT_EQ(captured.Level(), 0);

    // Detached notifies hear nothing more.
    engine.AddVideoStream0(nullptr, 4);
    engine.AddAudioStream0(nullptr);
    int frames = preview.Count();
    captured.Reset();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(preview.Count(), frames);
    EXPECT_EQ(captured.Bytes(), 0u);
    EXPECT_FALSE(captured.oddLength);
}

// Takes `mu` within the timeout by polling try_lock (timed mutexes wait in a call the thread sanitizer does not
// follow).
bool LockWithin(std::mutex& mu, std::chrono::milliseconds timeout) {
    return Eventually([&] { return mu.try_lock(); }, timeout);
}

// A video window as the room builds them: it copies each frame under its canvas lock.
class CanvasWindow : public IVideoPlayDataNotify {
  public:
    explicit CanvasWindow(std::mutex* canvas) : canvas_(canvas) {}
    void OnVideoPlayData(int, const uint8_t*, int, int, int) override {
        waiting = true;
        if (!LockWithin(*canvas_, 10s)) return;
        ++frames;
        canvas_->unlock();
    }
    std::atomic<bool> waiting{false};
    std::atomic<int> frames{0};

  private:
    std::mutex* canvas_;
};

// A window's notify waits for its canvas lock, held by a long paint. Meanwhile the room, under its member lock,
// closes another seat's stream and opens a new one: neither may wait for the notify in progress.
TEST_F(TestDevices, ClosingAStreamDoesNotWaitForAnotherWindowsNotify) {
    std::mutex previewCanvas, seatCanvas, newSeatCanvas, members;
    CanvasWindow preview(&previewCanvas), seat(&seatCanvas), newSeat(&newSeatCanvas);
    CMediaCoreMgr engine;
    ASSERT_EQ(engine.Init(), 0);
    ASSERT_EQ(engine.InitVideoCap2(3, 250, 190, 13, 1000, media::kTestPatternCameraName, 1), 1);
    engine.AddVideoStream0(&preview, 4);
    engine.AddVideoStream(42, 1, &seat, 4);
    ASSERT_EQ(engine.StartVideoCap(), 0);
    ASSERT_TRUE(Eventually([&] { return preview.frames >= 2; }, 3s));

    previewCanvas.lock();  // the paint
    preview.waiting = false;
    ASSERT_TRUE(Eventually([&] { return preview.waiting.load(); }, 3s)) << "the notify is not waiting for its canvas";
    std::atomic<bool> closed{false};
    std::thread room([&] {
        std::lock_guard<std::mutex> memberLock(members);
        engine.DelVideoStream(42);
        engine.AddVideoStream(43, 1, &newSeat, 4);
        closed = true;
    });
    const bool closedDuringThePaint = Eventually([&] { return closed.load(); }, 2s);
    previewCanvas.unlock();
    room.join();
    EXPECT_TRUE(closedDuringThePaint) << "closing a seat waited for another window's notify";
    EXPECT_TRUE(Eventually([&] { return preview.frames >= 4; }, 3s)) << "the preview does not go on";
    engine.Destroy();
}

// Detaching waits for the call of that notify in progress on another thread, so none follows the detach; a
// notify that detaches itself from inside its call returns at once and is not called again.
TEST_F(TestDevices, DetachingWaitsForACallInProgressExceptItsOwn) {
    CMediaCoreMgr engine;
    struct SlowWindow : IVideoPlayDataNotify {
        void OnVideoPlayData(int, const uint8_t*, int, int, int) override {
            inside = true;
            std::this_thread::sleep_for(300ms);
            ++frames;
            inside = false;
        }
        std::atomic<bool> inside{false};
        std::atomic<int> frames{0};
    } slow;
    struct ClosingWindow : IVideoPlayDataNotify {
        void OnVideoPlayData(int, const uint8_t*, int, int, int) override {
            if (++frames == 3) {
                engine->AddVideoStream0(nullptr, 4);
                closed = true;
            }
        }
        CMediaCoreMgr* engine = nullptr;
        std::atomic<int> frames{0};
        std::atomic<bool> closed{false};
    } closing;
    closing.engine = &engine;
    ASSERT_EQ(engine.Init(), 0);
    ASSERT_EQ(engine.InitVideoCap2(3, 250, 190, 13, 1000, media::kTestPatternCameraName, 1), 1);
    engine.AddVideoStream0(&slow, 4);
    ASSERT_EQ(engine.StartVideoCap(), 0);
    ASSERT_TRUE(Eventually([&] { return slow.inside.load(); }, 3s));
    engine.AddVideoStream0(&closing, 4);  // replaces the slow window, which is inside its call
    EXPECT_FALSE(slow.inside) << "replaced while its call was still running";
    const int slowFrames = slow.frames;

    ASSERT_TRUE(Eventually([&] { return closing.closed.load(); }, 3s)) << "a notify detaching itself hangs";
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(closing.frames, 3) << "called after it detached itself";
    EXPECT_EQ(slow.frames, slowFrames);
    engine.Destroy();
}

}  // namespace

namespace {

// The media layer sits beside the windows' toolkits: it may use the platform layer and nothing of the core or Qt.
TEST(MediaLayer, IncludesOnlyItselfThePlatformAndMediaLibraries) {
    const std::filesystem::path folder = std::filesystem::path(LH_SOURCE_DIR) / "media";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("#include \"", 0) == 0)
                EXPECT_TRUE(line.rfind("#include \"media/", 0) == 0 || line.rfind("#include \"platform/", 0) == 0)
                    << entry.path().filename() << ": " << line;
            if (line.rfind("#include <Q", 0) == 0) ADD_FAILURE() << entry.path().filename() << ": " << line;
        }
    }
    EXPECT_GT(files, 10);
}

}  // namespace

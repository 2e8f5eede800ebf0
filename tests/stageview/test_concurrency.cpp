// Engine threads write frames while the window thread resizes and paints the canvas.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Frames.h"
#include "stageview/TCanvas.h"

using stageview_test::RandomFrame;
using stageview_test::ReferenceScale;

namespace {

// Three writer threads push master and link frames of four sizes while this thread makes 300
// rounds of resizing, link changes, audio changes and painting. The test passes if nothing crashes
// or hangs, at least one write is accepted, and a final write still matches the reference scaling.
TEST(CanvasThreads, WritesWhileSetSizeRebuildsAndPaintRuns) {
    TCanvas canvas;
    canvas.InitCanvas();
    const QImage sheet(64, 112, QImage::Format_ARGB32);
    {
        // The guard returned by lockMembers holds the canvas's member lock until the block closes.
        // The sprite and hover flag are set under it, as the paint tests do.
        auto members = canvas.lockMembers();
        canvas.toolSprite = &sheet;
        canvas.hover = true;
    }
    struct Frame {
        int w, h;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Frame> frames = {{320, 240, RandomFrame(320, 240, 1)},
                                       {250, 190, RandomFrame(250, 190, 2)},
                                       {640, 375, RandomFrame(640, 375, 3)},
                                       {16, 9, RandomFrame(16, 9, 4)}};
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            // Starting n at t puts each thread on a different frame first. (n + t) % 2 alternates
            // each thread between link and master writes.
            for (size_t n = t; !stop.load(); ++n) {
                const Frame& f = frames[n % frames.size()];
                const bool link = (n + t) % 2 == 0;
                const bool ok =
                    link ? canvas.WriteLinkUserVideoData(f.bytes.data(), static_cast<int>(f.bytes.size()), f.w, f.h)
                         : canvas.WriteMasterVideoData(f.bytes.data(), static_cast<int>(f.bytes.size()), f.w, f.h);
                if (ok) accepted.fetch_add(1);
            }
        });
    }
    // The sizes include 0 × 0, which makes writes fail while it is set, and 801 × 601, which is
    // above the 800 × 600 cap.
    const int sizes[][2] = {{320, 240}, {500, 380}, {0, 0}, {801, 601}, {17, 5}, {250, 191}};
    QImage window(820, 620, QImage::Format_RGB32);
    for (int round = 0; round < 300; ++round) {
        const int* size = sizes[round % 6];
        canvas.setSize(0, 0, size[0], size[1]);
        // Every third round the link is cleared, so painting runs both with and without the
        // side-by-side composition.
        canvas.setLinkUserid(round % 3 == 0 ? 0 : 9);
        canvas.audioTick++;
        canvas.audioBars[round % 10] = round % 21;
        QPainter painter(&window);
        canvas.DoPaint(&painter);
    }
    // Writers are stopped and joined before accepted is read, so the count is final.
    stop = true;
    for (std::thread& writer : writers) writer.join();
    EXPECT_GT(accepted.load(), 0);

    // The canvas is still coherent afterwards.
    canvas.setSize(0, 0, 320, 240);
    const Frame& f = frames[1];
    // 250 × 190 scaled to 320 × 240 must match the reference byte for byte after all the
    // concurrent rebuilds.
    ASSERT_TRUE(canvas.WriteMasterVideoData(f.bytes.data(), static_cast<int>(f.bytes.size()), f.w, f.h));
    const std::vector<uint8_t> expected = ReferenceScale(f.bytes, f.w, f.h, 320, 240);
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
}

}  // namespace

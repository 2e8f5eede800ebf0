// TCanvas: buffers, size, ids and frame writes. Painting is in TCanvas_Paint.cpp.

#include "stageview/TCanvas.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "stageview/BilinearScaler.h"
#include "stageview/TCanvasFonts.h"

namespace {

void InitHeader(BitmapInfoHeader& header) {
    header = BitmapInfoHeader{};
    header.biSize = sizeof(BitmapInfoHeader);
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = 0;  // uncompressed
}

std::unique_ptr<uint8_t[]> AllocateBuffer(bool zeroed) {
    return zeroed ? std::make_unique<uint8_t[]>(TCanvas::kSourceBufferBytes)
                  : std::unique_ptr<uint8_t[]>(new uint8_t[TCanvas::kSourceBufferBytes]);
}

// A frame is taken only when its length is exactly its pixels and fits the source buffer.
bool FrameFits(const unsigned char* pixels, int length, int frameWidth, int frameHeight) {
    if (pixels == nullptr || frameWidth <= 0 || frameHeight <= 0 || length <= 0) return false;
    if (length > TCanvas::kSourceBufferBytes) return false;
    return static_cast<int64_t>(frameWidth) * frameHeight * 4 == length;
}

std::unique_ptr<QImage> MakeContext(int w, int h) {
    return std::make_unique<QImage>(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
}

bool Usable(const std::unique_ptr<QImage>& dc) { return dc != nullptr && !dc->isNull(); }

// Draws a bottom-up picture into a top-down image at (left, top), clipped, with the ignored byte made opaque.
void DrawDibInto(const PixelBuffer& picture, const BitmapInfoHeader& header, QImage& dc, int left, int top) {
    const int w = header.biWidth;
    const int h = header.biHeight;
    const int firstColumn = std::max(0, -left);
    const int lastColumn = std::min(w, dc.width() - left);
    if (firstColumn >= lastColumn) return;
    for (int r = 0; r < h; ++r) {
        const int y = top + r;
        if (y < 0 || y >= dc.height()) continue;
        const auto* from =
            reinterpret_cast<const uint32_t*>(picture.pixels.get() + static_cast<size_t>(h - 1 - r) * picture.stride);
        auto* to = reinterpret_cast<uint32_t*>(dc.scanLine(y)) + left;
        for (int c = firstColumn; c < lastColumn; ++c) to[c] = from[c] | 0xFF000000u;
    }
}

}  // namespace

TCanvas::TCanvas() : scaler_(std::make_unique<stageview::ScalerState>()) { stageview::AliasNameBarFace(); }

// Buffers and contexts are owned, so they go with the canvas even when Destory was never called.
TCanvas::~TCanvas() = default;

void TCanvas::InitCanvas() {
    // The first canvas times the scaler levels here rather than delaying its first frame.
    stageview::ActiveScalerLevel();
    std::lock_guard<std::mutex> guard(lock_);
    InitHeader(masterHeader);
    InitHeader(linkHeader);
    releaseContexts();
    rawBuffer = AllocateBuffer(true);
    masterSource.pixels = AllocateBuffer(false);
    masterPicture.pixels = AllocateBuffer(false);
    linkSource.pixels = AllocateBuffer(false);
    // The link picture is blanked on setLinkUserid(0), so start it blank as well.
    linkPicture.pixels = AllocateBuffer(true);
    drawDib = true;
    bytesPerPixel = 4;
}

void TCanvas::Destory() {
    std::lock_guard<std::mutex> guard(lock_);
    freeBuffers();
    releaseContexts();
    drawDib = false;
}

void TCanvas::freeBuffers() {
    rawBuffer.reset();
    for (PixelBuffer* buffer : {&masterSource, &masterPicture, &linkSource, &linkPicture}) {
        buffer->pixels.reset();
    }
}

void TCanvas::releaseContexts() {
    masterDC.reset();
    linkDC.reset();
    composeDC.reset();
    audioDC.reset();
}

void TCanvas::SetHwnd(QPaintDevice* window) {
    std::lock_guard<std::mutex> guard(lock_);
    hwnd = window;
}

void TCanvas::setSize(int x, int y, int w, int h) {
    std::lock_guard<std::mutex> guard(lock_);
    const int previousWidth = width;
    const int previousHeight = height;
    rect = CanvasRect{x, y, x + w, y + h};
    width = w;
    height = h;
    pictureWidth = std::min(w, kMaxPictureWidth);
    pictureHeight = std::min(h, kMaxPictureHeight);
    // InitCanvas and Destory drop the contexts but not the size, so a canvas set up again needs them rebuilt
    // even when the size stays.
    if (w != previousWidth || h != previousHeight || !masterDC) {
        resizing = true;
        releaseContexts();
        createContexts();
        resizing = false;
    }
    // Tools 4 and 5 follow the right edge of the picture, which never grows past 500 px.
    const int right = std::min(rect.right, kMaxPictureWidth);
    const int top = rect.top + 2;
    const int lefts[6] = {2, 20, 38, 56, right - 40, right - 22};
    for (int i = 0; i < 6; ++i) toolRects[i] = CanvasRect{lefts[i], top, lefts[i] + 16, top + 16};
}

void TCanvas::createdc() {
    std::lock_guard<std::mutex> guard(lock_);
    createContexts();
}

void TCanvas::createContexts() {
    masterDC = MakeContext(pictureWidth, pictureHeight);
    masterDC->fill(QColor::fromRgba(kPictureBackground));
    linkDC = MakeContext(pictureWidth, pictureHeight);
    linkDC->fill(QColor::fromRgba(kPictureBackground));
    composeDC = MakeContext(width, height);
    composeDC->fill(Qt::black);
}

void TCanvas::UpdateSize() {}

bool TCanvas::WriteMasterVideoData(const unsigned char* pixels, int length, int frameWidth, int frameHeight) {
    return writeFrame(Slot::Master, pixels, length, frameWidth, frameHeight);
}

bool TCanvas::WriteLinkUserVideoData(const unsigned char* pixels, int length, int frameWidth, int frameHeight) {
    return writeFrame(Slot::Link, pixels, length, frameWidth, frameHeight);
}

bool TCanvas::writeFrame(Slot slot, const unsigned char* pixels, int length, int frameWidth, int frameHeight) {
    std::lock_guard<std::mutex> guard(lock_);
    if (width <= 0 || height <= 0) return false;
    if (!FrameFits(pixels, length, frameWidth, frameHeight)) return false;
    const bool master = slot == Slot::Master;
    PixelBuffer& source = master ? masterSource : linkSource;
    PixelBuffer& picture = master ? masterPicture : linkPicture;
    if (!source.pixels || !picture.pixels) return false;  // not initialised, or destroyed

    width = std::min(width, kMaxWidth);
    height = std::min(height, kMaxHeight);

    // A frame that is scaled is copied row by row as the scaler reads it, unless it lies in the source buffer
    // itself (a caller may hand back the stored frame), which is then moved into place first.
    const bool copySize = frameWidth == pictureWidth && frameHeight == pictureHeight;
    const auto frameStart = reinterpret_cast<uintptr_t>(pixels);
    const auto bufferStart = reinterpret_cast<uintptr_t>(source.pixels.get());
    const bool overlaps = frameStart < bufferStart + kSourceBufferBytes && bufferStart < frameStart + length;
    const bool copyFirst = copySize || overlaps;
    if (copyFirst) std::memmove(source.pixels.get(), pixels, static_cast<size_t>(length));
    source.width = frameWidth;
    source.height = frameHeight;
    source.stride = frameWidth * 4;
    picture.width = pictureWidth;
    picture.height = pictureHeight;
    picture.stride = pictureWidth * 4;

    std::unique_ptr<QImage>& dc = master ? masterDC : linkDC;
    const bool draw = !resizing && drawDib && Usable(dc);
    // The usual case draws the picture into its context in the same pass as the scaling.
    const bool drawWhileScaling =
        draw && rect.left == 0 && rect.top == 0 && dc->width() == pictureWidth && dc->height() == pictureHeight;
    bool drawn = false;
    if (copySize) {
        std::memcpy(picture.pixels.get(), source.pixels.get(), static_cast<size_t>(length));
    } else {
        uint8_t* mirror = nullptr;
        std::ptrdiff_t mirrorStride = 0;
        if (drawWhileScaling) {
            mirror = dc->scanLine(pictureHeight - 1);
            mirrorStride = -static_cast<std::ptrdiff_t>(dc->bytesPerLine());
            drawn = true;
        }
        stageview::ScaleBilinear(copyFirst ? source.pixels.get() : pixels, frameWidth, frameHeight,
                                 picture.pixels.get(), pictureWidth, pictureHeight,
                                 master ? scaler_->master : scaler_->link, scaler_->blendedRow, mirror, mirrorStride,
                                 copyFirst ? nullptr : source.pixels.get());
    }

    BitmapInfoHeader& header = master ? masterHeader : linkHeader;
    header.biWidth = pictureWidth;
    header.biHeight = pictureHeight;
    if (draw) {
        if (!drawn) DrawDibInto(picture, header, *dc, rect.left, rect.top);
        const QImage* seal = master ? masterSeal : linkSeal;
        const bool decorate = master && linkId.load() == 0 && hover;
        if (seal != nullptr || decorate) {
            QPainter painter(dc.get());
            drawSeal(&painter, seal,
                     CanvasRect{rect.left, rect.top, rect.left + pictureWidth, rect.top + pictureHeight});
            if (decorate) {
                drawTool(&painter);
                drawBottom(&painter);
            }
        }
    }
    (master ? masterDrawn : linkDrawn) = true;
    return true;
}

void TCanvas::setMasterUserid(int id) {
    std::lock_guard<std::mutex> guard(lock_);
    masterId = id;
    if (Usable(masterDC)) masterDC->fill(QColor::fromRgba(kPictureBackground));
}

void TCanvas::setLinkUserid(int id) {
    std::lock_guard<std::mutex> guard(lock_);
    linkId = id;
    if (Usable(linkDC)) linkDC->fill(QColor::fromRgba(kPictureBackground));
    if (id == 0 && linkPicture.pixels) std::memset(linkPicture.pixels.get(), 0, kSourceBufferBytes);
}

int TCanvas::getMasterId() { return masterId.load(); }

int TCanvas::getLinkId() { return linkId.load(); }

void TCanvas::setZhuchiUserid(int id) { hostId = id; }

std::unique_lock<std::mutex> TCanvas::lockMembers() { return std::unique_lock<std::mutex>(lock_); }

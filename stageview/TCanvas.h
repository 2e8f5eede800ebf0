#pragma once
// TCanvas keeps the picture of one seat window: the master picture (the seat holder) and optionally a link
// picture (a second user shown beside him), each scaled into an off-screen context, and composes them with a tool
// bar, a name bar, seal pictures and a small sound spectrum when the window paints.
//
// Painting layer. Device contexts are QImage objects in Format_RGB32 (bytes B, G, R, 0xFF): `masterDC`,
// `linkDC`, `composeDC` and `audioDC` are off-screen images owned by the canvas. Where a device context of the
// window is drawn on (`DoPaint`, `DrawAudio`), the caller passes the QPainter that is open on the window's
// paint device; the other drawing members take a QPainter open on one of the canvas's own images. Drawing a
// bottom-up frame "through the DIB drawer" is a row-flipping copy into the image with the fourth byte set to
// 0xFF. `hwnd` is the window's paint device; off-screen images are always Format_RGB32, the format the raster
// engine blends fastest, so it needs no further use.
//
// Frames. Pixels are 32 bits (bytes blue, green, red and an ignored fourth byte), rows bottom-up, stride
// width x 4. A frame must satisfy width x height x 4 == length <= 960,000 bytes; others are refused.
//
// Threads. Frame writes arrive on media engine threads; `setSize`, painting and the id setters run on the user
// interface thread. One mutex serialises them, so a frame is never drawn into a context being rebuilt. The
// client members that a frame write reads (`hover`, the pictures, the name texts, `videoHidden`, `soundOff`)
// are written by the client under `lockMembers()`; never call a canvas member while holding that lock.
// `audioTick` and the ids are atomic. Pictures are owned by the client and must outlive their use here.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "stageview/Export.h"

class QImage;
class QPainter;
class QPaintDevice;

namespace stageview {
struct ScalerState;
}

// A rectangle as left, top, right, bottom (right and bottom exclusive).
struct CanvasRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The 40-byte header that describes a device-independent bitmap.
struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "bitmap information header is 40 bytes");

// One frame buffer: kSourceBufferBytes bytes once InitCanvas ran, rows bottom-up.
struct PixelBuffer {
    std::unique_ptr<uint8_t[]> pixels;
    int32_t stride = 0;  // bytes per row = width x 4
    int32_t width = 0;
    int32_t height = 0;
};

class STAGEVIEW_API TCanvas {
  public:
    static constexpr int kSourceBufferBytes = 960000;  // 240,000 pixels
    static constexpr int kMaxPictureWidth = 500;
    static constexpr int kMaxPictureHeight = 380;
    static constexpr int kMaxWidth = 800;  // a frame write caps `width` and `height` here
    static constexpr int kMaxHeight = 600;
    static constexpr uint32_t kPictureBackground = 0xFFC8DCE6;
    static constexpr uint32_t kComposeBackground = 0xFFDAE7ED;
    static constexpr uint32_t kToolBand = 0xBEFFFFFF;
    static constexpr uint32_t kNameBand = 0xBE646464;

    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Allocates the buffers (once per canvas) and readies the DIB drawer.
    void InitCanvas();
    // Frees the pixel buffers and the off-screen contexts; later writes are refused until InitCanvas.
    void Destory();
    void SetHwnd(QPaintDevice* window);
    // Window area; rebuilds the off-screen contexts when the size changed or they do not exist (after
    // InitCanvas or Destory) and places the tool rectangles.
    void setSize(int x, int y, int w, int h);
    // Builds the off-screen contexts for the current size.
    void createdc();
    // Stores the frame, scales it to the picture size and draws it into the master picture. False when the
    // window area is empty, the canvas is not initialised or the frame is malformed (nothing changes then).
    bool WriteMasterVideoData(const unsigned char* pixels, int length, int width, int height);
    bool WriteLinkUserVideoData(const unsigned char* pixels, int length, int width, int height);
    // Paints the picture (and the link beside it) onto the window, then the spectrum.
    void DoPaint(QPainter* dc);
    void setMasterUserid(int id);
    void setLinkUserid(int id);
    int getMasterId();
    int getLinkId();
    void setZhuchiUserid(int id);

    // Holds the canvas lock while the client changes the members marked "client" below.
    std::unique_lock<std::mutex> lockMembers();

    bool masterDrawn = false;
    bool linkDrawn = false;
    bool resizing = false;  // true while setSize rebuilds the contexts
    int32_t bytesPerPixel = 0;
    int32_t width = 0;  // window area of setSize
    int32_t height = 0;
    int32_t pictureWidth = 0;   // min(width, 500)
    int32_t pictureHeight = 0;  // min(height, 380)
    std::unique_ptr<uint8_t[]> rawBuffer;
    bool drawDib = false;  // the DIB drawer is ready
    BitmapInfoHeader masterHeader;
    BitmapInfoHeader linkHeader;
    QPaintDevice* hwnd = nullptr;
    std::unique_ptr<QImage> masterDC;
    std::unique_ptr<QImage> linkDC;
    std::unique_ptr<QImage> composeDC;
    std::unique_ptr<QImage> audioDC;
    PixelBuffer masterSource;
    PixelBuffer masterPicture;
    PixelBuffer linkSource;
    PixelBuffer linkPicture;
    std::atomic<int32_t> masterId{0};
    std::atomic<int32_t> linkId{0};  // <= 0: no link user
    std::atomic<int32_t> hostId{0};
    uint32_t audioDrawn = 0;
    CanvasRect rect;
    std::atomic<uint32_t> audioTick{0};   // client: one more per analysed audio block
    int32_t videoHidden = 0;              // client
    int32_t soundOff = 0;                 // client
    int32_t audioBars[10] = {};           // client: 0..20
    CanvasRect toolRects[6];              // read by the client for hit tests
    const QImage* masterSeal = nullptr;   // client
    const QImage* linkSeal = nullptr;     // client
    const QImage* toolSprite = nullptr;   // client
    const QImage* toolSprite2 = nullptr;  // client
    const QImage* genderImage = nullptr;  // client
    const QImage* levelImage = nullptr;   // client
    std::u16string masterName;            // client
    std::u16string masterAlias;           // client
    bool hover = false;                   // client

  private:
    enum class Slot { Master, Link };

    STAGEVIEW_LOCAL bool writeFrame(Slot slot, const unsigned char* pixels, int length, int frameWidth,
                                    int frameHeight);
    STAGEVIEW_LOCAL void createContexts();
    STAGEVIEW_LOCAL void releaseContexts();
    STAGEVIEW_LOCAL void freeBuffers();
    void DrawAudio(QPainter* dc);
    void drawBottom(QPainter* dc);
    void drawSeal(QPainter* dc, const QImage* picture, const CanvasRect& r);
    void drawTool(QPainter* dc, int unused = 0);
    void UpdateSize();

    std::mutex lock_;
    std::unique_ptr<stageview::ScalerState> scaler_;
};

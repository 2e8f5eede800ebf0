// TCanvas: composing and painting the picture, the spectrum, the tool bar, the name bar and the seals.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <mutex>

#include "stageview/TCanvas.h"
#include "stageview/TCanvasFonts.h"

namespace {

constexpr int kGradientWidth = 2;
constexpr int kGradientHeight = 25;

bool Usable(const std::unique_ptr<QImage>& dc) { return dc != nullptr && !dc->isNull(); }

bool Usable(const QImage* picture) { return picture != nullptr && !picture->isNull(); }

QFont NameBarFont() {
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

namespace stageview {

// The name bar's face is a Windows font; map it to the CJK face installed here so the names render. Done once,
// from the first canvas's constructor on the window thread, before any frame write can draw text.
void AliasNameBarFace() {
    static std::once_flag aliased;
    std::call_once(aliased, [] {
        QFont::insertSubstitutions(QString::fromUtf8("微软雅黑"),
                                   {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    });
}

}  // namespace stageview

void TCanvas::DoPaint(QPainter* dc) {
    if (dc == nullptr) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (linkId.load() <= 0) {
        if (Usable(masterDC)) {
            dc->drawImage(QRect(0, 0, width, height), *masterDC, QRect(0, 0, pictureWidth, pictureHeight));
        }
    } else if (Usable(composeDC)) {
        QPainter compose(composeDC.get());
        compose.fillRect(0, 0, width, height, QColor::fromRgba(kComposeBackground));
        const int half = width / 2;
        // The middle half of the picture; taken from the picture's own width so that it stays centred when
        // the window is wider than the picture.
        const QRect strip(pictureWidth / 2 / 2, 0, pictureWidth / 2, pictureHeight);
        const bool linkShown = Usable(linkDC);
        if (masterDrawn && Usable(masterDC)) {
            compose.drawImage(QRect(0, 0, half, height), *masterDC, strip);
            if (linkShown) compose.drawImage(QRect(half, 0, half, height), *linkDC, strip);
        } else if (linkShown) {
            compose.drawImage(QRect(0, 0, half, height), *linkDC, strip);
        }
        drawTool(&compose);
        compose.end();
        dc->drawImage(QPoint(0, 0), *composeDC, QRect(0, 0, width, height));
    }
    DrawAudio(dc);
}

void TCanvas::DrawAudio(QPainter* dc) {
    const uint32_t tick = audioTick.load();
    if (tick == audioDrawn) return;
    audioDrawn = tick;
    int sum = 0;
    for (int value : audioBars) sum += value;
    if (sum <= 0) return;

    if (!Usable(audioDC)) {
        // Only a 2 x 25 strip of the gradient is ever copied, so that is all the context holds.
        audioDC = std::make_unique<QImage>(kGradientWidth, kGradientHeight, QImage::Format_RGB32);
        for (int y = 0; y < kGradientHeight; ++y) {
            const int green = 255 * y / kGradientHeight;
            const QRgb colour = qRgb(255 - green, green, 0);
            auto* line = reinterpret_cast<QRgb*>(audioDC->scanLine(y));
            for (int x = 0; x < kGradientWidth; ++x) line[x] = colour;
        }
    }

    const int master = masterId.load();
    const int link = linkId.load();
    const int host = hostId.load();
    int offset = rect.left;
    if (host == master) {
        offset = 3;
    } else if (link > 0 && host == link) {
        offset = rect.left + (rect.right - rect.left) / 2 - 5;
    }
    for (int i = 0; i < 10; ++i) {
        const int value = std::min(audioBars[i], kGradientHeight);
        if (value <= 0) continue;
        dc->drawImage(QPoint(rect.left + 2 + 3 * i + offset, rect.bottom - value), *audioDC,
                      QRect(0, kGradientHeight - value, kGradientWidth, value));
    }
}

void TCanvas::drawTool(QPainter* dc, int /*unused*/) {
    if (!hover) return;
    dc->fillRect(0, 0, width, 23, QColor::fromRgba(kToolBand));
    struct Icon {
        const QImage* sheet;
        int x;
        int y;
    };
    const Icon icons[6] = {
        {toolSprite, 0, 0},
        {toolSprite, videoHidden == 1 ? 48 : 32, 48},
        {toolSprite, soundOff == 1 ? 48 : 32, 64},
        {toolSprite, 48, 96},
        {toolSprite2, 48, 80},
        {toolSprite, 48, 80},
    };
    for (int i = 0; i < 6; ++i) {
        if (!Usable(icons[i].sheet)) continue;  // a missing sheet leaves its icons out
        const CanvasRect& r = toolRects[i];
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        dc->drawImage(QRect(r.left, r.top, w, h), *icons[i].sheet, QRect(icons[i].x, icons[i].y, w, h));
    }
}

void TCanvas::drawBottom(QPainter* dc) {
    if (!hover || !Usable(genderImage)) return;
    std::u16string text = masterName + u"(" + masterAlias + u")";
    if (text.size() > 255) {
        // never leave half of a surrogate pair at the end
        const bool splitsPair = text[254] >= 0xD800 && text[254] <= 0xDBFF;
        text.resize(splitsPair ? 254 : 255);
    }

    // The bar sits at the bottom of what is drawn on: the picture is never taller than 380 px even when the
    // window is, and it is stretched to the window afterwards.
    const int bottom = std::min(height, dc->device()->height());
    dc->fillRect(0, bottom - 30, width, 30, QColor::fromRgba(kNameBand));
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const bool wideLevel = Usable(levelImage) && levelImage->width() > 30;
    if (Usable(levelImage)) dc->drawImage(QRect(2, bottom - 25, wideLevel ? 46 : 26, 19), *levelImage);
    const int genderX = wideLevel ? 50 : 30;
    dc->drawImage(QRect(genderX, bottom - 23, 16, 16), *genderImage);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, false);

    // Text needs the application's font database; a canvas used without one (tools, benchmarks) skips it.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    dc->setFont(NameBarFont());
    dc->setPen(Qt::white);
    dc->drawText(QRect(genderX + 18, bottom - 23, 200, 18), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromStdU16String(text));
}

void TCanvas::drawSeal(QPainter* dc, const QImage* picture, const CanvasRect& r) {
    if (!Usable(picture)) return;
    const int x = linkId.load() <= 0 ? r.right - 55 : (r.left + r.right) / 2 + 10;
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->drawImage(QRect(x, r.bottom - 30, 45, 22), *picture);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

#pragma once
// A window-less paint manager holding one control tree, recording notifications, painting into an image, and
// setting the session DPI for the duration of a test.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "context/SessionContext.h"
#include "dui/UIlib.h"

struct ScopedDpi {
    explicit ScopedDpi(int dpi) : old(GetSessionContext()->dpi) { GetSessionContext()->dpi = dpi; }
    ~ScopedDpi() { GetSessionContext()->dpi = old; }
    int old;
};

class Harness : public dui::INotifyUI {
  public:
    Harness(dui::CControlUI* root, dui::Size client, int dpi = 96) : dpi_(dpi) {
        pm.SetDPI(dpi);
        pm.SetClientSize(client);
        pm.AttachDialog(root);
        pm.AddNotifier(this);
        pm.DoLayout();
    }
    ~Harness() override { pm.RemoveNotifier(this); }
    void Notify(dui::TNotifyUI& msg) override {
        seen.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : std::string()));
    }
    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& s : seen) n += s == entry;
        return n;
    }
    static dui::Point Centre(dui::CControlUI* c) {
        dui::Rect r = c->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Click(dui::Point pt) {
        pm.OnButtonDown(pt, false);
        pm.OnButtonUp(pt);
    }
    // The whole client area painted on a grey background.
    QImage Render(std::uint32_t background = 0xFF808080) {
        dui::Size size = pm.GetClientSize();
        QImage image(size.cx, size.cy, QImage::Format_ARGB32);
        image.fill(QColor::fromRgba(background));
        QPainter painter(&image);
        pm.Paint(painter, {0, 0, size.cx, size.cy});
        painter.end();
        return image;
    }

    ScopedDpi dpi_;
    dui::CPaintManagerUI pm;
    std::vector<std::string> seen;
};

// Saves a picture for a reviewer under the build's screenshots folder.
inline void SaveScreenshot(const QImage& image, const std::string& name) {
    QDir().mkpath(LH_SCREENSHOT_DIR);
    image.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
}

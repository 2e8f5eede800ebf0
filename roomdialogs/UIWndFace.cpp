/*
 * Builds the emoticon popup: its tiles, their painting and events, and the window that arranges
 * them. Each UIFaceItem paints one cached picture and reports a press or a first hover to the
 * window's Notify as "itemclick" or "itemmove", with the record's index in wParam; Notify turns
 * these into Pick and OnHover. ShowEmoticons keeps reusing the window held in the caller's slot
 * until it is closed, and OnWindowInit fills the groups and tabs from Records.
 */
#include "roomdialogs/UIWndFace.h"

#include <QImage>
#include <QPainter>
#include <map>

#include "config/ConfigFile.h"
#include "context/WorkingPaths.h"
#include "dui/UIRender.h"
#include "log/Log.h"
#include "ui/ControlMetrics.h"
#include "ui/UITabButton.h"

namespace {

constexpr int kItemSize = 40;
constexpr int kPanelWidth = 520;
constexpr int kPanelHeight = 280;

// Pictures are read once per process and shared by every panel.
const QImage& Picture(const std::string& file) {
    // Keyed by file path and never emptied; a file that fails to load is stored as a null image
    // and is not read again.
    static std::map<std::string, QImage> cache;
    auto it = cache.find(file);
    if (it == cache.end()) it = cache.emplace(file, QImage(QString::fromStdString(file))).first;
    return it->second;
}

}  // namespace

UIFaceItem::UIFaceItem(const chat::EmoticonRecord& record) : record_(record) {
    SetFixedWidth(kItemSize);
    SetFixedHeight(kItemSize);
    SetToolTip(record.text);
}

void UIFaceItem::DoEvent(dui::TEventUI& event) {
    switch (event.Type) {
        case dui::UIEVENT_BUTTONDOWN:
            // Pick and OnHover use this index as a position in Records(), so a record's index must
            // equal its position there.
            if (manager_) manager_->SendNotify(this, "itemclick", static_cast<dui::WPARAM>(record_.index));
            return;
        case dui::UIEVENT_MOUSEMOVE:
            // Only the first move after entering the tile repaints and notifies; MOUSELEAVE clears
            // hovered_, so the next entry notifies again.
            if (!hovered_) {
                hovered_ = true;
                Invalidate();
                if (manager_) {
                    manager_->SendNotify(this, "itemmove", static_cast<dui::WPARAM>(record_.index),
                                         static_cast<dui::LPARAM>(event.ptMouse.x));
                }
            }
            return;
        case dui::UIEVENT_MOUSELEAVE:
            hovered_ = false;
            Invalidate();
            return;
        default:
            break;
    }
    dui::CControlUI::DoEvent(event);
}

bool UIFaceItem::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    (void)rcPaint;
    dui::CRenderEngine::DrawColor(painter, rcItem_, 0xFFFFFFFF);
    dui::Rect frame{rcItem_.left + 1, rcItem_.top + 1, rcItem_.right - 1, rcItem_.bottom - 1};
    dui::CRenderEngine::DrawBorder(painter, frame, 1, hovered_ ? 0xFFF24B08 : 0xFFA5A5A5);
    const QImage& image = Picture(record_.imageFile);
    if (image.isNull()) return true;
    // Each side is capped at 38, scaled by Scale(100)/100 and shrunk by 2 to stay inside the
    // border; a 24-pixel side at Scale(100)=150 gives 24*150/100-2 = 34.
    int w = std::min(image.width(), 38) * Scale(100) / 100 - 2;
    int h = std::min(image.height(), 38) * Scale(100) / 100 - 2;
    QRect target((rcItem_.left + rcItem_.right - w) / 2, (rcItem_.top + rcItem_.bottom - h) / 2, w, h);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return true;
}

UIWndFace::UIWndFace() = default;

const std::vector<chat::EmoticonRecord>& UIWndFace::Records() {
    static const std::vector<chat::EmoticonRecord> records =
        chat::LoadEmoticons(GetWorkingPaths().programFolder + "/data/Emotions/emotions.conf");
    return records;
}

dui::CControlUI* UIWndFace::CreateControl(const std::string& className) {
    if (className == "tabbutton") return new UITabButton;
    return nullptr;
}

void UIWndFace::ShowEmoticons(std::unique_ptr<UIWndFace>& slot, dui::CRichEditUI* target, dui::Point anchor) {
    // A closed panel is replaced by a new one; an open panel is only given the new target and
    // moved.
    if (!slot || slot->IsClosed()) {
        slot = std::make_unique<UIWndFace>();
        slot->Create(0, "UIWndFace", dui::WS_POPUP, dui::WS_EX_TOOLWINDOW | dui::WS_EX_POPUPMENU);
    }
    slot->target_ = target;
    slot->anchor_ = anchor;
    int width = slot->PaintManager().Scale(kPanelWidth);
    int height = slot->PaintManager().Scale(kPanelHeight);
    // The top edge is anchor.y minus the scaled height, so the panel's bottom edge sits on the
    // anchor.
    slot->MoveWindow(anchor.x, anchor.y - height, width, height);
    std::uint32_t primary = ui::ThemePrimaryColour();
    if (dui::CControlUI* background = slot->PaintManager().FindControl("bglayout")) {
        // A theme colour of 0 means none, and the fixed colour is used instead.
        background->SetBkColor(primary ? primary : 0xFF5A66C3);
    }
    slot->ShowWindow(true, true);
}

void UIWndFace::OnWindowInit() {
    // built_ stops a second windowinit from adding the tabs and groups again.
    if (built_) return;
    built_ = true;
    preview1_ = m_pm.FindControl("giftanim1");
    preview2_ = m_pm.FindControl("giftanim2");
    leftFace_ = m_pm.FindControl("left_face");
    rightFace_ = m_pm.FindControl("right_face");
    grid_ = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("faceilist"));
    tabs_ = dynamic_cast<UITabButton*>(m_pm.FindControl("tabbutton"));
    // Records whose group is outside 0 to kEmoticonGroups-1 are dropped; each group keeps the
    // records in file order.
    groups_.assign(chat::kEmoticonGroups, {});
    for (const chat::EmoticonRecord& record : Records()) {
        if (record.group >= 0 && record.group < chat::kEmoticonGroups) groups_[record.group].push_back(record);
    }
    ShowGroup(0);
    if (tabs_) {
        const auto& captions = chat::EmoticonGroupCaptions();
        for (int g = 0; g < chat::kEmoticonGroups; ++g) {
            int width = dui::CRenderEngine::MeasureTextWidth(captions[g], "微软雅黑", 14);
            // Each tab is named by its group number, which the tabchange branch of Notify parses
            // back with atoi.
            tabs_->AddTab(std::to_string(g), captions[g], width, false);
        }
        tabs_->SelectFirst();
    }
}

void UIWndFace::ShowGroup(int group) {
    if (preview1_) preview1_->SetVisible(false);
    if (preview2_) preview2_->SetVisible(false);
    if (leftFace_) leftFace_->SetVisible(false);
    if (rightFace_) rightFace_->SetVisible(false);
    group_ = group;
    if (!grid_) return;
    grid_->RemoveAll();
    // The grid is cleared before this check, so an out-of-range group leaves it empty.
    if (group < 0 || group >= static_cast<int>(groups_.size())) return;
    for (const chat::EmoticonRecord& record : groups_[group]) grid_->Add(new UIFaceItem(record));
}

void UIWndFace::OnHover(int recordIndex, int pointerX) {
    const auto& records = Records();
    if (recordIndex < 0 || recordIndex >= static_cast<int>(records.size())) return;
    const QImage& image = Picture(records[recordIndex].imageFile);
    // The padding string is h,w,h,w for an 80-pixel preview; a 50 by 30 picture gives w=15 and
    // h=25, and a null image (width 0) gives w=40, so h becomes 39.
    int w = (80 - image.width()) / 2;
    int h = (80 - image.height()) / 2;
    if (w >= 40 || h >= 40) h = 39;
    std::string padding =
        std::to_string(h) + "," + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(w);
    for (dui::CControlUI* preview : {preview1_, preview2_}) {
        if (!preview) continue;
        preview->SetAttribute("padding", padding);
        preview->SetBkImage(records[recordIndex].imageFile);
        preview->SetVisible(true);
    }
    // Half the root's width; with no root it is 0, so every pointer shows leftFace_.
    int middle = (m_pm.GetRoot() ? m_pm.GetRoot()->GetPos().Width() : 0) / 2;
    // The preview shows on the side away from the pointer.
    if (rightFace_) rightFace_->SetVisible(pointerX < middle);
    if (leftFace_) leftFace_->SetVisible(pointerX >= middle);
}

void UIWndFace::Pick(int recordIndex) {
    const auto& records = Records();
    if (recordIndex < 0 || recordIndex >= static_cast<int>(records.size())) return;
    const chat::EmoticonRecord& record = records[recordIndex];
    // With no target a pick only closes the panel.
    if (target_) {
        // When the picture cannot be inserted, the emoticon's text is typed instead and "0" is
        // written under "isregedit".
        if (!target_->InsertPicture(record.imageFile, record.text)) {
            target_->ReplaceSel(record.text);
            WriteConfigString("isregedit", "0", "default");
        }
        target_->SetFocus();
    }
    Close(0);
}

void UIWndFace::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == "windowinit") {
        OnWindowInit();
    } else if (msg.sType == "tabchange") {
        // A missing sender shows group 0.
        ShowGroup(std::atoi(msg.pSender ? msg.pSender->GetName().c_str() : "0"));
        if (tabs_ && msg.pSender) tabs_->SelectTab(msg.pSender->GetName());
    } else if (msg.sType == "itemmove") {
        OnHover(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    } else if (msg.sType == "itemclick") {
        Pick(static_cast<int>(msg.wParam));
        // Pick has closed the window, so the base Notify is skipped.
        return;
    }
    dui::WindowImplBase::Notify(msg);
}

dui::LRESULT UIWndFace::ResponseDefaultKeyEvent(dui::WPARAM key) {
    if (key == dui::VK_ESCAPE) {
        Close(0);
        // Escape closes with 0, the same result as a pick; 1 marks the key handled.
        return 1;
    }
    return dui::WindowImplBase::ResponseDefaultKeyEvent(key);
}

/*
 * Builds and runs the program's popup menus from a menu document held in the session. GetMenuItems
 * turns one named section of that document into MenuItems with ids taken from a shared counter.
 * ShowPopupMenu closes any open menu, creates a CMenuWnd above the requested point, adds one
 * CMenuElementUI row per item, fits and shows the window, and keeps it in a single static slot. A
 * click on a row packs the row's name, the menu's user data and the row's text into a fixed-size
 * UTF-16 MenuCommandPacket, posts it to the owner with WM_MENU_COMMAND and closes the menu. When
 * the window gets its final message, the slot lets go of it and it is deleted on a later turn of
 * the event loop.
 */
#include "ui/MenuStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>

#include "config/ServerProfile.h"
#include "context/Messages.h"
#include "log/Log.h"
#include "platform/text.h"
#include "ui/UiResources.h"

namespace {

// Shared by every GetMenuItems call, so reading the same section twice gives new ids each time.
std::atomic<std::int32_t> g_nextItemId{1};

// Row heights at 96 DPI. The rows' fixed heights and PopupMenuTop both use them, so the menu's
// estimated top matches the rows it gets.
constexpr int kItemHeight = 30;
constexpr int kSeparatorHeight = 10;
constexpr char kCheckIcon[] = "common/menu_check.png";

// One row of a popup menu.
class CMenuElementUI : public dui::CButtonUI {
  public:
    explicit CMenuElementUI(bool separator) : separator_(separator) {
        SetFixedHeight(separator ? kSeparatorHeight : kItemHeight);
        // The 28-pixel left padding keeps the text clear of the check icon, which is drawn 10
        // scaled pixels from the row's left edge.
        textPadding_ = {28, 0, 12, 0};
        textStyle_ = dui::DT_SINGLELINE | dui::DT_VCENTER | dui::DT_LEFT;
        // Separators take no mouse input, so they never turn hot and are never clicked.
        if (separator) SetMouseEnabled(false);
    }
    std::string GetClass() const override { return "MenuElementUI"; }
    bool IsSeparator() const { return separator_; }
    bool IsChecked() const { return checked_; }
    void SetChecked(bool on) { checked_ = on; }
    void SetIcon(const std::string& icon) { icon_ = icon; }
    void SetIconSize(dui::Size size) { iconSize_ = size; }
    void PaintBkColor(QPainter& painter) override {
        // Enabled rows that are hot or focused fill with the hot colour instead of the button's
        // normal background.
        if (!separator_ && (hot_ || focused_) && IsEnabled()) {
            dui::CRenderEngine::DrawColor(painter, rcItem_, hotColor_);
            return;
        }
        dui::CButtonUI::PaintBkColor(painter);
    }
    void PaintStatusImage(QPainter& painter) override {
        if (separator_) {
            // A one-pixel line across the middle of the row, inset 8 scaled pixels on each side: a
            // 10-pixel separator at top 40 draws at y 45.
            int y = (rcItem_.top + rcItem_.bottom) / 2;
            dui::CRenderEngine::DrawColor(painter, {rcItem_.left + Scale(8), y, rcItem_.right - Scale(8), y + 1},
                                          0xFFDDDDDD);
            return;
        }
        if (checked_ && !icon_.empty()) {
            dui::Size s{Scale(iconSize_.cx), Scale(iconSize_.cy)};
            int top = (rcItem_.Height() - s.cy) / 2;
            char image[256];
            // snprintf cuts the image string to the 256-byte buffer when the icon path is very
            // long.
            std::snprintf(image, sizeof image, "file='%s' dest='%d,%d,%d,%d'", icon_.c_str(), Scale(10), top,
                          Scale(10) + s.cx, top + s.cy);
            DrawImage(painter, image);
        }
    }
    void PaintText(QPainter& painter) override {
        if (!separator_) PaintTextIn(painter, IsEnabled() ? 0xFF222222 : 0xFFAAAAAA);
    }
    void SetHotColour(std::uint32_t colour) { hotColor_ = colour; }

  private:
    bool separator_;
    bool checked_ = false;
    std::string icon_;
    dui::Size iconSize_{9, 9};
    std::uint32_t hotColor_ = 0xFFE8F2FA;
};

class CMenuWnd : public dui::WindowImplBase {
  public:
    CMenuWnd(platform::WindowHandle owner, std::string userData) : owner_(owner), userData_(std::move(userData)) {}
    std::string GetWindowClassName() const override { return "MenuWnd"; }
    std::string GetSkinFile() override { return "menu.xml"; }
    // Rows go into the "menu_list" container when menu.xml has one, otherwise into the root if the
    // root is a container. With neither, Add drops the item without creating a row.
    dui::CContainerUI* GetMenuUI() {
        if (auto* list = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("menu_list"))) return list;
        return dynamic_cast<dui::CContainerUI*>(m_pm.GetRoot());
    }
    void Add(const MenuItem& item, const std::string& hotColour) {
        dui::CContainerUI* list = GetMenuUI();
        if (!list) return;
        auto* element = new CMenuElementUI(item.IsSeparator());
        // Separators get no name, text, id or user data.
        if (!item.IsSeparator()) {
            element->SetUserData(userData_);
            element->SetName(item.name);
            element->SetText(item.text);
            element->SetTag(static_cast<std::uintptr_t>(item.id));
            element->SetEnabled(item.enabled);
            element->SetAttribute("width", "150");
            element->SetAttribute("font", "160");
            // An empty or unparsable hot colour leaves the row's default hot colour.
            if (!hotColour.empty()) {
                std::uint32_t colour = 0;
                if (dui::ParseColor(hotColour, &colour)) element->SetHotColour(colour);
            }
            if (item.checked) {
                element->SetChecked(true);
                element->SetIcon(kCheckIcon);
                element->SetIconSize({9, 9});
            }
        }
        list->Add(element);
    }
    // Fits the window to its rows.
    void ResizeMenu(int x, int top) {
        dui::CContainerUI* list = GetMenuUI();
        int height = 0, width = m_pm.Scale(150);
        // The height is the sum of the rows' fixed heights plus the list inset: three items and
        // one separator with no inset give 3*30+10 = 100.
        for (int i = 0; list && i < list->GetCount(); ++i) height += list->GetItemAt(i)->GetFixedHeight();
        dui::Rect inset = list ? list->GetInset() : dui::Rect();
        width += inset.left + inset.right;
        height += inset.top + inset.bottom;
        // Opened at the pointer near the screen's right edge (the tray's corner), the menu opens to the left
        // of it, and never above the screen's top, so every item stays reachable.
        if (QScreen* screen = QGuiApplication::screenAt(QPoint(x, top + height - 1))) {
            QRect area = screen->geometry();
            // For example, at x 1850 with width 150 on a screen whose right edge is 1919, 2000 >
            // 1920, so x becomes 1700; the max keeps x from going past the screen's left edge.
            if (x + width > area.right() + 1) x = std::max(area.left(), x - width);
            top = std::max(top, area.top());
        }
        MoveWindow(x, top, width, height);
    }
    void Notify(dui::TNotifyUI& msg) override {
        if (msg.sType != dui::DUI_MSGTYPE_CLICK) return;
        // Only menu rows that are not separators answer a click; any other sender posts nothing.
        auto* element = dynamic_cast<CMenuElementUI*>(msg.pSender);
        if (!element || element->IsSeparator()) return;
        auto packet =
            std::make_shared<MenuCommandPacket>(element->GetName(), element->GetUserData(), element->GetText());
        // The packet's address travels as wParam, and the shared_ptr is moved into the post, so
        // this window keeps no reference to the packet.
        auto wParam = reinterpret_cast<platform::WPARAM>(packet.get());
        platform::PostMessageOwned(owner_, WM_MENU_COMMAND, wParam, 0, std::move(packet));
        // The menu closes only after the command is posted.
        Close(0);
    }
    void OnFinalMessage(platform::WindowHandle) override;
    // Keys of an open menu: Esc closes it, Up and Down walk the enabled items (round), Return and Space choose
    // the focused one (the item's own key handling), a letter or digit chooses the item marked "&letter".
    dui::LRESULT HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) override {
        // Non-key messages go to the base class. Key messages are marked handled only when one of
        // the cases below matches, and return 0 either way.
        handled = false;
        if (msg != dui::WM_KEYDOWN) return dui::WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
        int vk = static_cast<int>(wParam);
        if (vk == dui::VK_ESCAPE) {
            handled = true;
            Close(0);
        } else if (vk == dui::VK_UP || vk == dui::VK_DOWN) {
            handled = true;
            FocusNext(vk == dui::VK_DOWN);
        } else if (CMenuElementUI* item = ItemForAccelerator(vk)) {
            handled = true;
            item->Activate();
        }
        return 0;
    }

  private:
    // The rows the keyboard can reach: enabled, visible rows that are not separators, in list
    // order.
    std::vector<CMenuElementUI*> Choosable() {
        std::vector<CMenuElementUI*> items;
        dui::CContainerUI* list = GetMenuUI();
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* item = dynamic_cast<CMenuElementUI*>(list->GetItemAt(i));
            if (item && !item->IsSeparator() && item->IsEnabled() && item->IsVisible()) items.push_back(item);
        }
        return items;
    }
    void FocusNext(bool down) {
        std::vector<CMenuElementUI*> items = Choosable();
        if (items.empty()) return;
        int n = static_cast<int>(items.size());
        auto it = std::find(items.begin(), items.end(), m_pm.GetFocus());
        int at = it == items.end() ? -1 : static_cast<int>(it - items.begin());
        // With 4 items, Down from index 3 gives (3+1)%4 = 0 and Up from index 0 gives (0+3)%4 = 3.
        // When no item has focus, Down starts at the first item and Up at the last.
        int next = at < 0 ? (down ? 0 : n - 1) : (at + (down ? 1 : n - 1)) % n;
        m_pm.SetFocus(items[next]);
    }
    CMenuElementUI* ItemForAccelerator(int vk) {
        // Only the key codes A–Z and 0–9 are looked up, and they are compared directly with the
        // marked character after it is upper-cased.
        bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
        if (!letter) return nullptr;
        for (CMenuElementUI* item : Choosable()) {
            const std::string& text = item->GetText();
            std::size_t amp = text.find('&');
            // "&&" stands for a literal ampersand and is skipped. In "Save && &Quit" the marker is
            // the & before Q, so Q chooses that row; an & at the end of the text marks nothing.
            while (amp != std::string::npos && amp + 1 < text.size() && text[amp + 1] == '&')
                amp = text.find('&', amp + 2);
            if (amp == std::string::npos || amp + 1 >= text.size()) continue;
            char key = text[amp + 1];
            if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
            // When several rows are marked with the same key, the first one in list order wins.
            if (key == vk) return item;
        }
        return nullptr;
    }

    platform::WindowHandle owner_;
    std::string userData_;
};

// Holds the one open menu: ShowPopupMenu fills the slot, and CloseOpenPopupMenu or OnFinalMessage
// empty it.
std::unique_ptr<CMenuWnd>& OpenMenu() {
    static std::unique_ptr<CMenuWnd> menu;
    return menu;
}

void CMenuWnd::OnFinalMessage(platform::WindowHandle) {
    // Closed by a choice or by a click elsewhere: the slot frees it once this event is done.
    if (OpenMenu().get() == this) {
        CMenuWnd* self = OpenMenu().release();
        // Deletion is queued to the event loop because this call runs inside the window's own
        // message handling.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] { delete self; }, Qt::QueuedConnection);
    }
}

}  // namespace

MenuCommandPacket::MenuCommandPacket(const std::string& name, const std::string& userData, const std::string& text) {
    // The buffer is split into three fixed regions, and each field gets its region less one unit
    // for the terminating 0.
    Put(kNameOffset, kUserDataOffset - kNameOffset, name);
    Put(kUserDataOffset, kTextOffset - kUserDataOffset, userData);
    Put(kTextOffset, kUnits - kTextOffset, text);
}

void MenuCommandPacket::Put(int offset, int units, const std::string& value) {
    // Truncation counts UTF-16 units, so a region of n units holds at most n-1 units of text
    // followed by a 0.
    std::u16string text = platform::Utf16Truncate(platform::Utf8ToUtf16(value), static_cast<std::size_t>(units - 1));
    for (std::size_t i = 0; i < text.size(); ++i) data[offset + i] = text[i];
    data[offset + text.size()] = 0;
}

std::u16string MenuCommandPacket::Field(int offset) const {
    std::u16string text;
    // Reads up to the first 0 or up to the end of the buffer, whichever comes first.
    for (int i = offset; i < kUnits && data[i]; ++i) text += data[i];
    return text;
}

std::string MenuCommandPacket::NameUtf8() const { return platform::Utf16ToUtf8(Name()); }
std::string MenuCommandPacket::UserDataUtf8() const { return platform::Utf16ToUtf8(UserData()); }
std::string MenuCommandPacket::TextUtf8() const { return platform::Utf16ToUtf8(Text()); }

bool LoadMenuDocument(SessionContext* context) {
    if (!ParseXmlDocument(lh::embedded::uiresources::Find(kMenuResource), &context->menuDocument)) {
        LogPrint("LoadMenuDocument the menu document does not parse");
        return false;
    }
    return true;
}

std::vector<MenuItem> GetMenuItems(const std::string& section) {
    std::vector<MenuItem> items;
    const XmlElement& root = GetSessionContext()->menuDocument;
    // Only the first child whose tag equals section is read. Each of its children that has
    // attributes becomes one item, named by its first attribute's name and labelled by that
    // attribute's value; children with no attributes are skipped.
    for (const XmlElement& child : root.children) {
        if (child.name != section) continue;
        for (const XmlElement& element : child.children) {
            if (element.attributes.empty()) continue;
            MenuItem item;
            item.id = g_nextItemId++;
            item.name = element.attributes.front().first;
            item.text = platform::Utf16ToUtf8(element.attributes.front().second);
            items.push_back(item);
        }
        break;
    }
    return items;
}

// For 4 rows and 1 separator at 144 DPI: 4*30*144/96 = 180 and 10*144/96 = 15, so the menu's top
// is y - 195 and the menu opens upward from y.
int PopupMenuTop(const std::vector<MenuItem>& items, int y, int dpi) {
    int separators = 0, rows = 0;
    for (const MenuItem& item : items) (item.IsSeparator() ? separators : rows)++;
    // The sums are done in long long so rows*height*dpi cannot overflow int.
    long long height = static_cast<long long>(rows) * kItemHeight * dpi / 96 +
                       static_cast<long long>(separators) * kSeparatorHeight * dpi / 96;
    return y - static_cast<int>(height);
}

void CloseOpenPopupMenu() {
    std::unique_ptr<CMenuWnd>& menu = OpenMenu();
    if (!menu) return;
    // The slot is emptied before Close runs, so OnFinalMessage finds a different pointer there,
    // and the menu is freed when old goes out of scope.
    std::unique_ptr<CMenuWnd> old = std::move(menu);
    old->Close(0);
}

dui::WindowImplBase* GetOpenPopupMenu() { return OpenMenu().get(); }

void ShowPopupMenu(dui::CPaintManagerUI* ownerPm, const std::string& userData, const std::vector<MenuItem>& items,
                   int x, int y) {
    CloseOpenPopupMenu();
    dui::WindowImplBase* owner = dui::WindowImplBase::FromPaintManager(ownerPm);
    int dpi = GetSessionContext()->dpi;
    int top = PopupMenuTop(items, y, dpi);
    // A menu whose owner paint manager has no window posts its commands to handle 0.
    auto menu = std::make_unique<CMenuWnd>(owner ? owner->GetHWND() : 0, userData);
    // Created 150 by 10; ResizeMenu sets the real size once the rows exist.
    menu->Create(0, "", dui::WS_POPUP, dui::WS_EX_POPUPMENU | dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST, x, top, 150,
                 10);
    // The DPI is set before any rows are added.
    if (dpi != 96) menu->PaintManager().SetDPI(dpi);
    std::string hot = platform::Utf16ToUtf8(GetSessionContext()->CurrentTheme().list);
    for (const MenuItem& item : items) menu->Add(item, hot);
    menu->ResizeMenu(x, top);
    menu->ShowWindow(true);
    OpenMenu() = std::move(menu);
}

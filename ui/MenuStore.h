#pragma once
// Popup menus: item lists from the compiled-in menu document, one popup open at a time, opening upwards from
// the point given. A choice posts WM_MENU_COMMAND to the owner window with a MenuCommandPacket in wParam; the
// packet belongs to the message bus (freed after the owner's handler, or when the owner is gone).

#include <cstdint>
#include <string>
#include <vector>

#include "context/SessionContext.h"
#include "dui/UIlib.h"

struct MenuItem {
    std::int32_t id = 0;  // running number of the store, from 1
    std::string name;
    std::string text;  // "-" for a separator
    bool checked = false;
    bool enabled = false;
    bool IsSeparator() const { return text == "-"; }
};

// The three texts of a menu choice as UTF-16 strings at fixed character offsets.
struct MenuCommandPacket {
    static constexpr int kNameOffset = 0;
    static constexpr int kUserDataOffset = 256;
    static constexpr int kTextOffset = 1280;
    static constexpr int kUnits = 1536;
    char16_t data[kUnits] = {};

    MenuCommandPacket(const std::string& name, const std::string& userData, const std::string& text);
    std::u16string Name() const { return Field(kNameOffset); }
    std::u16string UserData() const { return Field(kUserDataOffset); }
    std::u16string Text() const { return Field(kTextOffset); }
    std::string NameUtf8() const;
    std::string UserDataUtf8() const;
    std::string TextUtf8() const;

  private:
    std::u16string Field(int offset) const;
    void Put(int offset, int units, const std::string& value);
};

// Parses the compiled-in menu document into the context's menuDocument; false when it does not parse.
bool LoadMenuDocument(SessionContext* context);
// Items of the first section with exactly that name, in document order; empty for an unknown section.
std::vector<MenuItem> GetMenuItems(const std::string& section);
// Top of a popup opened upwards from y: y - (items * 30 + separators * 10) * dpi / 96.
int PopupMenuTop(const std::vector<MenuItem>& items, int y, int dpi);
// Shows the popup at (x, top) for the window of ownerPm; closes the one still open first.
void ShowPopupMenu(dui::CPaintManagerUI* ownerPm, const std::string& userData, const std::vector<MenuItem>& items,
                   int x, int y);
// The popup currently open, nullptr when none.
dui::WindowImplBase* GetOpenPopupMenu();
void CloseOpenPopupMenu();

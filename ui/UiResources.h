#pragma once
// Documents compiled into the program for the window layer: the layout sections, the stand-alone message
// window and the popup menu definitions.

#include <string_view>

namespace lh::embedded::uiresources {
std::string_view Find(std::string_view baseName);
}  // namespace lh::embedded::uiresources

inline constexpr char kLayoutSectionsResource[] = "layout_sections.xml";  // "UI" 142
inline constexpr char kMessageWindowResource[] = "message_window.xml";    // "UI" 143
inline constexpr char kMenuResource[] = "menu.xml";                       // "INI" 133

#pragma once
// The program's own controls by class name. Windows map their layout tags to class names; the layer that
// implements a class registers a factory for it. Until then a toolkit control with the closest behaviour
// stands in, so layouts that use the tag still build and lay out.

#include <functional>
#include <string>

#include "dui/UIlib.h"

struct ControlContext {
    dui::CPaintManagerUI* manager = nullptr;  // the window's paint manager
    platform::WindowHandle host = 0;          // the window the control belongs to (browser controls bind to it)
};

using ControlFactory = std::function<dui::CControlUI*(const ControlContext&)>;

void RegisterControlFactory(const std::string& className, ControlFactory factory);
bool HasControlFactory(const std::string& className);
// The registered control, or the stand-in; nullptr for a class nobody knows.
dui::CControlUI* CreateProgramControl(const std::string& className, const ControlContext& context);

// A layout tag (any case) to a class name through a table of {tag, class} pairs; empty when not listed.
struct ControlTag {
    const char* tag;
    const char* className;
};
std::string ClassForTag(const ControlTag* table, std::size_t count, const std::string& tag);

// Tag tables of the window bases.
extern const ControlTag kDialogControlTags[7];
extern const ControlTag kSkinControlTags[10];

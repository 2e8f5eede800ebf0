#pragma once
// Builds a control tree from an XML layout: a <Window> element (size, caption, sizebox, mininfo) with <Font>,
// <Default> and <Image> elements and one root control, or a bare control element. Tags the toolkit knows are
// created here; others go to the window's CreateControl callback; a tag nobody knows is traced and skipped
// with its children. Attributes are applied in document order after the class defaults of the window.

#include <string>
#include <utility>
#include <vector>

#include "dui/UIDefs.h"

namespace dui {

class CControlUI;
class CPaintManagerUI;

// One element of a parsed layout.
struct TLayoutNode {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<TLayoutNode> children;
};

class CDialogBuilder {
  public:
    // xml is XML text when it starts with "<", otherwise a layout file name (in the window's skin folder, then
    // the resource folder). The new tree is added to parent when given. nullptr when nothing could be built.
    CControlUI* Create(const std::string& xml, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                       CControlUI* parent = nullptr);
    // Builds already parsed elements (one control per node).
    CControlUI* BuildNode(const TLayoutNode& node, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                          CControlUI* parent);

    // The toolkit's own control for a tag (any case), nullptr when the tag is not one of them.
    static CControlUI* CreateBuiltinControl(const std::string& tag);
    // Parses XML text into nodes (attributes in document order, UTF-8). false on malformed or too deep XML.
    static bool ParseXml(const std::string& text, TLayoutNode* root, std::string* error = nullptr);
    static std::string ReadLayoutFile(const std::string& file, CPaintManagerUI* manager);
};

}  // namespace dui

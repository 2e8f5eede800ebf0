/*
 * Keeps the compiled-in layout sections as plain trees and builds them into live controls on
 * request. Load parses the document, copies each section's elements into LayoutNode trees with
 * attribute values converted to UTF-8, and replaces the earlier sections only after a successful
 * parse. BuildSection looks a section up by name and creates one control per node, sets its
 * attributes in document order and adds it to the container. Program controls go through the
 * control factory.
 */
#include "ui/LayoutSectionStore.h"

#include "config/ServerProfile.h"
#include "context/XmlTree.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "ui/ControlFactory.h"

namespace {

// Copies the element and all its descendants recursively, keeping attribute and child order; only
// the values are converted from UTF-16.
LayoutNode ToNode(const XmlElement& element) {
    LayoutNode node;
    node.tag = element.name;
    for (const auto& [name, value] : element.attributes)
        node.attributes.emplace_back(name, platform::Utf16ToUtf8(value));
    for (const XmlElement& child : element.children) node.children.push_back(ToNode(child));
    return node;
}

bool IsLayoutTag(const std::string& tag) {
    return tag == "VerticalLayout" || tag == "HorizontalLayout" || tag == "TileLayout";
}

dui::CControlUI* CreateSectionControl(const std::string& tag, dui::CPaintManagerUI* manager) {
    if (tag == "Progress") return new dui::CProgressUI;
    if (tag == "VerticalLayout") return new dui::CVerticalLayoutUI;
    if (tag == "HorizontalLayout") return new dui::CHorizontalLayoutUI;
    if (tag == "TileLayout") return new dui::CTileLayoutUI;
    if (tag == "GifAnim") return new dui::CGifAnimUI;
    if (tag == "Label") return new dui::CLabelUI;
    if (tag == "Button") return new dui::CButtonUI;
    if (tag == "Buttonmy") return CreateProgramControl("UIMYButton", {manager, 0});
    if (tag == "Control") return new dui::CControlUI;
    if (tag == "Edit") return new dui::CEditUI;
    if (tag == "Combo") return new dui::CComboUI;
    if (tag == "RichEdit") return new dui::CRichEditUI;
    if (tag == "Option") return new dui::COptionUI;
    if (tag == "Cef") return CreateProgramControl("CCefBrowserUI", {manager, 0});
    return nullptr;
}

void BuildNodes(dui::CContainerUI* container, const std::vector<LayoutNode>& nodes) {
    for (const LayoutNode& node : nodes) {
        dui::CControlUI* control = CreateSectionControl(node.tag, container->GetManager());
        if (!control) {
            platform::TraceFormat("LayoutSectionStore::BuildSection unknown tag %s skipped", node.tag.c_str());
            continue;
        }
        for (const auto& [name, value] : node.attributes) control->SetAttribute(name, value);
        // Only the three layout tags get their children built, so children of any other tag are
        // dropped. The control joins its container only after its own subtree is complete.
        if (IsLayoutTag(node.tag)) BuildNodes(static_cast<dui::CContainerUI*>(control), node.children);
        container->Add(control);
    }
}

}  // namespace

bool LayoutSectionStore::Load(std::string_view xmlText) {
    XmlElement root;
    if (!ParseXmlDocument(xmlText, &root) || root.name != "Window") {
        platform::Trace("LayoutSectionStore::Load the layout sections are not a Window document");
        return false;
    }
    // Cleared only after a successful parse, so a failed Load keeps the previous sections.
    sections_.clear();
    for (const XmlElement& section : root.children) {
        std::vector<LayoutNode> nodes;
        for (const XmlElement& child : section.children) nodes.push_back(ToNode(child));
        // Sections with the same name are all stored, but Find returns only the first.
        sections_.emplace_back(section.name, std::move(nodes));
    }
    return true;
}

const std::vector<LayoutNode>* LayoutSectionStore::Find(const std::string& name) const {
    for (const auto& [sectionName, nodes] : sections_)
        if (sectionName == name) return &nodes;
    return nullptr;
}

bool LayoutSectionStore::HasSection(const std::string& name) const { return Find(name) != nullptr; }

bool LayoutSectionStore::BuildSection(dui::CContainerUI* container, const std::string& name) const {
    const std::vector<LayoutNode>* nodes = Find(name);
    if (!nodes) return false;
    // A null container still reports whether the section exists and builds nothing.
    if (container) BuildNodes(container, *nodes);
    return true;
}

LayoutSectionStore& GetLayoutSectionStore() {
    static LayoutSectionStore store;
    return store;
}

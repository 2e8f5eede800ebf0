/*
 * Turns layout XML into control trees in two passes: ParseXml reads the text with QXmlStreamReader
 * into a TLayoutNode tree, then BuildNode walks that tree and creates controls. Create accepts
 * either inline XML or a file name, which ReadLayoutFile resolves and reads. A <Window> root first
 * configures the paint manager from its attributes and its font and default children, and only its
 * first control child is built. Class defaults registered by <Default> elements are applied to
 * each control before its own attributes, so element attributes override them.
 */
#include "dui/CDialogBuilder.h"

#include <QFile>
#include <QXmlStreamReader>
#include <cctype>

#include "dui/CContainerUI.h"
#include "dui/CEditUI.h"
#include "dui/CLabelUI.h"
#include "dui/CListUI.h"
#include "dui/CPaintManagerUI.h"
#include "dui/CProgressUI.h"
#include "platform/trace.h"

namespace dui {

namespace {

// A document nested deeper than this fails as a whole instead of being cut off.
constexpr int kMaxDepth = 64;

std::string Lower(std::string s) {
    // Byte-wise ASCII lowering; the unsigned char cast keeps std::tolower defined for UTF-8 bytes
    // above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Case-sensitive, unlike tag matching; with duplicate names the first one wins.
const std::string* Find(const TLayoutNode& node, const char* name) {
    for (const auto& [key, value] : node.attributes)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace

CControlUI* CDialogBuilder::CreateBuiltinControl(const std::string& tag) {
    // Tags match in any case through Lower; the caller owns the new control.
    std::string t = Lower(tag);
    if (t == "control") return new CControlUI;
    if (t == "container") return new CContainerUI;
    if (t == "verticallayout") return new CVerticalLayoutUI;
    if (t == "horizontallayout") return new CHorizontalLayoutUI;
    if (t == "tilelayout") return new CTileLayoutUI;
    if (t == "tablayout") return new CTabLayoutUI;
    if (t == "label") return new CLabelUI;
    if (t == "text") return new CTextUI;
    if (t == "button") return new CButtonUI;
    if (t == "option") return new COptionUI;
    if (t == "checkbox") return new CCheckBoxUI;
    if (t == "edit") return new CEditUI;
    if (t == "richedit") return new CRichEditUI;
    if (t == "combo") return new CComboUI;
    if (t == "list") return new CListUI;
    if (t == "listlabelelement") return new CListLabelElementUI;
    if (t == "listcontainerelement") return new CListContainerElementUI;
    if (t == "progress") return new CProgressUI;
    if (t == "gifanim") return new CGifAnimUI;
    return nullptr;
}

// root is reset first. The stack holds pointers to the open elements; they stay valid because an
// element's children vector grows only while that element is on top, after every deeper element
// has been popped.
bool CDialogBuilder::ParseXml(const std::string& text, TLayoutNode* root, std::string* error) {
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    std::vector<TLayoutNode*> stack;
    *root = TLayoutNode{};
    bool haveRoot = false;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Checked before the push, so at most 64 elements are ever open.
            if (static_cast<int>(stack.size()) >= kMaxDepth) {
                if (error) *error = "layout nested too deeply";
                return false;
            }
            TLayoutNode* node;
            if (stack.empty()) {
                // Reading stops at a second top-level element; only the first root is kept.
                if (haveRoot) break;
                haveRoot = true;
                node = root;
            } else {
                stack.back()->children.emplace_back();
                node = &stack.back()->children.back();
            }
            node->tag = reader.name().toString().toStdString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes.emplace_back(a.name().toString().toStdString(), a.value().toString().toStdString());
            stack.push_back(node);
        } else if (token == QXmlStreamReader::EndElement) {
            // The guard covers an end tag that arrives with nothing open.
            if (!stack.empty()) stack.pop_back();
        }
    }
    if (reader.hasError() || !haveRoot) {
        // Qt's message with a line number for malformed XML, or "no element" when the text held no
        // element at all.
        if (error)
            *error = haveRoot ? reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber())
                              : "no element";
        return false;
    }
    return true;
}

std::string CDialogBuilder::ReadLayoutFile(const std::string& file, CPaintManagerUI* manager) {
    std::vector<std::string> candidates;
    // A path with a leading '/' is tried as given; a relative name tries the skin folder first,
    // then the name resolved alone. The first file that opens wins; when none opens the last
    // candidate is traced and an empty string returned, which Create treats as nothing built.
    if (!file.empty() && file[0] == '/') {
        candidates.push_back(file);
    } else {
        if (manager && !manager->GetSkinFolder().empty())
            candidates.push_back(CPaintManagerUI::ResolvePath(manager->GetSkinFolder() + file));
        candidates.push_back(CPaintManagerUI::ResolvePath(file));
    }
    for (const std::string& path : candidates) {
        QFile f(QString::fromStdString(path));
        if (f.open(QIODevice::ReadOnly)) return f.readAll().toStdString();
    }
    platform::TraceFormat("CDialogBuilder::Create cannot read layout %s", candidates.back().c_str());
    return {};
}

CControlUI* CDialogBuilder::Create(const std::string& xml, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
    // Inline XML is recognised only by a leading '<'; leading whitespace makes the text be taken
    // as a file name.
    std::string text = (!xml.empty() && xml[0] == '<') ? xml : ReadLayoutFile(xml, manager);
    if (text.empty()) return nullptr;
    TLayoutNode root;
    std::string error;
    if (!ParseXml(text, &root, &error)) {
        platform::TraceFormat("CDialogBuilder::Create bad layout %s: %s", xml.substr(0, 64).c_str(), error.c_str());
        return nullptr;
    }
    // Any root other than <Window>, in any case, is built directly as one control.
    if (Lower(root.tag) != "window") return BuildNode(root, callback, manager, parent);

    Size size;
    Rect rc;
    for (const auto& [name, value] : root.attributes) {
        // Window attributes need a manager; without one all of them are skipped.
        if (!manager) break;
        if (name == "size" && ParseSize(value, &size)) manager->SetInitSize(size);
        if (name == "caption" && ParseRect(value, &rc)) manager->SetCaptionRect(rc);
        if (name == "sizebox" && ParseRect(value, &rc)) manager->SetSizeBox(rc);
        if (name == "mininfo" && ParseSize(value, &size)) manager->SetMinInfo(size);
    }
    CControlUI* first = nullptr;
    int fontIndex = 0;
    // Children are handled in document order, so a <Default> or <Font> must come before the
    // control element to affect it.
    for (const TLayoutNode& child : root.children) {
        std::string tag = Lower(child.tag);
        if (tag == "font") {
            TFontInfo font;
            const std::string* v;
            // A font without id takes its position among the <Font> elements, e.g. the third one
            // gets 2; a font with an explicit id still advances the counter.
            int id = (v = Find(child, "id")) ? ParseInt(*v, fontIndex) : fontIndex;
            ++fontIndex;
            if ((v = Find(child, "name"))) font.face = *v;
            if ((v = Find(child, "size"))) font.size = ParseInt(*v, 12);
            if ((v = Find(child, "bold"))) font.bold = ParseBool(*v);
            if ((v = Find(child, "underline"))) font.underline = ParseBool(*v);
            if ((v = Find(child, "italic"))) font.italic = ParseBool(*v);
            bool shared = (v = Find(child, "shared")) && ParseBool(*v);
            bool isDefault = (v = Find(child, "default")) && ParseBool(*v);
            // Shared fonts are registered on the class, so they are kept even when no manager is
            // given; others need a manager.
            if (shared) {
                CPaintManagerUI::AddSharedFont(id, font);
                if (isDefault) CPaintManagerUI::SetSharedDefaultFont(font);
            } else if (manager) {
                manager->AddFont(id, font);
                if (isDefault) manager->SetDefaultFont(font);
            }
        } else if (tag == "default") {
            const std::string* name = Find(child, "name");
            const std::string* value = Find(child, "value");
            if (manager && name && value) manager->AddDefaultAttributeList(Lower(*name), *value);
        } else if (tag == "image" || tag == "style" || tag == "include") {
            // Pictures load on first use; styles and includes are not used by our layouts.
        } else if (!first) {
            // Only the first control child is built; any later control children are ignored.
            first = BuildNode(child, callback, manager, parent);
        }
    }
    return first;
}

CControlUI* CDialogBuilder::BuildNode(const TLayoutNode& node, IDialogBuilderCallback* callback,
                                      CPaintManagerUI* manager, CControlUI* parent) {
    // Built-in tags take priority over the callback. An unknown tag is dropped together with its
    // whole subtree.
    CControlUI* control = CreateBuiltinControl(node.tag);
    if (!control && callback) control = callback->CreateControl(node.tag);
    if (!control) {
        platform::TraceFormat("CDialogBuilder::Create unknown control tag %s skipped", node.tag.c_str());
        return nullptr;
    }
    if (manager) {
        // Defaults are looked up by the lowered tag, matching the lowered name stored for
        // <Default> elements.
        std::string defaults = manager->GetDefaultAttributeList(Lower(node.tag));
        if (!defaults.empty()) control->ApplyAttributeList(defaults);
    }
    for (const auto& [name, value] : node.attributes) control->SetAttribute(name, value);
    // Children are built only under containers and after this control's own attributes; each child
    // is added to this container by the recursive call before this container is added to its
    // parent.
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (const TLayoutNode& child : node.children) BuildNode(child, callback, manager, container);
    }
    // The control is added only when parent is a container, and is returned either way.
    if (auto* container = dynamic_cast<CContainerUI*>(parent)) container->Add(control);
    return control;
}

}  // namespace dui

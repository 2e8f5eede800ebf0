#pragma once
// Layout fragments compiled into the program: dialogs fill a generic layout with the fragment of their class.
// The document's root is "Window"; each child element is one section named by its tag.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dui/UIlib.h"

struct LayoutNode {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;  // UTF-8, document order
    std::vector<LayoutNode> children;
};

class LayoutSectionStore {
  public:
    // Parses the document; false (nothing stored) when it is not XML or its first element is not "Window".
    bool Load(std::string_view xmlText);
    // Builds the first section with exactly that name into the container; false (container untouched) when
    // there is none. Nodes with tags outside the section vocabulary are skipped with their children.
    bool BuildSection(dui::CContainerUI* container, const std::string& name) const;
    bool HasSection(const std::string& name) const;
    std::size_t SectionCount() const { return sections_.size(); }

  private:
    const std::vector<LayoutNode>* Find(const std::string& name) const;
    std::vector<std::pair<std::string, std::vector<LayoutNode>>> sections_;
};

// The process's store, filled at start-up from the compiled-in document.
LayoutSectionStore& GetLayoutSectionStore();

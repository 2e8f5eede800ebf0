#pragma once
// A parsed XML document kept as plain data: element names, attributes in document order (values in UTF-16, as
// the windows use them) and child elements.

#include <string>
#include <utility>
#include <vector>

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::u16string>> attributes;
    std::vector<XmlElement> children;

    bool empty() const { return name.empty(); }
};

#pragma once
// One colour theme. Colours are DuiLib colour texts: "#" and eight hexadecimal digits, alpha first.

#include <string>

struct ThemeRecord {
    int id = 0;
    int index = 0;
    std::u16string name;
    std::u16string defaultBackground;  // set only in the built-in default
    std::u16string primary;
    std::u16string secondary;
    std::u16string button;
    std::u16string buttonHot;
    std::u16string spare;
    std::u16string list;
    std::u16string listHot;
    std::u16string gradient0;
    std::u16string gradient1;
    std::u16string gradient2;
    std::u16string pickerImage;  // file name under skin/res_theme
    std::u16string mainImage;    // file name under skin/res_theme
    int imageLeft = 0;
    int imageTop = 0;
    int imageRight = 0;
    int imageBottom = 0;
};

// The built-in theme under id 0.
ThemeRecord DefaultThemeRecord();

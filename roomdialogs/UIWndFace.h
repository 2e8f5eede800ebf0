#pragma once
// The emoticon panel: a popup above the button that opened it, with one tab per emoticon group and a grid of
// emoticons. A click puts the emoticon into the target rich edit as a picture that reads back as the emoticon's
// text (or the text itself when the picture cannot be put), focuses the edit and closes the panel; Escape
// closes it too. One panel per owner, created again after it was closed; the records are loaded once.

#include <string>
#include <vector>

#include "dui/UIlib.h"
#include "chat/ChatHtml.h"

class UITabButton;

// One emoticon of the grid.
class UIFaceItem : public dui::CControlUI {
  public:
    explicit UIFaceItem(const chat::EmoticonRecord& record);
    std::string GetClass() const override { return "UIFaceItem"; }
    const chat::EmoticonRecord& Record() const { return record_; }
    bool IsHovered() const { return hovered_; }
    void DoEvent(dui::TEventUI& event) override;
    bool DoPaint(QPainter& painter, const dui::Rect& rcPaint) override;

  private:
    chat::EmoticonRecord record_;
    bool hovered_ = false;
};

class UIWndFace : public dui::WindowImplBase {
  public:
    UIWndFace();
    std::string GetSkinFile() override { return "room_face.xml"; }
    std::string GetWindowClassName() const override { return "UIWndFace"; }
    dui::CControlUI* CreateControl(const std::string& className) override;
    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT ResponseDefaultKeyEvent(dui::WPARAM key) override;

    // Opens the panel for target with its bottom-left corner at the anchor (screen coordinates).
    static void ShowEmoticons(std::unique_ptr<UIWndFace>& slot, dui::CRichEditUI* target, dui::Point anchor);
    // The records of the program's data/Emotions/emotions.conf, read on first use.
    static const std::vector<chat::EmoticonRecord>& Records();

    void ShowGroup(int group);
    // What a click on the record does (also for tests).
    void Pick(int recordIndex);
    int ShownGroup() const { return group_; }
    dui::CContainerUI* Grid() const { return grid_; }

  private:
    void OnWindowInit();
    void OnHover(int recordIndex, int pointerX);

    dui::CRichEditUI* target_ = nullptr;
    dui::Point anchor_{};
    std::vector<std::vector<chat::EmoticonRecord>> groups_;
    bool built_ = false;
    int group_ = -1;
    dui::CControlUI* preview1_ = nullptr;
    dui::CControlUI* preview2_ = nullptr;
    dui::CControlUI* leftFace_ = nullptr;
    dui::CControlUI* rightFace_ = nullptr;
    dui::CContainerUI* grid_ = nullptr;
    UITabButton* tabs_ = nullptr;
};

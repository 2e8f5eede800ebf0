#pragma once
// Text inputs. Each hosts a native Qt editor over the control's rectangle, the way the original toolkit hosts
// native edit windows: QLineEdit for CEditUI, QTextEdit for CRichEditUI. Text changes notify "textchanged",
// focus notifies "setfocus"/"killfocus" through the paint manager, Return notifies "return". Keys the window
// cares about (Return, Escape, Tab) go to the window first. Without a host widget (headless) the text is
// kept in the control alone.

#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>

#include "dui/CLabelUI.h"

class QWidget;

namespace dui {

class CEditUI : public CLabelUI {
  public:
    CEditUI();
    ~CEditUI() override;
    std::string GetClass() const override { return "EditUI"; }
    void* GetInterface(const std::string& name) override;
    bool IsCaptionTransparent() const override { return false; }

    std::string GetText() const override;
    void SetText(const std::string& text) override;
    bool IsPasswordMode() const { return password_; }
    void SetPasswordMode(bool on);
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    void SetMaxChar(int count);
    void SetPromptText(const std::string& text);
    const std::string& GetPromptText() const { return prompt_; }
    void SetNumberOnly(bool on);
    bool IsTabStop() const override { return !readOnly_ || tabStop_; }
    // The hosted editor (nullptr without a host widget).
    QLineEdit* GetNativeEdit() const { return edit_; }

    void DoInit() override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
    void SetEnabled(bool enabled = true) override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;
    void PaintText(QPainter& painter) override;

  protected:
    void OnVisibilityChanged() override;
    void UpdateNative();
    void ApplyStyle();

    QPointer<QLineEdit> edit_;
    bool password_ = false;
    bool readOnly_ = false;
    bool numberOnly_ = false;
    int maxChar_ = 255;
    std::string prompt_;
    std::uint32_t promptColor_ = 0xFFA0A0A0;
    std::uint32_t nativeBkColor_ = 0xFFFFFFFF;
};

class CRichEditUI : public CLabelUI {
  public:
    CRichEditUI();
    ~CRichEditUI() override;
    std::string GetClass() const override { return "RichEditUI"; }
    void* GetInterface(const std::string& name) override;
    bool IsCaptionTransparent() const override { return false; }

    std::string GetText() const override;
    void SetText(const std::string& text) override;
    void AppendText(const std::string& text);
    // Puts a picture at the caret that reads back (GetText) as text. false when the picture cannot be loaded or
    // there is no hosted editor; the caller then puts the text itself (ReplaceSel).
    bool InsertPicture(const std::string& file, const std::string& text);
    // Replaces the selection at the caret with text.
    void ReplaceSel(const std::string& text);
    // The default character format of the whole input: face, size in points, weight and style. The text colour
    // stays the "textcolor" attribute.
    void SetCharFormat(const std::string& face, int points, bool bold, bool italic, bool underline);
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    bool IsMultiLine() const { return multiLine_; }
    bool IsWantReturn() const { return wantReturn_; }
    bool IsTabStop() const override { return !readOnly_ || tabStop_; }
    QTextEdit* GetNativeEdit() const { return edit_; }

    void DoInit() override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
    void SetEnabled(bool enabled = true) override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;
    void PaintText(QPainter& painter) override;

  protected:
    void OnVisibilityChanged() override;
    void UpdateNative();
    void ApplyStyle();

    std::string ReadBack() const;

    QPointer<QTextEdit> edit_;
    bool hasCharFormat_ = false;
    QFont charFont_;
    int pictures_ = 0;
    bool readOnly_ = false;
    bool multiLine_ = true;
    bool wantReturn_ = false;
    bool vscroll_ = false;
    int maxChar_ = 0;
};

}  // namespace dui

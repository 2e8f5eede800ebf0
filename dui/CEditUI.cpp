/*
 * Implements two text inputs, CEditUI for one line and CRichEditUI for plain multi-line text with
 * inline pictures, as labels that host a native Qt editor once DoInit runs with a paint window.
 * Until then text lives in text_ and PaintText draws it; afterwards the editor holds the text and
 * its change signal copies it back into text_ and sends the text-changed notification. SetPos,
 * visibility changes and style attributes keep the editor's geometry, font and colours in step
 * with the control. An event filter on each editor forwards focus-in and the Tab, Return and
 * Escape keys to the paint manager so window-level key handling still works.
 */
#include "dui/CEditUI.h"

#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"

namespace dui {

namespace {

// Routes the editor's focus and the keys the window handles to the paint manager.
class EditorFilter : public QObject {
  public:
    // The filter is created as a child of the editor, so Qt deletes it with the editor; wantsKey
    // lets an editor keep a key for itself.
    EditorFilter(QObject* parent, CControlUI* control, std::function<bool(int key)> wantsKey)
        : QObject(parent), control_(control), wantsKey_(std::move(wantsKey)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        CPaintManagerUI* manager = control_->GetManager();
        if (!manager) return false;
        // Focus given by a click moves the manager's focus to this control; the event itself is
        // not consumed.
        if (event->type() == QEvent::FocusIn) {
            if (manager->GetFocus() != control_) manager->SetFocus(control_);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            int vk = 0;
            // Only Tab, Backtab, Return, Enter and Escape are intercepted; every other key goes on
            // to the editor.
            switch (key->key()) {
                case Qt::Key_Tab:
                case Qt::Key_Backtab:
                    vk = VK_TAB;
                    break;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    vk = VK_RETURN;
                    break;
                case Qt::Key_Escape:
                    vk = VK_ESCAPE;
                    break;
                default:
                    return false;
            }
            // When wantsKey claims the key the editor keeps it, e.g. Return in a multi-line rich
            // edit that wants returns inserts a line break.
            if (wantsKey_ && wantsKey_(vk)) return false;
            // Backtab arrives as its own key, so it is folded into shift for reverse navigation.
            bool shift = (key->modifiers() & Qt::ShiftModifier) || key->key() == Qt::Key_Backtab;
            bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
            manager->OnKeyDown(vk, shift, control_, ctrl);
            // Forwarded keys are consumed and never reach the editor.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    CControlUI* control_;
    std::function<bool(int)> wantsKey_;
};

QString CssColour(std::uint32_t argb) {
    // Converts ARGB to a CSS rgba() with alpha in 0..1, e.g. 0xFF102030 gives rgba(16,32,48,1).
    return QString("rgba(%1,%2,%3,%4)")
        .arg((argb >> 16) & 0xFF)
        .arg((argb >> 8) & 0xFF)
        .arg(argb & 0xFF)
        .arg(((argb >> 24) & 0xFF) / 255.0);
}

// Zero alpha is taken as fully opaque, so a colour written as plain RGB still shows, e.g.
// 0x00336699 becomes 0xFF336699; any nonzero alpha is kept.
std::uint32_t Opaque(std::uint32_t argb) { return (argb & 0xFF000000) ? argb : (argb | 0xFF000000); }

// Puts a hosted editor inside the control's text rectangle, clear of its border; hidden when there is no room.
// A control that took the focus before its first layout had a hidden editor, which Qt gives no focus: the
// editor takes it once it is shown, so typed keys reach the field that has the focus.
void PlaceNativeEditor(QWidget* editor, Rect rc, int border, bool visible, bool focused) {
    // The rectangle is deflated by the border on every side, e.g. 100x24 with border 1 becomes
    // 98x22; geometry is set only when shown, so a hidden editor keeps its last rectangle.
    if (!editor) return;
    rc = rc.Deflate({border, border, border, border});
    bool show = visible && !rc.IsEmpty();
    if (show) editor->setGeometry(ToQRect(rc));
    editor->setVisible(show);
    if (show && focused && editor->window()->focusWidget() != editor) editor->setFocus(Qt::OtherFocusReason);
}

}  // namespace

CEditUI::CEditUI() {
    // Single-line, vertically centred, left-aligned text with 4 by 3 padding, inside which the
    // editor is later placed.
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    textPadding_ = {4, 3, 4, 3};
    tabStop_ = false;
}

CEditUI::~CEditUI() {
    // Deletes the hosted editor, and with it its child filter and validator; nothing happens when
    // none exists.
    if (edit_) delete edit_.data();
}

void* CEditUI::GetInterface(const std::string& name) {
    if (name == "Edit") return this;
    return CLabelUI::GetInterface(name);
}

std::string CEditUI::GetText() const { return text_; }

void CEditUI::SetText(const std::string& text) {
    // Unchanged text returns early, so no notification is sent.
    if (text_ == text) return;
    if (edit_) {
        // The editor's change signal stores the text and notifies.
        edit_->setText(QString::fromStdString(text));
        return;
    }
    text_ = text;
    if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::SetPasswordMode(bool on) {
    password_ = on;
    if (edit_) edit_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void CEditUI::SetReadOnly(bool on) {
    readOnly_ = on;
    if (edit_) edit_->setReadOnly(on);
}

void CEditUI::SetMaxChar(int count) {
    maxChar_ = count;
    // Only positive counts reach the editor; 0 or less leaves its current limit in place.
    if (edit_ && count > 0) edit_->setMaxLength(count);
}

void CEditUI::SetPromptText(const std::string& text) {
    prompt_ = text;
    if (edit_) edit_->setPlaceholderText(QString::fromStdString(text));
}

void CEditUI::SetNumberOnly(bool on) {
    numberOnly_ = on;
    // When on, only ASCII digits or an empty field pass; the validator is a child of the editor
    // and is freed with it, and nullptr removes any filter.
    if (edit_) edit_->setValidator(on ? new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit_) : nullptr);
}

void CEditUI::DoInit() {
    // Runs once; a second call, a detached control or a manager without a paint window returns
    // early, and the control then keeps drawing its own text. Each property set earlier is copied
    // onto the new editor, since the setters touch only an existing editor.
    if (edit_ || !manager_ || !manager_->GetPaintWindow()) return;
    QLineEdit* edit = new QLineEdit(manager_->GetPaintWindow());
    edit_ = edit;
    edit->setFrame(false);
    edit->setText(QString::fromStdString(text_));
    edit->setEchoMode(password_ ? QLineEdit::Password : QLineEdit::Normal);
    edit->setReadOnly(readOnly_);
    if (maxChar_ > 0) edit->setMaxLength(maxChar_);
    edit->setPlaceholderText(QString::fromStdString(prompt_));
    edit->setEnabled(IsEnabled());
    // Click-only focus keeps Qt's own Tab chain off the editor; Tab travels through the filter and
    // the manager.
    edit->setFocusPolicy(Qt::ClickFocus);
    // Called through the setter now that edit_ is set, so the validator is created and parented to
    // the editor.
    if (numberOnly_) SetNumberOnly(true);
    edit->installEventFilter(new EditorFilter(edit, this, nullptr));
    // The editor is the connection's context, so the handler stops with the editor.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& value) {
        text_ = value.toStdString();
        if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    });
    ApplyStyle();
    UpdateNative();
}

void CEditUI::ApplyStyle() {
    if (!edit_ || !manager_) return;
    // Restyling is costly and every layout pass comes here: only what changed.
    QFont font = manager_->GetFont(font_);
    if (edit_->font() != font) edit_->setFont(font);
    // A textColor_ of 0 means black; other colours are forced opaque.
    std::uint32_t colour = textColor_ ? Opaque(textColor_) : 0xFF000000;
    QString style =
        QString("QLineEdit{border:none;background:%1;color:%2;}").arg(CssColour(nativeBkColor_), CssColour(colour));
    if (edit_->styleSheet() != style) edit_->setStyleSheet(style);
}

void CEditUI::UpdateNative() {
    // The editor fills the text area inside padding and border, and takes keyboard focus only when
    // the manager's focus is this control.
    PlaceNativeEditor(edit_, rcItem_.Deflate(GetTextPadding()), GetBorderSize(), IsVisible(),
                      manager_ && manager_->GetFocus() == this);
}

void CEditUI::OnVisibilityChanged() { UpdateNative(); }

void CEditUI::SetPos(const Rect& rc, bool needInvalidate) {
    // Every layout pass repositions and restyles the editor; ApplyStyle compares before setting,
    // so an unchanged font or style costs no restyle.
    CLabelUI::SetPos(rc, needInvalidate);
    ApplyStyle();
    UpdateNative();
}

void CEditUI::SetEnabled(bool enabled) {
    CLabelUI::SetEnabled(enabled);
    if (edit_) edit_->setEnabled(enabled);
}

void CEditUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    if (name == "password") {
        SetPasswordMode(ParseBool(value));
    } else if (name == "readonly") {
        SetReadOnly(ParseBool(value));
    } else if (name == "maxchar") {
        SetMaxChar(ParseInt(value, 255));
    } else if (name == "numberonly") {
        SetNumberOnly(ParseBool(value));
    } else if (name == "prompttext" || name == "tipvalue") {
        SetPromptText(value);
    } else if (name == "prompttextcolor" || name == "tipvaluecolor") {
        if (ParseColor(value, &colour)) promptColor_ = colour;
    } else if (name == "nativebkcolor") {
        // ApplyStyle runs even when the colour did not parse; it only resets the stylesheet when
        // the result differs.
        if (ParseColor(value, &colour)) nativeBkColor_ = colour;
        ApplyStyle();
    } else if (name == "nativetextcolor") {
        if (ParseColor(value, &colour)) SetTextColor(colour);
        ApplyStyle();
    } else if (name == "textcolor" || name == "font") {
        // The label parses the value first, then the editor follows it.
        CLabelUI::SetAttribute(name, value);
        ApplyStyle();
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

void CEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            CLabelUI::DoEvent(event);
            // Manager focus pulls keyboard focus into the editor; losing it hands keyboard focus
            // back to the paint window so typed keys stop reaching the editor.
            if (edit_ && !edit_->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);
            return;
        case UIEVENT_KILLFOCUS:
            CLabelUI::DoEvent(event);
            if (edit_ && edit_->hasFocus() && manager_ && manager_->GetPaintWindow())
                manager_->GetPaintWindow()->setFocus(Qt::OtherFocusReason);
            return;
        case UIEVENT_KEYDOWN:
            // Return becomes a return notification and is not passed to the label.
            if (event.chKey == VK_RETURN && manager_) {
                manager_->SendNotify(this, DUI_MSGTYPE_RETURN);
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::PaintText(QPainter& painter) {
    // The hosted editor paints its own text; without one the text (or its mask) is drawn here.
    if (edit_) return;
    // The mask is six asterisks whatever the length, e.g. "ab" shows "******"; empty text shows
    // the prompt instead, in promptColor_.
    std::string shown = password_ ? std::string(text_.empty() ? 0 : 6, '*') : text_;
    if (shown.empty()) {
        if (!prompt_.empty())
            CRenderEngine::DrawText(painter, manager_, rcItem_.Deflate(GetTextPadding()), prompt_, promptColor_, font_,
                                    textStyle_);
        return;
    }
    CRenderEngine::DrawText(painter, manager_, rcItem_.Deflate(GetTextPadding()), shown,
                            textColor_ ? textColor_ : 0xFF000000, font_, textStyle_);
}

// ---------------------------------------------------------------------------------------------------------------

CRichEditUI::CRichEditUI() {
    // Word-wrapped text with 2-pixel padding on each side.
    textStyle_ = DT_WORDBREAK;
    textPadding_ = {2, 2, 2, 2};
}

CRichEditUI::~CRichEditUI() {
    if (edit_) delete edit_.data();
}

void* CRichEditUI::GetInterface(const std::string& name) {
    if (name == "RichEdit") return this;
    return CLabelUI::GetInterface(name);
}

std::string CRichEditUI::GetText() const { return text_; }

void CRichEditUI::SetText(const std::string& text) {
    if (text_ == text) return;
    if (edit_) {
        edit_->setPlainText(QString::fromStdString(text));
        return;
    }
    text_ = text;
    Invalidate();
    if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

// Appends by setting the whole text; with an editor the document is rebuilt as plain text, so
// inserted pictures come back as the text they carry.
void CRichEditUI::AppendText(const std::string& text) { SetText(text_ + text); }

namespace {
// Custom property on image formats that holds each picture's text.
constexpr int kPictureTextProperty = QTextFormat::UserProperty + 1;
}  // namespace

// Blocks are joined with '\n'; a picture fragment yields its text once per object character, e.g.
// two adjacent copies of a picture carrying "[a]" read back as "[a][a]".
std::string CRichEditUI::ReadBack() const {
    if (!edit_) return text_;
    // Pictures stand in the document as one object character each; they read back as the text they carry.
    QString out;
    for (QTextBlock block = edit_->document()->begin(); block.isValid(); block = block.next()) {
        if (block != edit_->document()->begin()) out += '\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && format.hasProperty(kPictureTextProperty)) {
                QString text = format.property(kPictureTextProperty).toString();
                for (int i = 0; i < fragment.length(); ++i) out += text;
            } else {
                out += fragment.text();
            }
        }
    }
    return out.toStdString();
}

bool CRichEditUI::InsertPicture(const std::string& file, const std::string& text) {
    // Fails without an editor, when read-only or when the file does not load. Each picture gets a
    // fresh lhpicture:N resource name from pictures_, so names never repeat within one control; it
    // is inserted at the cursor at its pixel size, centred on the line.
    if (!edit_ || readOnly_) return false;
    QImage image(QString::fromStdString(file));
    if (image.isNull()) return false;
    QString name = QString("lhpicture:%1").arg(++pictures_);
    edit_->document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setProperty(kPictureTextProperty, QString::fromStdString(text));
    QTextCursor cursor = edit_->textCursor();
    cursor.insertImage(format);
    edit_->setTextCursor(cursor);
    return true;
}

void CRichEditUI::ReplaceSel(const std::string& text) {
    // Without an editor the text is appended rather than replacing a selection.
    if (!edit_) {
        SetText(text_ + text);
        return;
    }
    QTextCursor cursor = edit_->textCursor();
    cursor.insertText(QString::fromStdString(text));
    edit_->setTextCursor(cursor);
}

void CRichEditUI::SetCharFormat(const std::string& face, int points, bool bold, bool italic, bool underline) {
    QFont font(QString::fromStdString(face));
    // Points of 0 or less fall back to 10.
    font.setPointSize(points > 0 ? points : 10);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    charFont_ = font;
    hasCharFormat_ = true;
    // The font is kept for DoInit and ApplyStyle even before the editor exists; with an editor it
    // becomes the document default and is merged into all existing text and the typing format.
    if (!edit_) return;
    edit_->document()->setDefaultFont(font);
    QTextCharFormat format;
    format.setFont(font);
    QTextCursor all(edit_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    edit_->mergeCurrentCharFormat(format);
    ApplyStyle();
}

void CRichEditUI::SetReadOnly(bool on) {
    readOnly_ = on;
    if (edit_) edit_->setReadOnly(on);
}

void CRichEditUI::DoInit() {
    if (edit_ || !manager_ || !manager_->GetPaintWindow()) return;
    QTextEdit* edit = new QTextEdit(manager_->GetPaintWindow());
    edit_ = edit;
    edit->setFrameShape(QFrame::NoFrame);
    edit->setAcceptRichText(false);
    edit->setPlainText(QString::fromStdString(text_));
    edit->setReadOnly(readOnly_);
    edit->setEnabled(IsEnabled());
    // Read-only rich edits take no focus.
    edit->setFocusPolicy(readOnly_ ? Qt::NoFocus : Qt::ClickFocus);
    edit->setVerticalScrollBarPolicy(vscroll_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(multiLine_ ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    edit->document()->setDocumentMargin(0);
    // Return stays in the editor only for multi-line edits that want it; otherwise the manager
    // receives it.
    auto wants = [this](int vk) { return vk == VK_RETURN && multiLine_ && wantReturn_; };
    edit->installEventFilter(new EditorFilter(edit, this, wants));
    if (hasCharFormat_) edit->document()->setDefaultFont(charFont_);
    // Text longer than maxChar_ is cut with setPlainText, which fires this handler again on the
    // shortened text. The length is measured on plain text, where a picture counts as one
    // character, while text_ keeps the text pictures carry.
    QObject::connect(edit, &QTextEdit::textChanged, edit, [this] {
        std::string value = ReadBack();
        if (maxChar_ > 0 && static_cast<int>(edit_->toPlainText().size()) > maxChar_) {
            edit_->setPlainText(edit_->toPlainText().left(maxChar_));
            return;
        }
        if (value == text_) return;
        text_ = value;
        if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    });
    ApplyStyle();
    UpdateNative();
}

void CRichEditUI::ApplyStyle() {
    if (!edit_ || !manager_) return;
    // A font from SetCharFormat takes priority over the label font; the background stays
    // transparent so the control paints its own beneath the editor.
    QFont font = hasCharFormat_ ? charFont_ : manager_->GetFont(font_);
    if (edit_->font() != font) edit_->setFont(font);
    std::uint32_t colour = textColor_ ? Opaque(textColor_) : 0xFF000000;
    QString style = QString("QTextEdit{border:none;background:transparent;color:%1;}").arg(CssColour(colour));
    if (edit_->styleSheet() != style) edit_->setStyleSheet(style);
}

void CRichEditUI::UpdateNative() {
    PlaceNativeEditor(edit_, rcItem_.Deflate(GetTextPadding()), GetBorderSize(), IsVisible(),
                      manager_ && manager_->GetFocus() == this);
}

void CRichEditUI::OnVisibilityChanged() { UpdateNative(); }

void CRichEditUI::SetPos(const Rect& rc, bool needInvalidate) {
    CLabelUI::SetPos(rc, needInvalidate);
    ApplyStyle();
    UpdateNative();
}

void CRichEditUI::SetEnabled(bool enabled) {
    CLabelUI::SetEnabled(enabled);
    if (edit_) edit_->setEnabled(enabled);
}

void CRichEditUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "readonly") {
        SetReadOnly(ParseBool(value));
    } else if (name == "multiline") {
        multiLine_ = ParseBool(value);
    } else if (name == "wantreturn") {
        wantReturn_ = ParseBool(value);
    } else if (name == "vscrollbar" || name == "autovscroll") {
        vscroll_ = ParseBool(value);
    } else if (name == "maxchar") {
        maxChar_ = ParseInt(value);
    } else if (name == "rich" || name == "wanttab" || name == "wantctrlreturn" || name == "transparent" ||
               name == "hscrollbar" || name == "autohscroll" || name == "password") {
        // Plain text editing; these switch nothing here.
    } else if (name == "textcolor" || name == "font") {
        CLabelUI::SetAttribute(name, value);
        ApplyStyle();
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

void CRichEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            CLabelUI::DoEvent(event);
            // A read-only editor is never given keyboard focus here, matching its NoFocus policy.
            if (edit_ && !readOnly_ && !edit_->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);
            return;
        case UIEVENT_KILLFOCUS:
            CLabelUI::DoEvent(event);
            if (edit_ && edit_->hasFocus() && manager_ && manager_->GetPaintWindow())
                manager_->GetPaintWindow()->setFocus(Qt::OtherFocusReason);
            return;
        case UIEVENT_KEYDOWN:
            if (event.chKey == VK_RETURN && manager_) {
                manager_->SendNotify(this, DUI_MSGTYPE_RETURN);
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CRichEditUI::PaintText(QPainter& painter) {
    // The editor draws its own text; without one the control draws as a plain label.
    if (edit_) return;
    CLabelUI::PaintText(painter);
}

}  // namespace dui

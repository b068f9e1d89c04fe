/*
 * Puts a label over one of two Qt editors and hides from callers which of them it is. The
 * constructor picks the editor, and from then on exactly one of `m_line` and `m_lines` is set,
 * with `m_editor` pointing to the same widget. Focus changes of the editor arrive through
 * `eventFilter` and lead to `restyle`, which writes the style sheet of the whole field anew. The
 * brightness is fixed at construction.
 */
#include "screens/desktop/profile/desktop_profile_input_field.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr QRgb kLightFill = 0xFFF4F7FD;
constexpr QRgb kDarkFill = 0xFF24344C;
constexpr QRgb kLightBorder = 0xFFD5DEEE;
// The leading byte is the alpha: 0x40 is 64 of 255, so this border is about a quarter opaque,
// while the other three colours are solid.
constexpr QRgb kDarkBorder = 0x405B9FFF;
constexpr int kEditorFontSize = 16;

} // namespace

DesktopProfileInputField::DesktopProfileInputField(const QString& label, int visibleLines, Brightness brightness,
                                                   QWidget* parent)
    : QFrame(parent), m_brightness(brightness), m_label(new PlainTextLabel(label, this)) {
    // Zero and negative counts end up here too and give a one-line field.
    if (visibleLines <= 1) {
        m_line = new QLineEdit(this);
        m_editor = m_line;
    } else {
        m_lines = new QPlainTextEdit(this);
        // Without this, Tab would type a tab character instead of moving on to the next widget.
        m_lines->setTabChangesFocus(true);
        m_lines->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The document's default margin would eat into the fixed height worked out below and
        // indent the text against the label.
        m_lines->document()->setDocumentMargin(0);
        m_editor = m_lines;
    }
    // The style sheet gives the editor no font size of its own: this one, with which the lines are measured.
    QFont editorFont = m_editor->font();
    editorFont.setPixelSize(kEditorFontSize);
    m_editor->setFont(editorFont);
    if (m_lines != nullptr) {
        // Three lines with a spacing of 20 px give 3 * 20 + 6 = 66 px; longer text scrolls inside
        // that height.
        m_lines->setFixedHeight(visibleLines * QFontMetrics(editorFont).lineSpacing() + 6);
    }
    // The selector in `restyle` matches this property. A plain QFrame selector would also put the
    // box around the label and the multi-line editor, which are QFrames themselves.
    setProperty("profileInputField", true);
    m_editor->setObjectName("fieldEditor");
    // The focus goes to the editor, not to this frame, so the frame has to listen in on the
    // editor's events.
    m_editor->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    layout->addWidget(m_label);
    layout->addWidget(m_editor);
    restyle(false);
}

QString DesktopProfileInputField::text() const {
    return m_line != nullptr ? m_line->text() : m_lines->toPlainText();
}

void DesktopProfileInputField::setText(const QString& text) {
    if (m_line != nullptr) {
        m_line->setText(text);
    } else {
        m_lines->setPlainText(text);
    }
}

bool DesktopProfileInputField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        restyle(event->type() == QEvent::FocusIn);
    }
    // The focus event is only observed and passed on, so the editor still gets it and can show its
    // cursor.
    return QFrame::eventFilter(watched, event);
}

void DesktopProfileInputField::restyle(bool focused) {
    const bool dark = m_brightness == Brightness::dark;
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    const QColor border = focused ? QColor::fromRgba(AppColors::kAccent)
                                  : QColor::fromRgba(dark ? kDarkBorder : kLightBorder);
    // A 2-pixel accent outline stands for the focused 1.6; the editor's margin keeps the text still.
    const int width = focused ? 2 : 1;
    // Each `arg` call fills the lowest place marker left, so the calls must stay in this order:
    // fill, border width, border colour, label colour, text colour.
    setStyleSheet(QStringLiteral("QFrame[profileInputField=\"true\"] { background: %1; border: %2px solid %3; border-radius: 12px; }"
                                 "QLabel { color: %4; font-size: 12px; background: transparent; }"
                                 "QLineEdit, QPlainTextEdit { background: transparent; border: none; padding: 0px;"
                                 " border-radius: 0px; color: %5; }")
                      .arg(cssColor(QColor::fromRgba(dark ? kDarkFill : kLightFill)))
                      .arg(width)
                      .arg(cssColor(border))
                      .arg(cssColor(focused ? QColor::fromRgba(AppColors::kAccent)
                                                   : QColor::fromRgba(colors.secondaryText)))
                      .arg(cssColor(QColor::fromRgba(colors.text))));
    // Border and margin add up to 2 px on each side in both states: 2 + 0 with the focus, 1 + 1
    // without.
    setContentsMargins(focused ? 0 : 1, focused ? 0 : 1, focused ? 0 : 1, focused ? 0 : 1);
}

} // namespace vantrel

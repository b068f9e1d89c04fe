/*
 * Builds a flat button whose glyph and text are child widgets in a layout rather than the push
 * button's own icon and text. Its colours are fixed at construction from the accent colour, and
 * setLabel supplies the wording later.
 */
#include "screens/desktop/settings/desktop_settings_text_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

DesktopSettingsTextButton::DesktopSettingsTextButton(const QString& glyph, QWidget* parent)
    : ContentButton(parent), m_label(new PlainTextLabel(this)) {
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    QColor pressed = accent;
    // The accent at 12 percent opacity serves as the background for both hover and press.
    pressed.setAlphaF(0.12F);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px;"
                                 " padding: 0px; min-height: 0px; }"
                                 "QPushButton:hover, QPushButton:pressed { background: %1; }")
                      .arg(cssColor(pressed)));
    auto* icon = new CardGlyph(glyph, 20, 18, this);
    QFont font = m_label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(accent)));
    // Lets mouse events over the text reach the button; otherwise the label would be their first
    // receiver.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(icon);
    row->addWidget(m_label);
}

QString DesktopSettingsTextButton::label() const {
    return m_label->text();
}

void DesktopSettingsTextButton::setLabel(const QString& text) {
    // Owners set the label at every present, so an unchanged text skips the new layout pass.
    if (text == m_label->text()) {
        return;
    }
    m_label->setText(text);
    // Tells the surrounding layout that the preferred size may have changed with the text.
    updateGeometry();
}

} // namespace vantrel

/*
 * Shows a filled button with a pencil and a text, and opens the profile dialog on a click. The
 * owner has to call present first: it stores the facades and the profile that the click handler
 * uses. Later calls refresh both, so the next click starts from the profile presented last.
 */
#include "screens/desktop/profile/desktop_profile_edit_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "localization/app_localizations.h"
#include "screens/presentation/card_parts.h"
#include "screens/desktop/profile/desktop_profile_dialog.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

DesktopEditProfileButton::DesktopEditProfileButton(QWidget* parent)
    : ContentButton(parent), m_text(new PlainTextLabel(this)) {
    setObjectName("editProfileButton");
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; padding: 0px;"
                                 " min-height: 0px; }"
                                 "QPushButton:pressed { background: %2; }")
                      .arg(cssColor(QColor::fromRgba(AppColors::kAccent)))
                      .arg(cssColor(QColor::fromRgba(AppColors::kAccent).darker(110))));
    auto* pencil = new CardGlyph(QStringLiteral("edit"), 20, 18, this);
    pencil->setColor(Qt::white);
    QFont font = m_text->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    m_text->setFont(font);
    m_text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Lets mouse events over the text reach the button beneath instead of stopping at the label.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 20, 10);
    row->setSpacing(8);
    row->addWidget(pencil);
    row->addWidget(m_text);
    // Before the first present there are no facades and a click does nothing. The dialog gets its
    // own copy of m_profile, so a present call while it is open does not change what it edits.
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_facades) {
            m_tasks.start(showDesktopProfileDialog(this, *m_facades, m_profile));
        }
    });
}

void DesktopEditProfileButton::present(const AppFacades& facades) {
    m_facades.reset(facades);
    m_profile = facades.conversations.profile();
    const QString text = QString::fromStdString(facades.settings.texts().text(TextKey::editProfile));
    // The width needed depends on the text, so the parent layout is told to measure again, but
    // only when the text really changed.
    if (text != m_text->text()) {
        m_text->setText(text);
        updateGeometry();
    }
}

} // namespace vantrel

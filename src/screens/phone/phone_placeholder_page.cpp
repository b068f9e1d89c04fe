/*
 * Shows a single centred title on a themed page, keeping just its text key and looking the words
 * up at each presentation, so a new language appears with the next one.
 */
#include "screens/phone/phone_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "app/app_state.h"
#include "theme/app_theme.h"

namespace vantrel {

PhonePlaceholderPage::PhonePlaceholderPage(TextKey title, QWidget* parent)
    : PhonePage(parent), m_title(title), m_label(new QLabel) {
    setObjectName("phonePlaceholderPage");
    setProperty(kThemeRoleProperty, "page");
    // A plain `QWidget` subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    m_label->setObjectName("placeholderTitle");
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
}

void PhonePlaceholderPage::present(AppState& state) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    m_label->setText(QString::fromStdString(texts.text(m_title)));
}

} // namespace vantrel

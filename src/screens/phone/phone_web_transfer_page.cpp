/*
 * Stacks a page header over the browser-transfer entry screen and passes the header's back request
 * on as the page's own closeRequested. present() refreshes just the header's title and brightness.
 */
#include "screens/phone/phone_web_transfer_page.h"

#include <QVBoxLayout>

#include "widgets/phone_look.h"
#include "screens/phone/phone_page_header.h"
#include "screens/web/web_transfer_entry_screen.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "theme/app_theme.h"

namespace vantrel {

// The header starts without a parent; adding it to the column below makes the page its parent and
// owner.
PhoneWebTransferPage::PhoneWebTransferPage(QWidget* parent) : PhonePage(parent), m_header(new PhonePageHeader) {
    connect(m_header, &PhonePageHeader::backRequested, this, &PhonePage::closeRequested);
    setObjectName("phoneWebTransferPage");
    setProperty(kThemeRoleProperty, "page");
    // A plain QWidget subclass needs this attribute to paint a background given by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    // The entry screen follows the state itself; the header carries its title.
    column->addWidget(new WebTransferEntryScreen(true), 1);
}

void PhoneWebTransferPage::present(const AppFacades& facades) {
    const AppLocalizations texts = facades.settings.texts();
    m_header->present(phoneText(texts, TextKey::webTransfer), QString(), facades.settings.effectiveBrightness());
}

} // namespace vantrel

/*
 * Wraps an existing screen as a phone page, passing each present() on as a signal and the screen's
 * back button on as a request to close.
 */
#include "screens/phone/phone_hosted_page.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"

namespace vantrel {

PhoneHostedPage::PhoneHostedPage(QWidget* screen, int bottomRoom, QWidget* parent)
    : PhonePage(parent), m_screen(screen) {
    setObjectName("phoneHostedPage");
    setProperty(kThemeRoleProperty, "page");
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, bottomRoom);
    layout->addWidget(m_screen);
    // Looked up just once, so the screen must have built its button before it is handed over; a
    // screen without one is accepted.
    if (auto* back = m_screen->findChild<QAbstractButton*>(QStringLiteral("backButton"))) {
        connect(back, &QAbstractButton::clicked, this, &PhonePage::closeRequested);
    }
}

void PhoneHostedPage::present(const AppFacades& facades) {
    Q_EMIT presenting(facades);
}

} // namespace vantrel

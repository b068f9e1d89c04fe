#include "screens/phone/phone_hosted_page.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"

namespace vantrel {

PhoneHostedPage::PhoneHostedPage(QWidget* screen, Presenter present, int bottomRoom, std::function<void()> onBack,
                                 QWidget* parent)
    : PhonePage(parent), m_screen(screen), m_present(std::move(present)) {
    setObjectName("phoneHostedPage");
    setProperty(kThemeRoleProperty, "page");
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, bottomRoom);
    layout->addWidget(m_screen);
    if (onBack) {
        if (auto* back = m_screen->findChild<QAbstractButton*>(QStringLiteral("backButton"))) {
            connect(back, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
        }
    }
}

void PhoneHostedPage::present(AppState& state) { m_present(state); }

} // namespace vantrel

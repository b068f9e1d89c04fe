#include "screens/phone/phone_hosted_page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/kinetic_scrolling.h"

namespace vantrel {

PhoneHostedPage::PhoneHostedPage(QWidget* screen, int bottomRoom, QWidget* parent)
    : PhonePage(parent), m_screen(screen) {
    setObjectName("phoneHostedPage");
    setProperty(kThemeRoleProperty, "page");
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, bottomRoom);
    layout->addWidget(m_screen);
    if (auto* back = m_screen->findChild<QAbstractButton*>(QStringLiteral("backButton"))) {
        connect(back, &QAbstractButton::clicked, this, &PhonePage::closeRequested);
    }
}

// The shared screen may build its scrolling pages as it goes: each page scrolls by dragging from the
// first presentation that finds it. That holds for its lists too (the file list, the history), whose
// rows a drag must not open; text fields keep their own dragging (selection), and the lists of combo
// box pop-ups (windows of their own) their own choosing.
void PhoneHostedPage::present(const AppFacades& facades) {
    Q_EMIT presenting(facades);
    for (QAbstractScrollArea* area : m_screen->findChildren<QAbstractScrollArea*>()) {
        const bool scrolls = qobject_cast<QScrollArea*>(area) != nullptr ||
                             (qobject_cast<QAbstractItemView*>(area) != nullptr && area->window() == window());
        if (scrolls && !QScroller::hasScroller(area->viewport())) {
            enableKineticScrolling(*area);
        }
    }
}

} // namespace vantrel

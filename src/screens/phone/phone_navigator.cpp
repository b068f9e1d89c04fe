/*
 * Keeps the phone pages in a stack whose last widget is the one on show, with the home at index 0.
 * Facades reach only the top page, so a covered page is presented again when `pop` uncovers it.
 * Until the first `present` there are no facades, and a pushed page waits for them.
 */
#include "screens/phone/phone_navigator.h"

#include "screens/phone/phone_page.h"

namespace vantrel {

PhoneNavigator::PhoneNavigator(QWidget* parent) : QStackedWidget(parent) { setObjectName("phoneNavigator"); }

void PhoneNavigator::setHome(QWidget* home) {
    // Index 0 puts the home under pages that were pushed before it, and the last of those stays on
    // show.
    insertWidget(0, home);
    setCurrentIndex(count() - 1);
}

void PhoneNavigator::push(PhonePage* page) {
    connect(page, &PhonePage::closeRequested, this, &PhoneNavigator::pop);
    addWidget(page);
    setCurrentWidget(page);
    if (m_facades != nullptr) {
        page->present(*m_facades);
    }
}

void PhoneNavigator::pop() {
    if (!canPop()) {
        return;
    }
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    // The pop may come from the page's own `closeRequested`, so deletion waits until that signal
    // has returned.
    top->deleteLater();
    setCurrentIndex(count() - 1);
    if (PhonePage* page = topPage(); page && m_facades != nullptr) {
        page->present(*m_facades);
    }
}

PhonePage* PhoneNavigator::topPage() const {
    return canPop() ? qobject_cast<PhonePage*>(widget(count() - 1)) : nullptr;
}

void PhoneNavigator::present(const AppFacades& facades) {
    m_facades = &facades;
    if (PhonePage* page = topPage()) {
        page->present(facades);
    }
}

PhoneNavigator* PhoneNavigator::of(const QWidget* widget) {
    for (QWidget* at = widget ? widget->parentWidget() : nullptr; at != nullptr; at = at->parentWidget()) {
        if (auto* navigator = qobject_cast<PhoneNavigator*>(at)) {
            return navigator;
        }
    }
    return nullptr;
}

PhoneNavigator* PhoneNavigator::inWindowOf(const QWidget* widget) {
    if (PhoneNavigator* holding = of(widget)) {
        return holding;
    }
    return widget != nullptr ? widget->window()->findChild<PhoneNavigator*>() : nullptr;
}

} // namespace vantrel

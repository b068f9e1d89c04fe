#include "screens/media/desktop_media_page.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/facades/app_facades.h"
#include "screens/media/media_screen.h"
#include "screens/media/media_text.h"

namespace vantrel {

DesktopMediaPage::DesktopMediaPage(QWidget* parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_root(new MediaScreen(m_stack)) {
    setObjectName("desktopMediaPage");
    m_stack->setObjectName("mediaPageStack");
    m_stack->addWidget(m_root);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

void DesktopMediaPage::present(const AppFacades& facades) {
    m_facades = &facades;
    // A hidden page catches up when it is shown again: the history would otherwise filter every message
    // at each notification of a transfer while another page is in front.
    if (!isVisible()) {
        m_presentWhenShown = true;
        return;
    }
    m_presentWhenShown = false;
    topPage()->present(facades);
}

void DesktopMediaPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_presentWhenShown && m_facades) {
        present(*m_facades);
    }
}

void DesktopMediaPage::push(MediaStackPage* page) {
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (m_facades) {
        page->present(*m_facades);
    }
}

void DesktopMediaPage::pop() {
    if (m_stack->count() <= 1) {
        return;
    }
    QWidget* top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
    // The page below missed the notifications while it was covered.
    if (m_facades) {
        topPage()->present(*m_facades);
    }
}

MediaStackPage* DesktopMediaPage::topPage() const {
    return static_cast<MediaStackPage*>(m_stack->widget(m_stack->count() - 1));
}

int DesktopMediaPage::depth() const { return m_stack->count(); }

DesktopMediaPage* DesktopMediaPage::of(const QWidget* widget) {
    for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (auto* page = qobject_cast<DesktopMediaPage*>(ancestor)) {
            return page;
        }
    }
    return nullptr;
}

} // namespace vantrel

#include "screens/cloud/cloud_page_stack.h"

#include <QEvent>
#include <QStackedLayout>

#include "widgets/app_scope.h"

namespace vantrel {
namespace {

QWidget* scopeAbove(QWidget* from) {
    for (QWidget* widget = from; widget != nullptr; widget = widget->parentWidget()) {
        if (qobject_cast<AppScope*>(widget) != nullptr) {
            return widget;
        }
    }
    return from->window();
}

QStackedLayout* stackOf(const QWidget* stack) {
    return static_cast<QStackedLayout*>(stack->layout());
}

} // namespace

CloudPageStack::CloudPageStack(QWidget* scope) : QWidget(scope) {
    setObjectName(QStringLiteral("cloudPageStack"));
    setAttribute(Qt::WA_StyledBackground);
    new QStackedLayout(this);
    setGeometry(scope->rect());
    scope->installEventFilter(this);
}

CloudPageStack* CloudPageStack::find(QWidget* from) {
    for (QWidget* widget = from; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* stack = qobject_cast<CloudPageStack*>(widget); stack != nullptr && !stack->m_closing) {
            return stack;
        }
    }
    for (auto* stack : scopeAbove(from)->findChildren<CloudPageStack*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!stack->m_closing) {
            return stack;
        }
    }
    return nullptr;
}

QWidget* CloudPageStack::hostFor(QWidget* from) {
    return scopeAbove(from);
}

void CloudPageStack::push(QWidget* from, QWidget* page) {
    CloudPageStack* stack = find(from);
    if (stack == nullptr) {
        stack = new CloudPageStack(scopeAbove(from));
    }
    stackOf(stack)->addWidget(page);
    stackOf(stack)->setCurrentWidget(page);
    stack->show();
    stack->raise();
    page->setFocus();
}

void CloudPageStack::close(QWidget* page) {
    if (CloudPageStack* stack = find(page)) {
        stack->remove(page);
    }
}

void CloudPageStack::remove(QWidget* page) {
    QStackedLayout* layout = stackOf(this);
    const int index = layout->indexOf(page);
    if (index < 0) {
        return;
    }
    for (int i = layout->count() - 1; i >= index; --i) {
        QWidget* closing = layout->widget(i);
        layout->removeWidget(closing);
        closing->hide();
        closing->deleteLater();
    }
    if (layout->count() == 0) {
        // Gone for every later push even before the deletion runs.
        m_closing = true;
        hide();
        deleteLater();
        return;
    }
    layout->setCurrentIndex(layout->count() - 1);
}

QWidget* CloudPageStack::top() const {
    return stackOf(this)->currentWidget();
}

int CloudPageStack::depth() const {
    return stackOf(this)->count();
}

bool CloudPageStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

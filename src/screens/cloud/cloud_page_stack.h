#pragma once

#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "utils/shared_result.h"

namespace vantrel {

// The pages the cloud screens open (the add-account page, the browser, the transfer page), stacked
// over the whole view scope like pages pushed onto a navigator: the newest covers the others and
// closing it shows the one below. The stack follows the scope's size and goes when its last page
// closes. Every page sets its title bar's back button to close itself.
class CloudPageStack final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudPageStack)

public:
    // Puts `page` on top of the stack over the scope that holds `from` (made when none is open).
    static void push(QWidget* from, QWidget* page);
    // Closes `page` and every page above it.
    static void close(QWidget* page);
    // The stack over the scope that holds `from`, if one is open.
    static CloudPageStack* find(QWidget* from);
    // The widget the stack over the scope that holds `from` lies on (the scope, else the window).
    static QWidget* hostFor(QWidget* from);

    QWidget* top() const;
    int depth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CloudPageStack(QWidget* scope);
    void remove(QWidget* page);

    bool m_closing = false;
};

// A page's close callback that hands what the page closed with to `result` for a coroutine awaiting it.
// The hand-over goes through the event loop: a page may tell its result from inside its own teardown,
// where the awaiting coroutine must not go on yet.
template <class T>
std::function<void(T)> settleOnClose(SharedResult<T> result) {
    return [result](T value) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [result, value = std::move(value)]() mutable { result.setValue(std::move(value)); }, Qt::QueuedConnection);
    };
}

} // namespace vantrel

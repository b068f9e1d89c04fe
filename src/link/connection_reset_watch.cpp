#include "link/connection_reset_watch.h"

#include <system_error>

#include <QAbstractSocket>
#include <QEvent>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace vantrel {
namespace {

// The error pending on the socket, which the operating system hands out once: empty when there is none.
std::string takePendingError(qintptr descriptor) {
#ifdef Q_OS_UNIX
    int error = 0;
    socklen_t length = sizeof error;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error == 0) {
        return {};
    }
    return std::system_category().message(error);
#else
    Q_UNUSED(descriptor);
    return {};
#endif
}

} // namespace

ConnectionResetWatch::ConnectionResetWatch(QAbstractSocket& socket) : m_socket(socket) {
    watchNewNotifiers();
}

void ConnectionResetWatch::watchNewNotifiers() {
    if (m_watchingWrites) {
        return;
    }
    // The notifiers belong to the socket's engine, a child of the socket. Installing a filter twice
    // keeps one.
    for (QSocketNotifier* notifier : m_socket.findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Exception) {
            continue;
        }
        notifier->installEventFilter(this);
        m_watchingWrites = m_watchingWrites || notifier->type() == QSocketNotifier::Write;
    }
}

bool ConnectionResetWatch::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == QEvent::SockAct && m_error.empty()) {
        m_error = takePendingError(m_socket.socketDescriptor());
    }
    return false;
}

} // namespace vantrel

/*
 * Runs a browser sign-in as a coroutine and receives its callback address over a local socket.
 * authenticate() opens the page and then waits on a Pending record. Meanwhile a connecting process
 * passes through acceptConnection(), readCallback() and takeCallback(), which hands an accepted
 * address to finish(). The time limit, cancel(), a newer sign-in and the destructor end in
 * finish() too. m_pending names the one sign-in in progress, and clearing it is what makes each
 * sign-in end once.
 */
#include "platform/web_authentication.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcWebAuth, "vantrel.platform.webauth")

namespace vantrel {

namespace {

constexpr char kSocketName[] = "/vantrel-web-auth";

// The "state" a page or a callback carries, in its query or (for implicit grants) its fragment.
QString stateOf(const QUrl& url) {
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    if (fragment.hasQueryItem(QStringLiteral("state"))) {
        return fragment.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }
    return QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

WebAuthenticationOutcome canceled() {
    return {std::nullopt, std::string(WebAuthenticationOutcome::kCanceled), "The sign-in was closed"};
}

} // namespace

// One sign-in's record, shared by m_pending and the waiting coroutine. The coroutine's own
// reference keeps it valid after finish() has cleared m_pending or the receiver is gone.
struct LocalWebAuthenticator::Pending {
    QString scheme;
    QString state;
    std::optional<WebAuthenticationOutcome> outcome;
    detail::WebAuthenticationWake wake;
};

QString webAuthenticationSocketPath() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1String(kSocketName);
}

LocalWebAuthenticator::LocalWebAuthenticator(PageOpener openPage, QString socketPath,
                                             std::chrono::milliseconds callbackDeadline,
                                             std::chrono::milliseconds signInTimeLimit, QObject* parent)
    : QObject(parent),
      m_openPage(std::move(openPage)),
      m_socketPath(std::move(socketPath)),
      m_callbackDeadline(callbackDeadline),
      m_signInTimeLimit(signInTimeLimit) {}

// Ends a sign-in still in progress, so its coroutine does not wait for a receiver that no longer
// exists.
LocalWebAuthenticator::~LocalWebAuthenticator() {
    finish(canceled());
}

bool LocalWebAuthenticator::listen() {
    if (m_server && m_server->isListening()) {
        return true;
    }
    // A socket that still answers belongs to another running instance: it keeps receiving.
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(200)) {
        qCWarning(lcWebAuth, "another instance receives sign-in callbacks at %s", qPrintable(m_socketPath));
        return false;
    }
    // On Unix a crashed run leaves its socket file behind, and listen() would fail on it. Removing
    // it must come after the probe, or a running instance would lose its address.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    // Has to be set before listen(), because the access rights are applied when the socket is
    // created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcWebAuth, "cannot receive sign-in callbacks at %s: %s", qPrintable(m_socketPath),
                  qPrintable(m_server->errorString()));
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &LocalWebAuthenticator::acceptConnection);
    return true;
}

QCoro::Task<WebAuthenticationOutcome> LocalWebAuthenticator::authenticate(std::string url,
                                                                          std::string callbackScheme) {
    if (!listen()) {
        co_return WebAuthenticationOutcome{std::nullopt, "NO_RECEIVER",
                                           "The sign-in callback cannot be received (is another instance open?)"};
    }
    const QUrl page(QString::fromStdString(url));
    auto pending = std::make_shared<Pending>();
    pending->scheme = QString::fromStdString(callbackScheme).toLower();
    pending->state = stateOf(page);
    // Must come before m_pending is replaced: finish() ends whatever m_pending holds, so in the
    // other order the new sign-in would be cancelled.
    if (m_pending) {
        finish(canceled());
    }
    m_pending = pending;
    // The timer dies with its sign-in (its context is the sign-in's wake object).
    QTimer::singleShot(m_signInTimeLimit, &pending->wake, [self = QPointer(this), sign = pending.get()] {
        // The raw pointer is only compared, so this timer cannot end a later sign-in. Capturing
        // the shared pointer instead would keep the record alive until the timer fired.
        if (self && self->m_pending.get() == sign) {
            qCWarning(lcWebAuth, "no sign-in callback came within the time limit");
            self->finish({std::nullopt, std::string(WebAuthenticationOutcome::kTimedOut), "The sign-in got no answer in time"});
        }
    });
    // The receiver may be destroyed while the page is being opened, so members are reached through
    // this pointer afterwards.
    QPointer<LocalWebAuthenticator> self(this);
    const bool opened = co_await m_openPage(page);
    // An outcome that arrived during the opening counts more than a failed opening.
    if (!pending->outcome && !opened) {
        qCWarning(lcWebAuth, "the browser could not open the sign-in page");
        // The coroutine returns its result itself here, so clearing the slot is enough; a callback
        // that comes later is then ignored.
        if (self && self->m_pending == pending) {
            self->m_pending.reset();
        }
        co_return WebAuthenticationOutcome{std::nullopt, "OPEN_FAILED", "The sign-in page could not be opened"};
    }
    // The outcome is tested before waiting because ended() may have been emitted while the page
    // was opening, and that signal does not come twice.
    while (!pending->outcome) {
        co_await qCoro(&pending->wake, &detail::WebAuthenticationWake::ended);
    }
    co_return *pending->outcome;
}

void LocalWebAuthenticator::cancel() {
    if (m_pending) {
        qCInfo(lcWebAuth, "sign-in closed by the user");
    }
    finish(canceled());
}

// Takes the record out of m_pending first, so a second call finds nothing and returns. The outcome
// is stored before the signal, since the woken coroutine reads it.
void LocalWebAuthenticator::finish(WebAuthenticationOutcome outcome) {
    const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    if (!pending) {
        return;
    }
    pending->outcome = std::move(outcome);
    Q_EMIT pending->wake.ended();
}

void LocalWebAuthenticator::acceptConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readCallback(socket); });
        // The socket is the timer's context, so a connection deleted earlier takes its timer with
        // it.
        QTimer::singleShot(m_callbackDeadline, socket, [socket] {
            qCWarning(lcWebAuth, "a callback connection stayed silent; closed");
            socket->abort();
            socket->deleteLater();
        });
    }
}

// Runs on each arrival of data. An incomplete line stays in the socket's buffer until its line
// break comes: 16384 bytes without one are still waited on, 16385 are refused.
void LocalWebAuthenticator::readCallback(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxCallbackBytes) {
            qCWarning(lcWebAuth, "a callback longer than %lld bytes was refused", kMaxCallbackBytes);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxCallbackBytes + 1).trimmed();
    const bool taken = takeCallback(QUrl(QString::fromUtf8(line), QUrl::StrictMode));
    socket->write(QByteArray(taken ? kTaken.data() : kIgnored.data()) + '\n');
    // Closes only after the answer has been written out; abort() would discard it.
    socket->disconnectFromServer();
}

// A refused callback leaves the sign-in pending, so the right one can still follow.
bool LocalWebAuthenticator::takeCallback(const QUrl& callback) {
    // The address is not logged: it carries the authorisation code.
    if (!m_pending) {
        qCInfo(lcWebAuth, "a sign-in callback arrived while no sign-in was pending; ignored");
        return false;
    }
    if (!callback.isValid() || callback.scheme().toLower() != m_pending->scheme) {
        qCWarning(lcWebAuth, "a callback of another scheme was ignored");
        return false;
    }
    if (stateOf(callback) != m_pending->state) {
        qCWarning(lcWebAuth, "a callback with a state this sign-in did not send was ignored");
        return false;
    }
    // Clears m_pending, so the same address sent again is answered "ignored".
    finish({callback.toString(QUrl::FullyEncoded).toStdString(), {}, {}});
    return true;
}

} // namespace vantrel

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QLocalServer;
class QLocalSocket;

namespace vantrel {

// How a web sign-in ended: the full callback address, or a failure with its code ("CANCELED" when
// the user closed the sign-in, "TIMEOUT" when no callback came in time) and a message.
struct WebAuthenticationOutcome {
    static constexpr std::string_view kCanceled = "CANCELED";
    static constexpr std::string_view kTimedOut = "TIMEOUT";

    std::optional<std::string> callbackUrl;
    std::string errorCode;
    std::string message;

    bool ok() const { return callbackUrl.has_value(); }
};

namespace detail {
// Wakes the coroutine that waits for one sign-in; it lives with the wait, not with the receiver, so a
// receiver destroyed mid-sign-in still ends the wait.
class WebAuthenticationWake final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};
} // namespace detail

// Shows an authorisation page to the user and completes with the first callback address whose scheme
// is the one given.
class WebAuthenticator {
public:
    virtual ~WebAuthenticator() = default;
    virtual QCoro::Task<WebAuthenticationOutcome> authenticate(std::string url, std::string callbackScheme) = 0;
    // The user gave up: a pending sign-in ends with "CANCELED"; nothing happens when none is pending.
    virtual void cancel() = 0;
};

// The per-user address of the running instance's callback receiver: a socket in the user's runtime
// folder (mode 0700), so no other user can hand a callback in or read one.
QString webAuthenticationSocketPath();

// The desktop form of the facility: the page opens in the system browser, the browser's redirect to
// the callback scheme starts the application a second time with the callback address, and that second
// process hands the address to this receiver over a local socket. A callback is taken once, only while
// a sign-in is pending, with the pending sign-in's scheme and with the "state" its page carried; any
// other is answered "ignored" and changes nothing.
class LocalWebAuthenticator final : public QObject, public WebAuthenticator {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalWebAuthenticator)

public:
    // Opens a page in the browser; false when nothing could open it.
    using PageOpener = std::function<QCoro::Task<bool>(QUrl page)>;

    // What the receiver answers the second process, one line each.
    static constexpr std::string_view kTaken = "taken";
    static constexpr std::string_view kIgnored = "ignored";
    // A callback address is short; a longer line is not one.
    static constexpr qint64 kMaxCallbackBytes = 16 * 1024;
    // The second process writes its line at once; a connection silent for longer is closed.
    static constexpr std::chrono::milliseconds kCallbackDeadline{5000};
    // A browser that never calls back (the user left the page open, the redirect was lost) must not
    // keep the sign-in waiting for ever; five minutes is ample for a real sign-in.
    static constexpr std::chrono::milliseconds kSignInTimeLimit{5 * 60 * 1000};

    LocalWebAuthenticator(PageOpener openPage, QString socketPath = webAuthenticationSocketPath(),
                          std::chrono::milliseconds callbackDeadline = kCallbackDeadline,
                          std::chrono::milliseconds signInTimeLimit = kSignInTimeLimit, QObject* parent = nullptr);
    ~LocalWebAuthenticator() override;

    // Starts receiving callbacks (an earlier socket of a crashed run is replaced). False, logged, when
    // the socket cannot be made.
    bool listen();
    QString socketPath() const { return m_socketPath; }
    bool isPending() const { return m_pending != nullptr; }

    // A new sign-in while one is pending cancels the earlier one; a sign-in without a callback within
    // the time limit ends with "TIMEOUT". It starts receiving when that has not
    // been done, and fails at once when it cannot.
    QCoro::Task<WebAuthenticationOutcome> authenticate(std::string url, std::string callbackScheme) override;
    // The user closed the sign-in: the pending one ends with "CANCELED".
    void cancel() override;

private:
    struct Pending;
    void acceptConnection();
    void readCallback(QLocalSocket* socket);
    bool takeCallback(const QUrl& callback);
    void finish(WebAuthenticationOutcome outcome);

    PageOpener m_openPage;
    QString m_socketPath;
    std::chrono::milliseconds m_callbackDeadline;
    std::chrono::milliseconds m_signInTimeLimit;
    std::unique_ptr<QLocalServer> m_server;
    std::shared_ptr<Pending> m_pending;
};

} // namespace vantrel

/*
 * Brings a sign-in callback from the browser to the running instance.
 * registerWebAuthCallbackScheme() writes the desktop entry through which the desktop starts this
 * program with the callback address. In that second process webAuthCallbackArgument() finds the
 * address and handOffWebAuthCallback() sends it over a local socket, one line each way, with
 * blocking waits.
 */
#include "host/web_auth_handoff.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>

#include "cloud/cloud_oauth_helper.h"
#include "platform/web_authentication.h"

Q_LOGGING_CATEGORY(lcWebAuthHandoff, "vantrel.host.webauth")

namespace vantrel {

namespace {

// The running instance answers at once; these only bound a hung one. This process has no window and
// no event loop of its own, so it may wait.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr char kDesktopEntryName[] = "vantrel-oauth-callback.desktop";

// Desktop entries quote arguments of Exec with double quotes, escaping \ " ` $ inside them.
QString quotedExec(const QString& executable) {
    QString escaped;
    for (const QChar c : executable) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$') {
            escaped += u'\\';
        }
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

} // namespace

std::optional<QString> webAuthCallbackArgument(const QStringList& arguments) {
    const QString scheme = QString::fromUtf8(CloudOAuthConfig::kCallbackScheme.data(),
                                             static_cast<qsizetype>(CloudOAuthConfig::kCallbackScheme.size()));
    // Index 0 is the program itself. A plain path has no scheme and does not match. The text is
    // returned as received, not as QUrl would write it.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (QUrl(arguments[i]).scheme().compare(scheme, Qt::CaseInsensitive) == 0) {
            return arguments[i];
        }
    }
    return std::nullopt;
}

int handOffWebAuthCallback(const QString& callbackUrl, const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        qCWarning(lcWebAuthHandoff, "no running instance takes sign-in callbacks: %s", qPrintable(socket.errorString()));
        return 2;
    }
    socket.write(callbackUrl.toUtf8() + '\n');
    // write() may only queue the bytes; with no event loop running, this wait is what sends them.
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) {
        qCWarning(lcWebAuthHandoff, "the sign-in callback could not be handed over: %s",
                  qPrintable(socket.errorString()));
        return 2;
    }
    // The answer may arrive in pieces, so the loop waits for a whole line. A connection closed
    // before that also ends in status 2.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerTimeoutMs)) {
            qCWarning(lcWebAuthHandoff, "the running instance did not answer the sign-in callback");
            return 2;
        }
    }
    const QByteArray answer = socket.readLine().trimmed();
    // Any other line, an empty one included, counts as ignored.
    if (answer != QByteArray(LocalWebAuthenticator::kTaken.data())) {
        qCInfo(lcWebAuthHandoff, "the running instance ignored the sign-in callback (no matching sign-in)");
        return 1;
    }
    return 0;
}

bool registerWebAuthCallbackScheme(const QString& applicationsFolder, const QString& executable) {
    const QString scheme = QString::fromUtf8(CloudOAuthConfig::kCallbackScheme.data(),
                                             static_cast<qsizetype>(CloudOAuthConfig::kCallbackScheme.size()));
    // Both values go into one arg() call, so a "%2" inside the executable's path is not taken for
    // a placeholder. "%u" has no digit, so arg() leaves it for the desktop, which puts the address
    // there.
    const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Vantrel\n"
                                            "Exec=%1 %u\n"
                                            "NoDisplay=true\n"
                                            "Terminal=false\n"
                                            "MimeType=x-scheme-handler/%2;\n")
                                 .arg(quotedExec(executable), scheme)
                                 .toUtf8();
    const QString path = QDir(applicationsFolder).filePath(QLatin1String(kDesktopEntryName));
    QFile existing(path);
    // A missing, unreadable or different entry falls through to the rewrite.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry) {
        return true;
    }
    existing.close();
    // QSaveFile writes a temporary file and puts it in place on commit(), so a failure leaves an
    // earlier entry whole.
    QSaveFile file(path);
    // The folder comes first because the temporary file is created in it; the size test catches a
    // short write.
    if (!QDir().mkpath(applicationsFolder) || !file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() ||
        !file.commit()) {
        qCWarning(lcWebAuthHandoff, "the sign-in callback scheme could not be registered at %s: %s", qPrintable(path),
                  qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace vantrel

/*
 * Turns a QNetworkReply into a body, a status and a failure that callers can show, and decides
 * where a credential may travel. Signal handlers mark the reply with dynamic properties (TLS
 * errors, silence, excess size) while it runs; status(), networkFailure() and networkFailureKind()
 * read those marks once it has ended. The handlers therefore have to be attached before the events
 * they record. readAnswer() runs this whole path, while statusError() and networkError() turn its
 * outcome into a CloudError.
 */
#include "cloud/cloud_http.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslError>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcCloudHttp, "vantrel.cloud.http")

namespace vantrel::cloud_http {

namespace {

constexpr QByteArrayView kAuthorization = "Authorization";
// The reply's property that keepTlsErrors fills.
constexpr char kTlsErrorsProperty[] = "vantrelTlsErrors";
// The reply's property that endWhenSilent sets when it ends the reply.
constexpr char kStoppedAnsweringProperty[] = "vantrelStoppedAnswering";
constexpr std::string_view kStoppedAnsweringMessage = "The server stopped answering";
// The reply's property that readWhole sets when it ends an answer past kMaxAnswerBytes.
constexpr char kTooLargeProperty[] = "vantrelAnswerTooLarge";
constexpr std::string_view kTooLargeMessage = "The server's answer was too large";

// A property that was not set reads as an invalid QVariant, which toBool() turns into false.
bool answerTooLarge(const QNetworkReply& reply) {
    return reply.property(kTooLargeProperty).toBool();
}

// A port that is not written compares as -1, so a URL without a port and the same one with :443
// count as two origins.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// Other 3xx codes, such as 304 (Not Modified), do not send the client to a new address.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// deleteLater() and not delete, because the owner may go out of scope while a signal of the reply
// is still being delivered. The pointer is raw, so nothing else may delete the reply during the
// owner's life.
ReplyOwner::~ReplyOwner() {
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
}

// ignoreSslErrors() is not called, so the handshake still fails; the list is kept just to explain
// why.
void keepTlsErrors(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        reply->setProperty(kTlsErrorsProperty, QVariant::fromValue(errors));
    });
}

void endWhenSilent(QNetworkReply* reply, std::chrono::milliseconds limit) {
    // A child of the reply, so the timer goes when the reply does.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setInterval(limit);
    // Each sign of life starts the full limit again: with 30 s, a byte at 20 s moves the end to 50
    // s. The isActive() test keeps a signal that arrives after the finish or the timeout from
    // reviving a stopped timer.
    const auto heard = [silence] {
        if (silence->isActive()) {
            silence->start();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, silence, heard);
    QObject::connect(reply, &QNetworkReply::downloadProgress, silence, heard);
    QObject::connect(reply, &QNetworkReply::uploadProgress, silence, heard);
    QObject::connect(reply, &QNetworkReply::finished, silence, &QTimer::stop);
    QObject::connect(silence, &QTimer::timeout, reply, [reply, limit] {
        qCWarning(lcCloudHttp, "the server sent nothing for %lld ms; the request ends",
                  static_cast<long long>(limit.count()));
        // The mark goes on before abort(), which emits finished() at once: a coroutine resumed by
        // that signal already asks stoppedAnswering().
        reply->setProperty(kStoppedAnsweringProperty, true);
        reply->abort();
    });
    silence->start();
}

bool stoppedAnswering(const QNetworkReply& reply) {
    return reply.property(kStoppedAnsweringProperty).toBool();
}

QCoro::Task<QByteArray> readWhole(QNetworkReply* reply) {
    keepTlsErrors(reply);
    QByteArray body;
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, &body] {
        const QByteArray chunk = reply->readAll();
        // Tested before appending, so the body stays within the cap. A body of exactly 67,108,864
        // bytes still passes; the chunk that would cross that is dropped whole.
        if (body.size() + chunk.size() > kMaxAnswerBytes) {
            // A server that never stops sending is never silent: past the cap the wait ends here.
            qCWarning(lcCloudHttp, "the server's answer passed %lld bytes; the request ends",
                      static_cast<long long>(kMaxAnswerBytes));
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
            return;
        }
        body += chunk;
    });
    // A reply that has already finished emits no second finished(), so there would be nothing to
    // wait for.
    if (!reply->isFinished()) {
        co_await qCoro(reply).waitForFinished();
    }
    // The handler writes into the local body, so it is detached before that body is returned.
    QObject::disconnect(reply, &QIODevice::readyRead, reply, nullptr);
    // Bytes that came in before the handler was attached may bring no further readyRead, so what
    // is left is fetched here.
    const QByteArray rest = reply->readAll();
    if (body.size() < kMaxAnswerBytes) {
        body += rest.left(kMaxAnswerBytes - body.size());
    }
    co_return body;
}

std::optional<int> status(const QNetworkReply& reply) {
    // The head may have arrived before the reply was cut off, and its status code would still be
    // readable. Without this test a 200 with half a body would pass for a success.
    if (stoppedAnswering(reply) || answerTooLarge(reply)) {
        return std::nullopt;
    }
    const QVariant code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() ? std::optional<int>(code.toInt()) : std::nullopt;
}

std::string bodyText(const QNetworkReply& reply, const QByteArray& body, bool forMessage) {
    return bodyText(reply.header(QNetworkRequest::ContentTypeHeader).toByteArray(), body, forMessage);
}

std::string bodyText(const QByteArray& contentTypeField, const QByteArray& body, bool forMessage) {
    const QString contentType = QString::fromLatin1(contentTypeField).toLower();
    // The field is in lower case by now, so the pattern needs no capitals, and the quote is
    // optional: charset="ISO-8859-1" gives iso-8859-1.
    const QRegularExpressionMatch charset =
        QRegularExpression(QStringLiteral("charset=\"?([a-z0-9_\\-]+)")).match(contentType);
    QString text;
    if (charset.hasMatch()) {
        QStringDecoder decoder(charset.captured(1).toLatin1().constData());
        // Latin-1 gives a character for every byte, so an unknown charset name still yields text.
        text = decoder.isValid() ? decoder.decode(body) : QString::fromLatin1(body);
    } else if (contentType.startsWith(QLatin1String("application/json"))) {
        text = QString::fromUtf8(body);
    } else {
        text = QString::fromLatin1(body);
    }
    // The dots come on top of the limit: 2,500 characters become 2,000 and "...".
    if (forMessage && text.size() > kMaxErrorBodyChars) {
        text = text.left(kMaxErrorBodyChars) + QStringLiteral("...");
    }
    return text.toStdString();
}

std::string networkFailure(const QNetworkReply& reply) {
    // Both marks are tested before errorString(), because these replies ended through abort() and
    // Qt would report them merely as cancelled.
    if (stoppedAnswering(reply)) {
        return std::string(kStoppedAnsweringMessage);
    }
    if (answerTooLarge(reply)) {
        return std::string(kTooLargeMessage);
    }
    QString message = reply.errorString();
    // Qt puts the request's address into some messages; it may carry a token or a user name.
    const QString address = reply.url().toString();
    // Replacing an empty string would insert the new text between all characters of the message.
    if (!address.isEmpty()) {
        message.replace(address, QStringLiteral("the server"));
    }
    // Takes out addresses that differ from the reply's own, each up to the next white space.
    message.remove(QRegularExpression(QStringLiteral("https?://\\S+")));
    return message.trimmed().toStdString();
}

QCoro::Task<Answer> readAnswer(QNetworkReply* reply) {
    const QPointer<QNetworkReply> watched = reply;
    Answer answer;
    answer.body = co_await readWhole(watched);
    answer.status = status(*watched);
    // Either the failure fields or bodyText are filled, not both. The raw body is kept in both
    // cases and is not shortened, whereas bodyText is cut for messages.
    if (!answer.status) {
        answer.networkFailure = networkFailure(*watched);
        answer.networkFailureKind = networkFailureKind(*watched);
    } else {
        answer.bodyText = bodyText(*watched, answer.body);
    }
    co_return answer;
}

void setCredential(QNetworkRequest& request, const QByteArray& authorization) {
    request.setRawHeader(kAuthorization.toByteArray(), authorization);
    // The policy is an attribute of the request, so copies of it, such as those
    // redirectedRequest() makes, keep it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

std::optional<QNetworkRequest> redirectedRequest(const QNetworkRequest& sent, const QNetworkReply& answer) {
    const std::optional<int> answered = status(answer);
    if (!answered) {
        return std::nullopt;
    }
    // Qt may have followed redirects on the same origin already: the answer came from its own address.
    QNetworkRequest answering(sent);
    answering.setUrl(answer.url());
    return redirectedRequest(answering, *answered, answer.rawHeader("Location"));
}

std::optional<QNetworkRequest> redirectedRequest(const QNetworkRequest& sent, int status,
                                                 const QByteArray& location) {
    if (!isRedirect(status) || location.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QUrl from = sent.url();
    // Location may be relative: "b" answered from /dav/a leads to /dav/b. An absolute one replaces
    // the whole address.
    const QUrl to = from.resolved(QUrl::fromEncoded(location.trimmed()));
    const bool secure = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // From https just https is accepted; from http both are. Other schemes, such as file or ftp,
    // are refused in either case. QUrl keeps schemes in lower case, so the plain comparison is
    // enough.
    if (!to.isValid() ||
        (to.scheme() != QLatin1String("https") && (secure || to.scheme() != QLatin1String("http")))) {
        return std::nullopt;
    }
    // Copying carries over the other headers and attributes, so that the next request differs in
    // its address and, on a new origin, its credential.
    QNetworkRequest next(sent);
    next.setUrl(to);
    if (!sameOrigin(from, to)) {
        // A null value removes the field.
        next.setRawHeader(kAuthorization.toByteArray(), QByteArray());
    }
    return next;
}

CloudFailure networkFailureKind(const QNetworkReply& reply) {
    // The marks come before error(): after abort() it holds the cancellation code, which would end
    // in the default branch as `other`.
    if (stoppedAnswering(reply)) {
        return CloudFailure::serverNotAnswering;
    }
    if (answerTooLarge(reply)) {
        return CloudFailure::serverFailed;
    }
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return CloudFailure::hostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return CloudFailure::connectionRefused;
    case QNetworkReply::SslHandshakeFailedError:
        // Depends on keepTlsErrors() having been attached: without the property the list is empty
        // and the result is notSecureServer.
        return tlsFailureKind(reply.property(kTlsErrorsProperty).value<QList<QSslError>>());
    case QNetworkReply::AuthenticationRequiredError:
        return CloudFailure::wrongCredentials;
    // What a host or network out of reach, or a connection that never completes, ends with.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return CloudFailure::serverUnreachable;
    default:
        return CloudFailure::other;
    }
}

// An untrusted certificate returns at once, while the two milder causes are just noted until the
// list is through. Expired and self-signed together give certificateUntrusted, whatever their
// order; expired and a host mismatch give certificateExpired.
CloudFailure tlsFailureKind(const QList<QSslError>& errors) {
    bool expired = false;
    bool wrongHost = false;
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::NoError:
            break;
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid:
            expired = true;
            break;
        case QSslError::HostNameMismatch:
            wrongHost = true;
            break;
        default:
            // Self-signed, an unknown or untrusted authority, a broken chain, a revoked or malformed
            // certificate: nothing vouches for the server.
            return CloudFailure::certificateUntrusted;
        }
    }
    if (expired) {
        return CloudFailure::certificateExpired;
    }
    return wrongHost ? CloudFailure::certificateWrongHost : CloudFailure::notSecureServer;
}

CloudFailure statusFailureKind(int status) {
    switch (status) {
    case 401:
        return CloudFailure::wrongCredentials;
    case 403:
        return CloudFailure::serverForbidden;
    case 404:
    case 410:
        return CloudFailure::serverNotFound;
    case 405:
    case 501:
        return CloudFailure::serverUnsupported;
    case 507:
        return CloudFailure::serverFull;
    default:
        // 501 and 507 are taken above, so 503 becomes serverFailed here, and 409 or 429 becomes
        // serverRefused.
        return status >= 500 ? CloudFailure::serverFailed : CloudFailure::serverRefused;
    }
}

CloudError statusError(const std::string& what, int status, const QByteArray& contentType, const QByteArray& body) {
    std::string message = what + " failed (" + std::to_string(status) + ")";
    // The body's start is examined as well, since an error page may come without an HTML content
    // type. Sixteen bytes are enough for both markers, the longer of which has nine.
    const QByteArray start = body.trimmed().left(16).toLower();
    const bool webPage = contentType.toLower().contains("html") || start.startsWith("<!doctype") ||
                         start.startsWith("<html");
    // With `what` as "Upload", a web page gives "Upload failed (503)" and a plain answer gives
    // "Upload failed (409): " and its text.
    if (!webPage) {
        message += ": " + bodyText(contentType, body);
    }
    return cloudError(statusFailureKind(status), std::move(message));
}

CloudError statusError(const std::string& what, int status, const QNetworkReply& reply, const QByteArray& body) {
    return statusError(what, status, reply.header(QNetworkRequest::ContentTypeHeader).toByteArray(), body);
}

// Meant for a reply without a status. Kind and message test the same two marks in the same order,
// so they describe the same cause.
CloudError networkError(const QNetworkReply& reply) {
    return cloudError(networkFailureKind(reply), networkFailure(reply));
}

} // namespace vantrel::cloud_http

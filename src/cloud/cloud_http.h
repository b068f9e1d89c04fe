#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslError>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_result.h"

class QNetworkReply;

namespace vantrel {

// What the cloud providers share about HTTP answers.
namespace cloud_http {

// An answer body is read up to this many bytes: listings of ten thousand entries take a few MiB, and
// nothing a provider reads whole is larger.
inline constexpr qint64 kMaxAnswerBytes = 64LL * 1024 * 1024;
// How much of an error answer's body goes into the message the user sees.
inline constexpr int kMaxErrorBodyChars = 2000;

// Ends a reply that is still running when its coroutine leaves early, and deletes it.
struct ReplyOwner {
    QNetworkReply* reply;
    explicit ReplyOwner(QNetworkReply* owned) : reply(owned) {}
    ReplyOwner(const ReplyOwner&) = delete;
    ReplyOwner& operator=(const ReplyOwner&) = delete;
    ~ReplyOwner();
};

// Keeps the certificate errors of the reply's TLS handshake with it, so a refused handshake can be
// named by its cause (networkFailureKind). Call before the reply's first event: readWhole and
// streamToFile do.
void keepTlsErrors(QNetworkReply* reply);

// Ends the reply when the server sends nothing for `limit`: no byte of the answer (head or body) and
// no byte of the request taken. Such a reply counts as unanswered (status gives nothing, even after a
// head) and fails as serverNotAnswering. Qt's own transfer timeout is not used: it ends the reply as if
// it had been aborted on purpose, and one that stalls after its head still reads as answered.
void endWhenSilent(QNetworkReply* reply, std::chrono::milliseconds limit);
bool stoppedAnswering(const QNetworkReply& reply);

// Waits for the reply to finish and returns its body; an answer past kMaxAnswerBytes ends the reply
// (its status is then none, its failure serverFailed).
QCoro::Task<QByteArray> readWhole(QNetworkReply* reply);

// The HTTP status, or nothing when no answer came (a network failure, or a server that stopped
// answering part-way).
std::optional<int> status(const QNetworkReply& reply);
inline bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A finished request: its status and body (the body also as text for messages), or, when no answer
// came, the network failure's message.
struct Answer {
    std::optional<int> status;
    QByteArray body;
    std::string bodyText;
    std::string networkFailure;
    CloudFailure networkFailureKind = CloudFailure::other;

    bool ok() const { return status && isSuccess(*status); }
};

// The body as text in the charset its Content-Type names (UTF-8 for JSON without one, Latin-1 when
// none is named), cut to kMaxErrorBodyChars for messages.
std::string bodyText(const QNetworkReply& reply, const QByteArray& body, bool forMessage = true);
std::string bodyText(const QByteArray& contentType, const QByteArray& body, bool forMessage = true);

// The network failure's own message, without the request's address.
std::string networkFailure(const QNetworkReply& reply);

// Waits for the reply as readWhole does and reads its answer.
QCoro::Task<Answer> readAnswer(QNetworkReply* reply);

// Puts a credential ("Bearer ...", "Basic ...") on a request as its Authorization field. Qt would
// send that field on to wherever a redirect points, so such a request follows only redirects that
// stay on its origin (scheme, host and port); a redirect elsewhere ends it with the redirect answer.
void setCredential(QNetworkRequest& request, const QByteArray& authorization);

// How many redirects a request that follows them itself (redirectedRequest) takes at most.
inline constexpr int kMaxRedirects = 10;

// The request a redirect answer (301, 302, 303, 307 or 308 with a Location) points to, resolved
// against the address that answered, for a GET: the credential goes along only while the origin
// stays the same. Nothing for any other answer and for a step from https to http.
std::optional<QNetworkRequest> redirectedRequest(const QNetworkRequest& sent, const QNetworkReply& answer);
// The same for an answer read off a connection of our own to the address `sent` names.
std::optional<QNetworkRequest> redirectedRequest(const QNetworkRequest& sent, int status,
                                                 const QByteArray& location);

// The failures of a request in the user's terms, decided here for every drive: a request that got no
// answer by the network error (an unknown host, a refused connection, a refused TLS handshake by its
// cause, a host or network out of reach), an answer by its status (401: the user name or password;
// 403, 404, 405 and 501, 507, other 5xx, the rest). `other` for the network failures not named, which
// are shown by their message.
CloudFailure networkFailureKind(const QNetworkReply& reply);
// Why a TLS handshake was refused, from the certificate errors it reported: a certificate that is not
// trusted outweighs one that has expired, which outweighs one for another host (the remedy of the
// first is needed whatever the others). No certificate error: the server does not speak TLS there.
CloudFailure tlsFailureKind(const QList<QSslError>& errors);
CloudFailure statusFailureKind(int status);
// The failure of a request that got no answer: its kind and its message.
CloudError networkError(const QNetworkReply& reply);
// The failure of a refused request: "<what> failed (<status>): " and the body's text, without the
// body when it is a web page (a server's error page says nothing a message could use); its kind by
// the status.
CloudError statusError(const std::string& what, int status, const QByteArray& contentType, const QByteArray& body);
CloudError statusError(const std::string& what, int status, const QNetworkReply& reply, const QByteArray& body);

} // namespace cloud_http

} // namespace vantrel

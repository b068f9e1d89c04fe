/*
 * Turns the cloud browser's text keys, failures, sizes and progress into what the user reads.
 * `CloudTexts` looks a key up and fills its placeholders; `error` maps a failure's kind to such a
 * key and falls back to the failure's own cleaned message where the kind has none. `taskError`
 * chooses two texts for queued transfers itself and hands the rest to `error`. The free functions
 * format sizes, speeds and opening steps, with units in steps of 1024.
 */
#include "app/facades/cloud_browser_texts.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

#include "utils/text_and_path.h"

namespace vantrel {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * 1024;

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}


// An empty answer tells `error` to show the failure's own message. The switch has no default
// label, so a compiler that checks enum switches can point out a kind added without a case; the
// return after it serves values that match no label.
std::optional<TextKey> failureText(CloudFailure kind) {
    switch (kind) {
    case CloudFailure::other:
    case CloudFailure::accountNotSaved: // what could not be written is in the message
        return std::nullopt;
    case CloudFailure::keyringUnavailable:
        return TextKey::cloudKeyringUnwritable;
    case CloudFailure::keyringUnclearable:
        return TextKey::cloudKeyringUnclearable;
    case CloudFailure::notSecureServer:
        return TextKey::cloudNotSecureServer;
    case CloudFailure::certificateUntrusted:
        return TextKey::cloudCertificateUntrusted;
    case CloudFailure::certificateExpired:
        return TextKey::cloudCertificateExpired;
    case CloudFailure::certificateWrongHost:
        return TextKey::cloudCertificateWrongHost;
    case CloudFailure::wrongCredentials:
        return TextKey::cloudWrongCredentials;
    case CloudFailure::hostNotFound:
        return TextKey::cloudHostNotFound;
    case CloudFailure::connectionRefused:
        return TextKey::cloudConnectionRefused;
    case CloudFailure::signInCanceled:
        return TextKey::cloudSignInCanceled;
    case CloudFailure::signInTimedOut:
        return TextKey::cloudSignInTimedOut;
    case CloudFailure::signInDeclined:
        return TextKey::cloudSignInDeclined;
    case CloudFailure::accountMissing:
        return TextKey::cloudAccountMissing;
    case CloudFailure::accountUnavailable:
        return TextKey::cloudAccountUnavailable;
    case CloudFailure::keyringUnreadable:
        return TextKey::cloudKeyringUnreadable;
    case CloudFailure::serverUnreachable:
        return TextKey::cloudServerUnreachable;
    case CloudFailure::serverNotAnswering:
        return TextKey::cloudServerNotAnswering;
    case CloudFailure::nameTaken:
        return TextKey::cloudNameTaken;
    case CloudFailure::serverForbidden:
        return TextKey::cloudServerForbidden;
    case CloudFailure::serverNotFound:
        return TextKey::cloudServerNotFound;
    case CloudFailure::serverUnsupported:
        return TextKey::cloudServerUnsupported;
    case CloudFailure::serverFull:
        return TextKey::cloudServerFull;
    case CloudFailure::serverFailed:
        return TextKey::cloudServerFailed;
    case CloudFailure::serverRefused:
        return TextKey::cloudServerRefused;
    case CloudFailure::tooManyRedirects:
        return TextKey::cloudTooManyRedirects;
    case CloudFailure::signedOut:
        return TextKey::cloudSignedOut;
    case CloudFailure::transferIncomplete:
        return TextKey::cloudTransferIncomplete;
    case CloudFailure::uploadSourceMissing:
        return TextKey::cloudUploadSourceMissing;
    case CloudFailure::playerUnavailable:
        return TextKey::cloudPlayerUnavailable;
    case CloudFailure::dropboxNotConfigured:
        return TextKey::cloudDropboxNotConfigured;
    case CloudFailure::oneDriveNotConfigured:
        return TextKey::cloudOneDriveNotConfigured;
    case CloudFailure::pCloudNotConfigured:
        return TextKey::cloudPCloudNotConfigured;
    case CloudFailure::pickerNotConfigured:
        return TextKey::cloudPickerNotConfigured;
    case CloudFailure::pickerClientIdMalformed:
        return TextKey::cloudPickerClientIdMalformed;
    case CloudFailure::pickerFailed:
        return TextKey::cloudPickerFailed;
    case CloudFailure::oneDriveClosed:
        return TextKey::cloudOneDriveClosed;
    case CloudFailure::providerNotCreated:
        return TextKey::cloudProviderNotCreated;
    case CloudFailure::uploadUnsupported:
        return TextKey::cloudUploadNotImplemented;
    }
    return std::nullopt;
}

// A failure's own text as it may be shown: without the "Bad state: " that older versions stored
// before the queue's texts, and without a server's HTML page that older versions kept after a status.
QString shownMessage(const std::string& message) {
    QString text = QString::fromStdString(message);
    const QLatin1String stale("Bad state: ");
    // A loop, since the prefix can be stacked: "Bad state: Bad state: disk full" becomes "disk
    // full".
    while (text.startsWith(stale)) {
        text.remove(0, stale.size());
    }
    // Static, so the pattern is built once. The optional colon and the blanks belong to the match,
    // so "HTTP 502: <html>" is cut to "HTTP 502" without a trailing colon. A message that is
    // nothing but a page becomes empty.
    static const QRegularExpression html(QStringLiteral(":?\\s*<(!doctype|html|head|body|\\?xml)"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch page = html.match(text); page.hasMatch()) {
        text.truncate(page.capturedStart());
    }
    return text.trimmed();
}

} // namespace

QString CloudTexts::operator()(TextKey key) const {
    return QString::fromStdString(m_texts.text(key));
}

QString CloudTexts::operator()(TextKey key, std::initializer_list<std::pair<std::string_view, QString>> values) const {
    QString text = (*this)(key);
    // Every occurrence of a placeholder is replaced and one the text lacks is ignored, so a caller
    // may pass more than the text uses, as `error` does. The size is passed along because a
    // `string_view` need not end in a zero.
    for (const auto& [placeholder, value] : values) {
        text.replace(QString::fromUtf8(placeholder.data(), static_cast<qsizetype>(placeholder.size())), value);
    }
    return text;
}

QString CloudTexts::error(const CloudError& error) const {
    if (const std::optional<TextKey> key = failureText(error.kind)) {
        const QString detail = QString::fromStdString(error.detail);
        // The one detail is offered under both placeholders, and the text takes whichever it has.
        // The detail must therefore hold what the text of that kind expects there.
        return (*this)(*key, {{"{name}", detail}, {"{provider}", detail}});
    }
    return shownMessage(error.message);
}

// The order of the tests matters: the restart code wins over any stored kind, and a missing
// account must be caught before `error`, which has a different text for it. A task with neither
// kind nor message gives an empty text.
QString CloudTexts::taskError(const CloudTransferTask& task) const {
    if (task.errorCode == "app_restart") {
        return (*this)(TextKey::cloudTransferInterrupted);
    }
    if (task.errorKind == CloudFailure::accountMissing) {
        // The queue's own wording: the account may be gone or its sign-in no longer usable.
        return (*this)(TextKey::cloudTransferAccountMissing);
    }
    const std::string message = task.errorMessage.value_or(std::string());
    return error(CloudError{message, task.errorKind.value_or(CloudFailure::other), task.errorDetail.value_or(std::string())});
}

// The unit changes at 1024 and at 1024 * 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 5242880 gives "5.0 MB". MB is the largest unit, so 2147483648 reads "2048.0 MB".
QString cloudSizeText(std::int64_t bytes) {
    if (bytes < kKiB) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes >= kMiB) {
        return oneDecimal(static_cast<double>(bytes) / kMiB) + QStringLiteral(" MB");
    }
    return oneDecimal(static_cast<double>(bytes) / kKiB) + QStringLiteral(" KB");
}

QString cloudSpeedText(double bytesPerSecond) {
    // The negated test also catches NaN, for which every comparison is false; like zero and
    // negative speeds it gives an empty text.
    if (!(bytesPerSecond > 0)) {
        return {};
    }
    if (bytesPerSecond < kKiB) {
        // Below 1024 the speed is rounded to whole bytes: 512.6 gives "513 B/s".
        return QString::number(std::llround(bytesPerSecond)) + QStringLiteral(" B/s");
    }
    if (bytesPerSecond >= kMiB) {
        return oneDecimal(bytesPerSecond / kMiB) + QStringLiteral(" MB/s");
    }
    return oneDecimal(bytesPerSecond / kKiB) + QStringLiteral(" KB/s");
}

QString cloudDownloadProgressText(const CloudTexts& texts, std::int64_t received, std::optional<std::int64_t> total) {
    // A total of zero or less counts as unknown, which also keeps zero out of the division.
    if (total && *total > 0) {
        // Whole percent, rounded down: 700 of 900 gives 77. The clamp holds the figure at 100 when
        // more arrives than was announced: 950 of 900 would give 105.
        const std::int64_t percent = std::clamp<std::int64_t>(received * 100 / *total, 0, 100);
        return texts(TextKey::cloudDownloadProgress, {{"{percent}", QString::number(percent)},
                                                      {"{received}", cloudSizeText(received)},
                                                      {"{total}", cloudSizeText(*total)}});
    }
    return texts(TextKey::cloudDownloadProgressUnknown, {{"{received}", cloudSizeText(received)}});
}

// `name` matters only for the downloading step, and `received` and `total` only for the progress
// step; the other steps have fixed texts.
QString cloudOpenStatusText(const CloudTexts& texts, const CloudOpenStatus& status) {
    switch (status.step) {
    case CloudOpenStatus::Step::opening:
        return texts(TextKey::cloudOpening);
    case CloudOpenStatus::Step::connecting:
        return texts(TextKey::cloudConnecting);
    case CloudOpenStatus::Step::downloading:
        return texts(TextKey::cloudDownloadingName, {{"{name}", toQString(status.name)}});
    case CloudOpenStatus::Step::progress:
        return cloudDownloadProgressText(texts, status.received, status.total);
    case CloudOpenStatus::Step::streamRefused:
        return texts(TextKey::cloudPlayAfterDownload);
    }
    return {};
}

} // namespace vantrel

#include "screens/cloud/cloud_texts.h"

#include "app/app_state.h"

namespace vantrel {
namespace {

std::optional<TextKey> failureText(CloudFailure kind) {
    switch (kind) {
    case CloudFailure::other:
        return std::nullopt;
    case CloudFailure::keyringUnavailable:
        return TextKey::cloudKeyringUnavailable;
    case CloudFailure::notSecureServer:
        return TextKey::cloudNotSecureServer;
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
    }
    return std::nullopt;
}

} // namespace

CloudTexts::CloudTexts(AppState& state) : m_texts(AppLocalizations::forLanguageCode(state.settings().languageCode())) {}

QString CloudTexts::operator()(TextKey key) const {
    return QString::fromStdString(m_texts.text(key));
}

QString CloudTexts::operator()(TextKey key, std::initializer_list<std::pair<std::string_view, QString>> values) const {
    QString text = (*this)(key);
    for (const auto& [placeholder, value] : values) {
        text.replace(QString::fromUtf8(placeholder.data(), static_cast<qsizetype>(placeholder.size())), value);
    }
    return text;
}

QString CloudTexts::error(const CloudError& error) const {
    if (const std::optional<TextKey> key = failureText(error.kind)) {
        return (*this)(*key);
    }
    return QString::fromStdString(error.message);
}

} // namespace vantrel

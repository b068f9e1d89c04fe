/*
 * Derives the picker's URL scheme and redirect address from its client id. The id is trimmed at
 * each use, so a setting of blanks counts as empty and stray spaces never reach the scheme.
 */
#include "cloud/google_oauth_config.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace vantrel {
namespace {

QString trimmedId(const std::string& id) {
    return QString::fromStdString(id).trimmed();
}

} // namespace

bool GoogleOAuthConfig::hasPickerClientId() const {
    return !trimmedId(pickerClientId).isEmpty();
}

CloudResult<std::string> GoogleOAuthConfig::pickerUrlScheme() const {
    const QString id = trimmedId(pickerClientId);
    const QString suffix =
        QString::fromUtf8(kClientIdSuffix.data(), static_cast<qsizetype>(kClientIdSuffix.size()));
    if (!id.endsWith(suffix)) {
        return cloudError(CloudFailure::pickerClientIdMalformed,
                          "the picker client id does not end with *" + std::string(kClientIdSuffix),
                          std::string(kClientIdSuffix));
    }
    // The suffix begins with a dot, so SkipEmptyParts is needed to drop the empty first label. The
    // id "12-ab.apps.googleusercontent.com" becomes "com.googleusercontent.apps.12-ab".
    QStringList labels = suffix.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(labels.begin(), labels.end());
    const QString scheme = labels.join(QLatin1Char('.')) + QLatin1Char('.') + id.chopped(suffix.size());
    return scheme.toStdString();
}

CloudResult<std::string> GoogleOAuthConfig::pickerRedirectUri() const {
    CloudResult<std::string> scheme = pickerUrlScheme();
    if (!scheme) {
        return scheme;
    }
    return scheme.value() + std::string(kRedirectPath);
}

} // namespace vantrel

#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include <QString>

#include "cloud/cloud_result.h"
#include "localization/app_localizations.h"

namespace vantrel {

class AppState;

// The cloud screens' texts in the application's chosen language.
class CloudTexts {
public:
    explicit CloudTexts(AppState& state);
    explicit CloudTexts(AppLocalizations texts) : m_texts(std::move(texts)) {}

    QString operator()(TextKey key) const;
    // The text with each "{placeholder}" replaced by its value (put in as it is).
    QString operator()(TextKey key, std::initializer_list<std::pair<std::string_view, QString>> values) const;
    // What a cloud failure says to the user: the failures the screens know in the user's own words,
    // any other by its message.
    QString error(const CloudError& error) const;

private:
    AppLocalizations m_texts;
};

} // namespace vantrel

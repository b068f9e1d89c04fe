#pragma once

#include <QString>

#include "app/facades/media_facade.h"
#include "localization/app_localizations.h"

namespace vantrel {

// One text of the catalogue as Qt shows it.
inline QString qText(const AppLocalizations& texts, TextKey key) { return QString::fromStdString(texts.text(key)); }

// The catalogue in the language the media views are shown in now.
inline AppLocalizations mediaTexts(const MediaFacade& media) {
    return AppLocalizations::forLanguageCode(media.languageCode());
}

inline QString mediaText(const MediaFacade& media, TextKey key) { return qText(mediaTexts(media), key); }

} // namespace vantrel

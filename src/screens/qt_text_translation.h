#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <QLocale>
#include <QString>

class QTranslator;

namespace vantrel {

// Qt's own texts (the text fields' menus, dialogs Qt draws) and the default QLocale follow the
// application's language instead of the system's: one translator of Qt's catalogues, replaced when
// the language changes and removed with this object (which also puts the earlier default locale back).
class QtTextTranslation {
public:
    // Qt's installed catalogues by default.
    explicit QtTextTranslation(QString catalogueFolder = {});
    ~QtTextTranslation();
    QtTextTranslation(const QtTextTranslation&) = delete;
    QtTextTranslation& operator=(const QtTextTranslation&) = delete;

    // For one of the application's language codes ("de", "zh-Hans", ...): sets the default locale and
    // installs Qt's catalogue for it. False when Qt has no catalogue for it: Qt's texts stay English.
    bool apply(std::string_view languageCode);

private:
    QString m_catalogueFolder;
    QLocale m_previousDefault;
    std::string m_languageCode;
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace vantrel

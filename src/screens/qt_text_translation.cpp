#include "screens/qt_text_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcQtTexts, "vantrel.qttexts")

namespace vantrel {

QtTextTranslation::QtTextTranslation(QString catalogueFolder)
    : m_catalogueFolder(catalogueFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                                  : std::move(catalogueFolder)) {}

QtTextTranslation::~QtTextTranslation() {
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
    if (!m_languageCode.empty()) {
        QLocale::setDefault(m_previousDefault);
    }
}

bool QtTextTranslation::apply(std::string_view languageCode) {
    if (m_translator && languageCode == m_languageCode) {
        return true;
    }
    m_languageCode = std::string(languageCode);
    // The codes are BCP 47 tags, so "zh-Hant" reads as Traditional Chinese and "pt" as Brazilian.
    const QLocale locale(QString::fromUtf8(languageCode.data(), static_cast<qsizetype>(languageCode.size())));
    QLocale::setDefault(locale);
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), m_catalogueFolder)) {
        qCInfo(lcQtTexts) << "no Qt catalogue for" << locale.name() << "in" << m_catalogueFolder;
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    return true;
}

} // namespace vantrel

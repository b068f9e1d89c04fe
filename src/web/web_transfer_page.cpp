#include "web/web_transfer_page.h"

#include <QFile>
#include <QLoggingCategory>

#include "utils/json_read.h"

Q_LOGGING_CATEGORY(lcWebPage, "vantrel.web.page")

namespace vantrel {

namespace {

std::string resourceText(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcWebPage) << "the page resource" << path << "is missing";
        return {};
    }
    return file.readAll().toStdString();
}

void replaceOnce(std::string& text, std::string_view placeholder, std::string_view value) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

} // namespace

std::string webTransferPageHtml(std::string_view code) {
    static const std::string kTemplate = resourceText(":/web/transfer_page.html");
    std::string page = kTemplate;
    std::string codeLiteral;
    appendJsonString(codeLiteral, code);
    replaceOnce(page, "{{CODE_TEXT}}", code);
    replaceOnce(page, "{{CODE_JSON}}", codeLiteral);
    return page;
}

std::string invalidSessionPageHtml() {
    static const std::string kPage = resourceText(":/web/invalid_session.html");
    return kPage;
}

} // namespace vantrel

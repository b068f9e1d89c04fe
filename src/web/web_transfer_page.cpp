#include "web/web_transfer_page.h"

#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include "localization/app_localizations.h"
#include "utils/json_read.h"

Q_LOGGING_CATEGORY(lcWebPage, "vantrel.web.page")

namespace vantrel {

namespace {

// Only the page's own group of the catalogue can be named by its templates.
constexpr std::string_view kPageKeyPrefix = "webPage";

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

std::string htmlEscaped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped().toStdString();
}

// A JSON string literal that can stand inside a script element: no "</script>", "<!--" or entity in it.
std::string scriptStringLiteral(std::string_view text) {
    std::string literal;
    appendJsonString(literal, text);
    std::string safe;
    safe.reserve(literal.size());
    for (const char c : literal) {
        switch (c) {
        case '<':
            safe += "\\u003c";
            break;
        case '>':
            safe += "\\u003e";
            break;
        case '&':
            safe += "\\u0026";
            break;
        default:
            safe += c;
        }
    }
    return safe;
}

// Puts the texts into a template: "{{html:<key>}}" becomes the key's text escaped for markup and
// "{{json:<key>}}" its text as a script string literal; "{{lang}}" becomes the page's language.
std::string withTexts(std::string_view page, const AppLocalizations& texts) {
    // Simplified Chinese keeps the page's own language tag.
    const std::string language = texts.code() == "zh-Hans" ? std::string("zh-CN") : std::string(texts.code());
    std::string out;
    out.reserve(page.size() + page.size() / 2);
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t open = page.find("{{", at);
        const std::size_t close = open == std::string_view::npos ? open : page.find("}}", open);
        if (close == std::string_view::npos) {
            break;
        }
        out.append(page.substr(at, open - at));
        const std::string_view placeholder = page.substr(open + 2, close - open - 2);
        const std::size_t colon = placeholder.find(':');
        const std::string_view form = placeholder.substr(0, colon);
        const std::string_view key = colon == std::string_view::npos ? std::string_view() : placeholder.substr(colon + 1);
        if (placeholder == "lang") {
            out += htmlEscaped(language);
        } else if (key.starts_with(kPageKeyPrefix) && form == "html") {
            out += htmlEscaped(texts.text(key));
        } else if (key.starts_with(kPageKeyPrefix) && form == "json") {
            out += scriptStringLiteral(texts.text(key));
        } else {
            out.append(page.substr(open, close + 2 - open)); // another placeholder: filled elsewhere
        }
        at = close + 2;
    }
    out.append(page.substr(std::min(at, page.size())));
    return out;
}

} // namespace

std::string webTransferPageHtml(std::string_view code, const AppLocalizations& texts) {
    static const std::string kTemplate = resourceText(":/web/transfer_page.html");
    std::string page = withTexts(kTemplate, texts);
    std::string codeLiteral;
    appendJsonString(codeLiteral, code);
    replaceOnce(page, "{{CODE_TEXT}}", code);
    replaceOnce(page, "{{CODE_JSON}}", codeLiteral);
    return page;
}

std::string invalidSessionPageHtml(const AppLocalizations& texts) {
    static const std::string kTemplate = resourceText(":/web/invalid_session.html");
    return withTexts(kTemplate, texts);
}

} // namespace vantrel

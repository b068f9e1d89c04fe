#include "screens/presentation/not_sent_notice.h"

#include "localization/app_localizations.h"
#include "transfer/file_send_policy.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

namespace vantrel {
namespace {

// The names one notice lists: about three of its lines. The rest is cut with an ellipsis, so the
// notice stays short however many files were not sent.
constexpr qsizetype kMaxNamesShown = 200;

} // namespace

std::vector<std::string> notSentFileNames(const FileSendReport& report) {
    std::vector<std::string> names;
    for (const FileSendReport::Item& item : report.items) {
        if (!item.sent) {
            names.push_back(item.name);
        }
    }
    return names;
}

QString notSentText(const AppLocalizations& texts, const std::vector<std::string>& names) {
    QString joined;
    for (const std::string& name : names) {
        if (joined.size() > kMaxNamesShown) {
            break; // the rest is cut anyway
        }
        joined += (joined.isEmpty() ? QString() : QStringLiteral(", ")) + toQString(name);
    }
    return toQString(texts.fileSendFailed(cutWithEllipsis(joined, kMaxNamesShown).toStdString()));
}

} // namespace vantrel

#include "screens/presentation/not_sent_notice.h"

#include "localization/app_localizations.h"
#include "transfer/file_send_policy.h"

namespace vantrel {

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
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    return QString::fromStdString(texts.fileSendFailed(joined));
}

} // namespace vantrel

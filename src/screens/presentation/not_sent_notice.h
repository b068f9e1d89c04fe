#pragma once

#include <string>
#include <vector>

#include <QString>

namespace vantrel {

class AppLocalizations;
struct FileSendReport;

// The names of the files of `report` that were not sent, in their order.
std::vector<std::string> notSentFileNames(const FileSendReport& report);

// One notice's text naming the files of `names` as not sent (at least one name): a notice per file
// would lose names past the notice queue's bound. A long list is cut with an ellipsis.
QString notSentText(const AppLocalizations& texts, const std::vector<std::string>& names);

} // namespace vantrel

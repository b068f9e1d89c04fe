#include "widgets/zip_export_notice.h"

#include <QString>

#include "widgets/notice.h"

namespace vantrel {

void showZipExportResult(QWidget* from, const AppLocalizations& texts, const std::optional<ExportedArchive>& archive) {
    if (!archive) {
        showNotice(from, QString::fromStdString(texts.text(TextKey::exportAsZipFailed)));
    } else if (!archive->opened) {
        showNotice(from, QString::fromStdString(texts.savedTo(archive->path)));
    }
}

} // namespace vantrel

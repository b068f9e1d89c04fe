#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "localization/app_localizations.h"
#include "localization/text_key.h"
#include "models/appearance.h"
#include "models/transfer_records.h"

namespace vantrel {

// One line of the details list: a folder file record, or the one line of a message without records.
struct TransferDetailsRow {
    QString title;
    QString sizeText; // empty when the size is not known
    QString statusText;
    // The colour of the icon and the status; none for the message's own line (drawn in the text colour).
    std::optional<QColor> statusColor;
};

// What the details sheet shows of one transfer message, read once from the message as it was when the
// sheet opened (the sheet never looks it up again).
struct TransferDetailsContent {
    QString title;
    // The message's file name, or the title again when it has none.
    QString nameLine;
    // Completed and failed files of all records (1 in total for a message without records).
    QString summary;
    bool canExportAsZip = false;
    // True when `rows` holds the message's own line instead of folder file records.
    bool singleFile = false;
    std::vector<TransferDetailsRow> rows;

    static TransferDetailsContent of(const TransferMessage& message, const AppLocalizations& texts,
                                     Brightness brightness);
};

// The label and colour of one folder file's status.
TextKey transferFileStatusLabel(TransferFileStatus status);
QColor transferFileStatusColor(TransferFileStatus status, Brightness brightness);
// The status text of a message without folder file records.
TextKey transferMessageStatusLabel(TransferStatus status);
// The size of a message without records: MB from 1 MiB, else KB (512 bytes read "0.5 KB"); that line
// has no form in B or GB.
QString singleFileSizeText(std::int64_t bytes);

} // namespace vantrel

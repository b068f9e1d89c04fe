#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <QString>

#include "app/cloud_playback.h"
#include "cloud/cloud_result.h"
#include "cloud/cloud_transfer_task.h"
#include "localization/app_localizations.h"

namespace vantrel {

// The cloud screens' texts in the application's chosen language.
class CloudTexts {
public:
    explicit CloudTexts(AppLocalizations texts) : m_texts(std::move(texts)) {}

    QString operator()(TextKey key) const;
    // The text with each "{placeholder}" replaced by its value (put in as it is).
    QString operator()(TextKey key, std::initializer_list<std::pair<std::string_view, QString>> values) const;
    // What a cloud failure says to the user: the failures the screens know in the user's own words,
    // any other by its message.
    QString error(const CloudError& error) const;
    // What a failed transfer says: its kind in the user's words where known, else its stored text.
    QString taskError(const CloudTransferTask& task) const;

private:
    AppLocalizations m_texts;
};

// The size text of the cloud screens: "512 B", "1.5 KB", "3.0 MB" (no larger unit).
QString cloudSizeText(std::int64_t bytes);
// A speed in bytes per second: empty when not above 0, else "1024 B/s", "1.5 KB/s", "2.0 MB/s".
QString cloudSpeedText(double bytesPerSecond);
// A download's progress while a file is fetched to be opened: "正在下载 50%（1.5 KB / 3.0 KB）", or
// "正在下载 1.5 KB…" without a known total.
QString cloudDownloadProgressText(const CloudTexts& texts, std::int64_t received, std::optional<std::int64_t> total);
// The status line while a drive's file is being opened.
QString cloudOpenStatusText(const CloudTexts& texts, const CloudOpenStatus& status);

} // namespace vantrel

#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

class QWidget;

namespace vantrel {

// The single file type a file dialog offers, so the user cannot switch to all files.
struct FileTypeFilter {
    QString name;
    QStringList patterns; // "*.jpg", ...

    bool operator==(const FileTypeFilter&) const = default;
};

// "image", "video" and "audio" have a filter; "file", "directory" and every other text (kinds are
// compared exactly, so "Image" too) have none.
std::optional<FileTypeFilter> fileTypeFilterForKind(std::string_view kind);

struct FileDialogRequest {
    bool pickFolder = false;              // one existing folder; otherwise one or more existing files
    QString initialFolder;                // empty, or not a folder: the dialog's own default
    std::optional<FileTypeFilter> filter; // files only

    bool operator==(const FileDialogRequest&) const = default;
};

// How a dialog ended: none when it could not be opened at all; otherwise the chosen paths, empty when
// the user cancelled.
using FileDialogOutcome = std::optional<QStringList>;

// The system's file and folder dialogs.
class FileDialogs {
public:
    using Done = std::function<void(FileDialogOutcome outcome)>;

    virtual ~FileDialogs() = default;

    // Shows the dialog over `owner` (null: none) without blocking the event loop; `done` runs exactly
    // once, possibly before show() returns.
    virtual void show(QWidget* owner, const FileDialogRequest& request, Done done) = 0;
};

// QFileDialog, window-modal over its owner (the desktop's portal dialog where the platform uses one).
class QtFileDialogs final : public FileDialogs {
public:
    void show(QWidget* owner, const FileDialogRequest& request, Done done) override;
};

} // namespace vantrel

#include "host/file_dialogs.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace vantrel {

namespace {

FileTypeFilter filterOf(const char* name, std::initializer_list<const char*> extensions) {
    FileTypeFilter filter{QString::fromLatin1(name), {}};
    for (const char* extension : extensions) {
        filter.patterns.append(QStringLiteral("*.") + QString::fromLatin1(extension));
    }
    return filter;
}

// "Images (*.jpg *.JPG ...)". Linux file systems, and so the dialogs, match names case-sensitively,
// while the filter means a type whatever its case: "IMG_0001.JPG" from a camera must show too.
QString nameFilterText(const FileTypeFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : filter.patterns) {
        patterns.append(pattern);
        if (pattern.toUpper() != pattern) {
            patterns.append(pattern.toUpper());
        }
    }
    return filter.name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

std::optional<FileTypeFilter> fileTypeFilterForKind(std::string_view kind) {
    if (kind == "image") {
        return filterOf("Images", {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif"});
    }
    if (kind == "video") {
        return filterOf("Videos", {"mp4", "mov", "avi", "mkv", "webm", "wmv", "m4v"});
    }
    if (kind == "audio") {
        return filterOf("Audio", {"mp3", "wav", "aac", "m4a", "flac", "ogg", "wma"});
    }
    return std::nullopt;
}

void QtFileDialogs::show(QWidget* owner, const FileDialogRequest& request, Done done) {
    // Dialogs are widgets: without a widget application there is nothing to show them with.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        done(std::nullopt);
        return;
    }
    auto* dialog = new QFileDialog(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.pickFolder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFiles);
        if (request.filter) {
            dialog->setNameFilter(nameFilterText(*request.filter));
        }
    }
    if (!request.initialFolder.isEmpty() && QFileInfo(request.initialFolder).isDir()) {
        dialog->setDirectory(request.initialFolder);
    }
    dialog->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    // Exactly one outcome: the dialog's answer, or a cancel when it is destroyed unanswered (its owner
    // closed under it).
    auto pending = std::make_shared<Done>(std::move(done));
    const auto finish = [pending](FileDialogOutcome outcome) {
        if (*pending) {
            const Done callback = std::exchange(*pending, nullptr);
            callback(std::move(outcome));
        }
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, finish](int code) {
        finish(code == QDialog::Accepted ? dialog->selectedFiles() : QStringList{});
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, dialog, [finish] { finish(QStringList{}); });
    dialog->open();
}

} // namespace vantrel

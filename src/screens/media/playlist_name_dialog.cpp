/*
 * Asks for a playlist name in a dialog and hands it back through a coroutine: the trimmed text
 * when accepted, nothing when the dialog is cancelled or the text is blank.
 */
#include "screens/media/playlist_name_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "widgets/app_dialog.h"

namespace vantrel {

QCoro::Task<std::optional<std::string>> PlaylistNameDialog::ask(QWidget* parent, const AppLocalizations& texts,
                                                                QString title, QString hint, QString initialName) {
    auto* dialog = new AppDialog(parent, title);
    dialog->setObjectName("playlistNameDialog");
    auto* field = new QLineEdit(initialName, dialog);
    field->setObjectName("playlistNameField");
    field->setPlaceholderText(hint.isEmpty() ? QString::fromStdString(texts.text(TextKey::playlistNameHint)) : hint);
    field->setMinimumWidth(320);
    dialog->contentLayout().addWidget(field);
    dialog->addClosingAction(QString::fromStdString(texts.text(TextKey::cancel)), QStringLiteral("dialogCancel"),
                             QDialog::Rejected);
    dialog->addClosingAction(QString::fromStdString(texts.text(TextKey::save)), QStringLiteral("dialogConfirm"),
                             QDialog::Accepted, AppDialog::ActionRole::primary);
    // Return accepts the dialog with the same result as the save button.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->done(QDialog::Accepted); });
    field->setFocus();
    // The text is read before the dialog goes: run() deletes it later in the event loop.
    QString answer;
    // Connected before run() so the text is caught as the dialog finishes. `answer` lives in the
    // coroutine's frame, which outlasts the wait, so the reference stays valid.
    QObject::connect(dialog, &QDialog::finished, dialog, [&answer, field](int result) {
        if (result == QDialog::Accepted) {
            answer = field->text().trimmed();
        }
    });
    const int result = co_await dialog->run();
    // "  Jazz " comes back as "Jazz"; a name of spaces alone trims to nothing and counts as
    // cancelled.
    if (result != QDialog::Accepted || answer.isEmpty()) {
        co_return std::nullopt;
    }
    co_return answer.toStdString();
}

} // namespace vantrel

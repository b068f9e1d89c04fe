/*
 * Builds the help and notifications dialogs of the desktop shell and supplies the number of open
 * notifications. A notification is a transfer message that is pending or failed, and one predicate
 * decides this for both the list and the count. The notifications dialog lists the first few as
 * rows built from a copy of the messages taken at opening. An incoming pending row has a button
 * that starts the accept as a task of the dialog, which closes when the accept completes.
 */
#include "screens/desktop/shell/desktop_shell_dialogs.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/desktop_shell_look.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/css_color.h"
#include "utils/owned_task.h"
#include "widgets/app_dialog.h"
#include "widgets/asset_icon.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// Limits only the rows in the dialog; desktopNotificationCount still counts every match.
constexpr std::size_t kListedMessages = 6;
constexpr int kContentWidth = 420;
constexpr int kRowIconSide = 24;
constexpr QRgb kAccent = AppColors::kAccent;
constexpr QRgb kAlertRed = AppColors::kAlertRed;
constexpr char kProductName[] = "Vantrel";

// The single test for what counts as a notification; a change here affects the list and the count
// alike.
bool isPendingOrFailed(const TransferMessage& message) {
    return message.status == TransferStatus::pending || message.status == TransferStatus::failed;
}

// The leading glyph of a row: an error mark in red for a failure, a download arrow in blue otherwise.
class RowGlyph final : public QWidget {
public:
    RowGlyph(bool failed, QWidget* parent) : QWidget(parent), m_failed(failed) {
        setFixedSize(kRowIconSide, kRowIconSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialGlyph(painter, rect(), m_failed ? QStringLiteral("error") : QStringLiteral("download"),
                           kRowIconSide, QColor::fromRgba(m_failed ? kAlertRed : kAccent));
    }

private:
    bool m_failed;
};

// Picks the first that is present and not empty: the file name, then the text, then the label of
// the message kind.
QString rowTitle(const TransferMessage& message, const AppLocalizations& texts) {
    if (message.fileName && !message.fileName->empty()) {
        return QString::fromStdString(*message.fileName);
    }
    if (message.text && !message.text->empty()) {
        // One line: a multi-line text shows its first line.
        return QString::fromStdString(*message.text).section(QLatin1Char('\n'), 0, 0);
    }
    return QString::fromStdString(texts.kindLabel(message.kind));
}

// The status text of the two statuses listed here, worded as the conversation view words them.
QString rowSubtitle(const TransferMessage& message, const AppLocalizations& texts) {
    return desktopShellText(texts, message.status == TransferStatus::failed ? TextKey::failed : TextKey::pendingConfirm);
}

// Bound to the dialog by the guard of its tasks: the outcome shows in the conversation, and the dialog
// closes if it is still open when the accept ends.
OwnedTask<> acceptAndClose(TaskLifetime::Guard, AppDialog& dialog, ConversationsFacade& conversations,
                           TransferMessage message) {
    // The coroutine owns its copy of the message, so the wait does not depend on the row or the
    // click handler. Nothing needs the copy afterwards, so it is moved on.
    co_await conversations.accept(std::move(message));
    dialog.accept();
}

// Builds one row with glyph, title and status, and a receive button where accepting is possible.
// The row starts as a child of the dialog, and the caller moves it into the content widget.
QWidget* notificationRow(AppDialog& dialog, const AppFacades& facades, const TransferMessage& message,
                         const AppLocalizations& texts) {
    auto* row = new QWidget(&dialog);
    row->setObjectName("notificationRow");
    // Records on the widget which message the row stands for.
    row->setProperty("messageId", QString::fromStdString(message.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(14);
    layout->addWidget(new RowGlyph(message.status == TransferStatus::failed, row));

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new DesktopShellElidedLabel(row);
    title->setObjectName("notificationTitle");
    title->setFullText(rowTitle(message, texts));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    auto* subtitle = new PlainTextLabel(rowSubtitle(message, texts), row);
    subtitle->setObjectName("notificationSubtitle");
    subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(desktopShellColor(desktopShellColors(facades.settings).secondaryText))));
    lines->addWidget(title);
    lines->addWidget(subtitle);
    layout->addLayout(lines, 1);

    // Accepting is an operation on incoming items only: our own waiting sends get no button.
    if (message.status == TransferStatus::pending && message.direction == TransferDirection::incoming) {
        auto* receive = new QPushButton(desktopShellText(texts, TextKey::receive), row);
        receive->setObjectName("receiveButton");
        receive->setProperty(kThemeRoleProperty, "textButton");
        receive->setCursor(Qt::PointingHandCursor);
        // Keeps Enter in the dialog from triggering an accept by way of an auto-default button.
        receive->setAutoDefault(false);
        // The click can come long after the row was built, so the handler holds guarded pointers
        // to the dialog and the facade and its own copy of the message, not references to this
        // function's arguments.
        QPointer<AppDialog> guard(&dialog);
        QPointer<ConversationsFacade> alive(&facades.conversations);
        QObject::connect(receive, &QPushButton::clicked, &dialog, [guard, alive, message, receive] {
            // A facade can still exist but already be disposed, so a non-null pointer alone is not
            // enough to start an accept.
            if (guard.isNull() || alive.isNull() || alive->isDisposed()) {
                return;
            }
            // Disabled before the task starts, so a second click cannot start another accept for
            // the same message.
            receive->setEnabled(false);
            // The task belongs to the dialog's own task lifetime and carries its guard, which ties
            // the later call on the dialog to the dialog still being there.
            guard->tasks().start(acceptAndClose(guard->tasks().guard(), *guard, *alive, message));
        });
        layout->addWidget(receive);
    }
    return row;
}

} // namespace

std::vector<TransferMessage> desktopNotificationMessages(const ConversationsFacade& conversations) {
    std::vector<TransferMessage> messages = conversations.historyMessages();
    // Erasing keeps the remaining messages in history order, so the dialog's limit takes the first
    // matches of that order.
    std::erase_if(messages, [](const TransferMessage& message) { return !isPendingOrFailed(message); });
    return messages;
}

// Counts across all contacts without building a list. With 3 matches for one contact and 5 for
// another it returns 8, although the dialog would list 6.
int desktopNotificationCount(const ConversationsFacade& conversations) {
    int count = 0;
    for (const auto& [contactId, messages] : conversations.messagesByContact()) {
        count += static_cast<int>(std::count_if(messages.begin(), messages.end(), isPendingOrFailed));
    }
    return count;
}

// Opens the help text without waiting for it to close. Title and body are composed once, in the
// language set at that moment.
AppDialog* showDesktopHelp(QWidget* parent, const AppFacades& facades) {
    const AppLocalizations texts = desktopShellTexts(facades.settings);
    auto* dialog = new AppDialog(parent, QStringLiteral("%1 %2").arg(QLatin1String(kProductName),
                                                                      desktopShellText(texts, TextKey::help)));
    dialog->setObjectName("desktopHelpDialog");
    dialog->setClosesOnClickBeside(true);
    auto* body =
        new PlainTextLabel(desktopShellText(texts, TextKey::discoveryDescription) + QLatin1Char('\n') +
                               desktopShellText(texts, TextKey::receiveConfirmationSubtitle),
                           dialog);
    body->setObjectName("helpText");
    body->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow column, so a least width keeps the lines
    // readable.
    body->setMinimumWidth(kContentWidth);
    dialog->contentLayout().addWidget(body);
    dialog->addClosingAction(desktopShellText(texts, TextKey::ok), QStringLiteral("okButton"), QDialog::Accepted,
                             AppDialog::ActionRole::primary);
    dialog->open();
    return dialog;
}

// Opens the list without waiting. The rows are built once from the messages at this moment, and
// nothing here updates them while the dialog is open.
AppDialog* showDesktopNotifications(QWidget* parent, const AppFacades& facades) {
    const AppLocalizations texts = desktopShellTexts(facades.settings);
    std::vector<TransferMessage> messages = desktopNotificationMessages(facades.conversations);
    // The minimum matters because resize can also grow a vector: 9 messages become 6, but 3 stay 3
    // instead of being padded with blank ones.
    messages.resize(std::min(messages.size(), kListedMessages));

    auto* dialog = new AppDialog(parent, desktopShellText(texts, TextKey::pendingConfirm));
    dialog->setObjectName("desktopNotificationsDialog");
    dialog->setClosesOnClickBeside(true);
    auto* content = new QWidget(dialog);
    // The fixed width gives long titles a limit to be elided against, so they cannot widen the
    // dialog.
    content->setFixedWidth(kContentWidth);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // With nothing to list, one line of text stands in for the rows, and the loop below adds none.
    if (messages.empty()) {
        auto* empty = new PlainTextLabel(desktopShellText(texts, TextKey::noMessages), content);
        empty->setObjectName("notificationsEmpty");
        rows->addWidget(empty);
    }
    for (const TransferMessage& message : messages) {
        QWidget* row = notificationRow(*dialog, facades, message, texts);
        // Moves ownership to the content widget, whose layout places the row; the button's handler
        // still refers to the dialog.
        row->setParent(content);
        rows->addWidget(row);
    }
    dialog->contentLayout().addWidget(content);
    dialog->addClosingAction(desktopShellText(texts, TextKey::close), QStringLiteral("closeButton"),
                             QDialog::Rejected);
    dialog->open();
    return dialog;
}

} // namespace vantrel

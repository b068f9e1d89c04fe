/*
 * Exports the diagnostics of one transfer message to the clipboard and confirms it with a notice.
 * The shorter overload only finds the application state above the widget and hands over to the
 * other, which fetches the text, copies it and then decides whether a notice can be shown.
 */
#include "widgets/transfer_diagnostics_copy.h"

#include <optional>

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "localization/app_localizations.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"

namespace vantrel {

void copyTransferDiagnostics(QWidget* context, const TransferMessage& message) {
    // A null context skips the lookup and ends like a failed one: nothing is copied.
    if (AppState* state = context == nullptr ? nullptr : AppScope::find(context)) {
        copyTransferDiagnostics(context, *state, message);
    }
}

void copyTransferDiagnostics(QWidget* context, AppState& state, const TransferMessage& message) {
    const AppFacades& facades = state.facades();
    const AppLocalizations texts = facades.settings.texts();
    const std::string exported = facades.conversations.transferDiagnosticsFor(message);
    QGuiApplication::clipboard()->setText(QString::fromStdString(exported));
    // The copy is already done here, so a null or hidden context loses only the confirmation.
    if (context != nullptr && context->isVisible()) {
        // The user pastes it elsewhere first: the notice waits for them.
        NoticeOptions options;
        options.duration = std::nullopt;
        options.actionLabel = QString::fromStdString(texts.text(TextKey::ok));
        options.replacesCurrent = true;
        showNotice(context, QString::fromStdString(texts.text(TextKey::transferDiagnosticsCopied)), options);
    }
}

} // namespace vantrel

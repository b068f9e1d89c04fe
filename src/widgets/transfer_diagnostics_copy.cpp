#include "widgets/transfer_diagnostics_copy.h"

#include <optional>
#include <string_view>

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

#include "localization/app_localizations.h"
#include "utils/transfer_debug_log.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"

namespace vantrel {

void copyTransferDiagnostics(QWidget* context, const TransferMessage& message) {
    if (AppState* state = context == nullptr ? nullptr : AppScope::find(context)) {
        copyTransferDiagnostics(context, *state, message);
    }
}

void copyTransferDiagnostics(QWidget* context, AppState& state, const TransferMessage& message) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    std::optional<std::string_view> fileName;
    if (message.fileName) {
        fileName = *message.fileName;
    }
    const std::string exported = state.services().transferLog.exportText(
        fileName, state.identity().localPeerId(), message.contactId, message.id);
    QGuiApplication::clipboard()->setText(QString::fromStdString(exported));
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

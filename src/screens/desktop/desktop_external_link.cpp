/*
 * Opens a link through the host and shows a notice when that fails or the address is empty.
 */
#include "screens/desktop/desktop_external_link.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "localization/app_localizations.h"
#include "platform/external_link_service.h"
#include "platform/host_call_error.h"
#include "app/app_state.h"
#include "widgets/notice.h"

namespace vantrel {

QCoro::Task<> openDesktopExternalLink(QWidget* context, AppState& state, QString uri) {
    // Either object may be destroyed during the wait, so both are tracked and checked again before
    // the notice.
    const QPointer<QWidget> view(context);
    const QPointer<AppState> hub(&state);
    const ExternalLinkService links(state.services().messenger);
    QUrl url(uri);
    bool opened = false;
    if (!uri.isEmpty()) {
        try {
            opened = co_await links.open(std::move(url));
        } catch (const HostCallError&) {
            opened = false;
        }
    }
    if (!opened && view && hub) {
        const AppLocalizations texts = AppLocalizations::forLanguageCode(hub->settings().languageCode());
        showNotice(view, QString::fromStdString(texts.text(TextKey::linkUnavailable)));
    }
}

QString desktopLinkAddress(std::string_view address) {
    // The length is passed because a string view need not end in a null character.
    return QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
}

} // namespace vantrel

#include "screens/desktop/profile/desktop_profile_group_invites.h"

#include <string_view>

#include <QPointer>
#include <QWidget>

#include "localization/app_localizations.h"
#include "screens/desktop/desktop_external_link.h"
#include "screens/desktop/profile/desktop_profile_dialog_chrome.h"
#include "app/app_state.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

QCoro::Task<> confirmJoinGroup(QWidget* context, AppState& state, TextKey title, TextKey question,
                               std::string_view address) {
    const QPointer<QWidget> view(context);
    const QPointer<AppState> hub(&state);
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    const auto text = [&texts](TextKey key) { return QString::fromStdString(texts.text(key)); };
    const QString titleText = text(title);
    const QString questionText = text(question);
    const QString cancelText = text(TextKey::cancel);
    const QString joinText = text(TextKey::joinGroupChat);
    const bool confirmed = co_await confirmAction(context, titleText, questionText, cancelText, joinText, false);
    if (!confirmed || !view || !hub) {
        co_return;
    }
    QString link = desktopLinkAddress(address);
    QWidget* target = view;
    AppState& current = *hub;
    co_await openDesktopExternalLink(target, current, std::move(link));
}

} // namespace

QCoro::Task<> confirmJoinTelegramGroup(QWidget* context, AppState& state, std::string_view address) {
    co_await confirmJoinGroup(context, state, TextKey::joinTelegramGroup, TextKey::confirmJoinTelegramGroup,
                              address);
}

QCoro::Task<> confirmJoinWhatsAppGroup(QWidget* context, AppState& state, std::string_view address) {
    co_await confirmJoinGroup(context, state, TextKey::joinWhatsAppGroup, TextKey::confirmJoinWhatsAppGroup,
                              address);
}

} // namespace vantrel

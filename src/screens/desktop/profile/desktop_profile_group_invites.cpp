/*
 * Asks for confirmation before opening a group's invitation. Both public functions only choose the
 * title and question; confirmJoinGroup shows them, waits, and opens the link if the answer is yes
 * and the widget and facades are still there.
 */
#include "screens/desktop/profile/desktop_profile_group_invites.h"

#include <string_view>

#include <QPointer>
#include <QWidget>

#include "localization/app_localizations.h"
#include "screens/presentation/external_link.h"
#include "screens/desktop/profile/desktop_profile_dialog_chrome.h"
#include "app/facades/settings_facade.h"
#include "screens/desktop/desktop_facades.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

QCoro::Task<> confirmJoinGroup(QWidget* context, const AppFacades& facades, TextKey title, TextKey question,
                               std::string_view address) {
    // The widget can be destroyed while the question is open, so it is watched here. The facades
    // are kept in `hub` for the same reason, and `facades` is not read after the wait.
    const QPointer<QWidget> view(context);
    DesktopFacades hub;
    hub.reset(facades);
    const AppLocalizations texts = facades.settings.texts();
    const auto text = [&texts](TextKey key) { return QString::fromStdString(texts.text(key)); };
    const QString titleText = text(title);
    const QString questionText = text(question);
    const QString cancelText = text(TextKey::cancel);
    const QString joinText = text(TextKey::joinGroupChat);
    const bool confirmed = co_await confirmAction(context, titleText, questionText, cancelText, joinText, false);
    if (!confirmed || !view || !hub) {
        co_return;
    }
    // `address` is a view read only after the answer, so its characters must outlive the question.
    QString link = externalLinkAddress(address);
    QWidget* target = view;
    co_await openExternalLink(target, *hub, std::move(link));
}

} // namespace

QCoro::Task<> confirmJoinTelegramGroup(QWidget* context, const AppFacades& facades, std::string_view address) {
    return confirmJoinGroup(context, facades, TextKey::joinTelegramGroup, TextKey::confirmJoinTelegramGroup, address);
}

QCoro::Task<> confirmJoinWhatsAppGroup(QWidget* context, const AppFacades& facades, std::string_view address) {
    return confirmJoinGroup(context, facades, TextKey::joinWhatsAppGroup, TextKey::confirmJoinWhatsAppGroup, address);
}

} // namespace vantrel

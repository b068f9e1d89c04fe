#include "screens/presentation/external_link.h"

#include <QPointer>
#include <QWidget>

#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "localization/app_localizations.h"
#include "widgets/notice.h"

namespace vantrel {

QCoro::Task<> openExternalLink(QWidget* context, const AppFacades& facades, QString uri) {
    const QPointer<QWidget> view(context);
    const QPointer<SettingsFacade> settings(&facades.settings);
    const bool opened = co_await facades.conversations.openExternalLink(std::move(uri));
    if (!opened && view && settings) {
        showNotice(view, QString::fromStdString(settings->texts().text(TextKey::linkUnavailable)));
    }
}

QString externalLinkAddress(std::string_view address) {
    return QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
}

} // namespace vantrel

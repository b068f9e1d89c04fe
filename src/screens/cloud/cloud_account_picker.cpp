#include "screens/cloud/cloud_account_picker.h"

#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/facades/cloud_browser_texts.h"
#include "app/facades/cloud_facade.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_stack.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

// The dialog closes with this plus the index of the chosen row; anything else is a dismissal.
constexpr int kFirstRowResult = 100;

QCoro::Task<std::optional<std::string>> chooseAccount(QWidget* from, CloudFacade& cloud,
                                                      std::vector<CloudAccount> accounts) {
    auto* dialog = new AppDialog(from, CloudTexts(cloud.texts())(TextKey::cloudChooseAccount));
    dialog->setObjectName(QStringLiteral("cloudAccountPicker"));
    dialog->setStyleSheet(cloudPageStyleSheet(cloud.brightness()));
    dialog->setMinimumWidth(380);
    auto* card = new QWidget(dialog);
    setCloudRole(card, "card");
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const CloudAccount& account = accounts[i];
        QPushButton* row = cloudListRow(QStringLiteral("cloud_queue"), QString::fromStdString(account.listTitle()),
                                        QString::fromStdString(account.listSubtitle()), card);
        row->setObjectName(QStringLiteral("cloudPickerRow"));
        row->setProperty("accountId", QString::fromStdString(account.id));
        const int result = kFirstRowResult + static_cast<int>(i);
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
        rows->addWidget(row);
    }
    dialog->contentLayout().addWidget(card);
    QCoro::Task<int> closing = dialog->run();
    const int result = co_await std::move(closing);
    const int index = result - kFirstRowResult;
    if (index < 0 || index >= static_cast<int>(accounts.size())) {
        co_return std::nullopt;
    }
    co_return accounts[static_cast<std::size_t>(index)].id;
}

// Shows the add-account page over `from` and waits until it closes, with or without an account.
QCoro::Task<> addAccountOnItsPage(QWidget* from, CloudFacade& cloud) {
    SharedResult<std::optional<CloudAccount>> closed;
    auto* page = new AddCloudAccountPage(cloud);
    QObject::connect(page, &AddCloudAccountPage::closed, page, settleOnClose(closed));
    CloudPageStack::push(from, page);
    co_await closed.settled();
}

} // namespace

QCoro::Task<std::optional<std::string>> pickCloudAccountId(QWidget* from, CloudFacade& cloudFacade) {
    QPointer<QWidget> view(from);
    QPointer<CloudFacade> cloud(&cloudFacade);
    while (true) {
        OwnedTask<> loading = cloudFacade.loadAccounts();
        co_await std::move(loading);
        if (!view || !cloud) {
            co_return std::nullopt;
        }
        std::vector<CloudAccount> visible = visibleCloudAccounts(cloudFacade.accounts());
        if (visible.size() == 1) {
            co_return visible.front().id;
        }
        if (visible.size() > 1) {
            QCoro::Task<std::optional<std::string>> choosing = chooseAccount(view, *cloud, std::move(visible));
            co_return co_await std::move(choosing);
        }
        const CloudTexts text(cloud->texts());
        QCoro::Task<bool> asking = confirmAction(view, text(TextKey::cloudNoAccountTitle), text(TextKey::cloudNoAccountText),
                                                 text(TextKey::cancel), text(TextKey::cloudGoAdd), false);
        const bool add = co_await std::move(asking);
        if (!add || !view || !cloud) {
            co_return std::nullopt;
        }
        QCoro::Task<> adding = addAccountOnItsPage(view, *cloud);
        co_await std::move(adding);
        if (!cloud) {
            co_return std::nullopt;
        }
        OwnedTask<> reloading = cloudFacade.loadAccounts();
        co_await std::move(reloading);
        if (!cloud) {
            co_return std::nullopt;
        }
        // Every stored account counts here, also one the list above leaves out: the one account there
        // is is the answer.
        const std::vector<CloudAccount>& all = cloudFacade.accounts();
        if (all.size() == 1) {
            co_return all.front().id;
        }
        if (!view || all.empty()) {
            co_return std::nullopt;
        }
    }
}

} // namespace vantrel

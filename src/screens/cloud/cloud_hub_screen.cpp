/*
 * Shows the cloud start page as a column of cards: account count, transfers, accounts and recent
 * folders. The first present() keeps the facade, connects its signals and starts bootstrap(),
 * which loads accounts and transfers while a spinner stands in for the list. The cards are never
 * patched, except for the transfer line: rebuild() deletes the whole content and builds it again
 * from the facade's current state. Changes of accounts and reloads therefore go through
 * scheduleRebuild(), which waits for the event loop, so that no widget is deleted inside its own
 * handler. Clicks open further pages or start coroutines held in m_tasks.
 */
#include "screens/cloud/cloud_hub_screen.h"

#include <algorithm>

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/facades/cloud_browser_texts.h"
#include "app/facades/cloud_facade.h"
#include "localization/app_localizations.h"
#include "screens/cloud/add_cloud_account_page.h"
#include "screens/cloud/cloud_browser_screen.h"
#include "screens/cloud/cloud_format.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/presentation/card_parts.h"
#include "screens/presentation/icon_button.h"
#include "utils/text_and_path.h"
#include "widgets/app_dialog.h"
#include "widgets/notice.h"
#include "widgets/pull_to_refresh.h"

namespace vantrel {
namespace {

// The leading FF is the alpha byte, which QColor::fromRgba() keeps, so the colour is opaque.
constexpr QRgb kAccent = 0xFF2F7DFF;

// Comes without a layout; each card builder installs its own with its own margins.
QWidget* card(QWidget* parent) {
    auto* frame = new QWidget(parent);
    setCloudRole(frame, "card");
    return frame;
}

// Only the height is fixed, so the line takes its width from the card's layout.
QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    setCloudRole(line, "divider");
    return line;
}

} // namespace

// Builds only the empty shell. The layout set here is the one rebuild() later adds the content to,
// and nothing is shown in it before present().
CloudHubScreen::CloudHubScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cloudHubScreen"));
    setCloudRole(this, "page");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// May be called on each showing of the page. Signals are connected and loading is started only
// while no facade is held, so repeated calls neither double the connections nor load again.
void CloudHubScreen::present(CloudFacade& cloud) {
    const bool first = m_cloud.isNull();
    if (first) {
        m_cloud = &cloud;
        connect(&cloud, &CloudFacade::accountsChanged, this, &CloudHubScreen::scheduleRebuild);
        // A running transfer notifies several times a second: only the transfer card's line follows
        // it, so the cards under a finger or a pointer stay where they are.
        connect(&cloud, &CloudFacade::transfersChanged, this, &CloudHubScreen::showTransferSubtitle);
        m_tasks.start(bootstrap());
    }
    // The look and the language can change with any presentation.
    const QString style = cloudPageStyleSheet(cloud.brightness()) + QString::fromStdString(cloud.languageCode());
    // The language code is part of the compared key because the sheet alone would not change with
    // the language. With both unchanged nothing is rebuilt, and the list keeps its scroll
    // position.
    if (first || style != m_styledFor) {
        m_styledFor = style;
        // The sheet is fetched again without the language code, which is part of the key only and
        // not valid style sheet text.
        setStyleSheet(cloudPageStyleSheet(cloud.brightness()));
        rebuild();
    }
}

OwnedTask<> CloudHubScreen::bootstrap() {
    // This pointer is used only to start the two loads, before the first co_await, so nothing is
    // reached through it after a wait.
    CloudFacade* cloud = m_cloud.data();
    // Both load together; what either fails to read is simply not shown.
    OwnedTask<> accounts = cloud->loadAccounts();
    OwnedTask<> queue = cloud->loadTransfers();
    co_await std::move(accounts);
    co_await std::move(queue);
    if (m_loading) {
        // The first loading: no list exists yet, the spinner gives way to it at once.
        m_loading = false;
        // m_loading has to be cleared before this call, since rebuild() reads it to choose between
        // the spinner and the list.
        rebuild();
        co_return;
    }
    // A pull's reload: later, never from here. The pull runs this within its own touch handler and,
    // with both loaded, nothing above waits, so a rebuild now would delete the list under that handler.
    scheduleRebuild();
}

// Merges requests: three account changes within one turn of the event loop lead to one rebuild,
// which reads the state as it is by then. The timer has this screen as its context, so it does not
// fire once the screen is destroyed.
void CloudHubScreen::scheduleRebuild() {
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so a change signalled during the rebuild schedules another
        // one and is not lost.
        m_rebuildPending = false;
        rebuild();
    });
}

// Replaces the text of the existing label and leaves the other widgets alone. While the spinner
// shows there is no label, and the call does nothing; the next transferCard() reads the transfers
// itself.
void CloudHubScreen::showTransferSubtitle() {
    if (m_transferSubtitle && m_cloud) {
        m_transferSubtitle->setText(cloudTransferSubtitle(CloudTexts(m_cloud->texts()), m_cloud->activeTransfers()));
    }
}

// Deletes the content at once, not through deleteLater(), so it must not run inside an event
// handler of a widget in that content. Any pointer into the old cards is invalid afterwards.
void CloudHubScreen::rebuild() {
    if (!m_cloud) {
        return;
    }
    CloudFacade& cloud = *m_cloud;
    // The label is a descendant of m_content and dies with it; cleared first, the pointer never
    // refers to a deleted label, also when the spinner branch returns early.
    m_transferSubtitle = nullptr;
    delete m_content;
    m_content = new QWidget(this);
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const AppLocalizations texts = cloud.texts();
    outer->addWidget(new CloudPageBar(toQString(texts.text(TextKey::cloudTab)), std::nullopt, m_content));
    // The cast relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_content);
    if (m_loading) {
        auto* spinner = new QProgressBar(m_content);
        spinner->setObjectName(QStringLiteral("cloudHubLoading"));
        // Equal minimum and maximum of 0 put a QProgressBar into its busy state, which shows
        // activity without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        outer->addWidget(spinner, 1, Qt::AlignCenter);
        return;
    }
    auto* scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("cloudHubList"));
    // Lets the list follow the viewport's width, which the word-wrapped labels in the cards need
    // to break their lines.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    setCloudRole(list, "page");
    m_contentLayout = new QVBoxLayout(list);
    m_contentLayout->setContentsMargins(16, 8, 16, 24);
    m_contentLayout->setSpacing(12);

    // One filtered list serves the count, the account rows and the recent folders, so the cards
    // agree with each other.
    const std::vector<CloudAccount> accounts = visibleCloudAccounts(cloud.accounts());
    std::vector<CloudRecentPath> recents;
    for (const CloudRecentPath& recent : cloud.recentPaths()) {
        // A recent folder whose account is not among the visible ones is dropped, as its row would
        // have no account title to show.
        const bool visible = std::ranges::any_of(accounts, [&recent](const CloudAccount& a) { return a.id == recent.accountId; });
        if (visible) {
            recents.push_back(recent);
        }
    }
    m_contentLayout->addWidget(statusCard(static_cast<int>(accounts.size())));
    m_contentLayout->addWidget(transferCard());
    const CloudTexts text(texts);
    m_contentLayout->addWidget(cloudTextLabel(text(TextKey::cloudConnectedAccounts), "section", list));
    m_contentLayout->addWidget(accounts.empty() ? emptyAccountsCard() : accountsCard(accounts));
    m_contentLayout->addWidget(cloudTextLabel(text(TextKey::cloudRecentFolders), "section", list));
    // Cut after the filtering, so dropped entries do not use up places. The first ones in the
    // facade's order stay.
    if (recents.size() > kMaxRecentShown) {
        recents.resize(kMaxRecentShown);
    }
    m_contentLayout->addWidget(recents.empty() ? recentEmptyCard() : recentCard(recents, accounts));
    // Takes up the spare height, so a few cards stay at the top at their own size instead of being
    // stretched.
    m_contentLayout->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
    // Pulled down by a finger, the list loads again (the one way to do so here).
    new PullToRefresh(*scroll, [this] { return bootstrap(); });
}

// The count comes from the caller and covers visible accounts only. Like the other card builders,
// this one needs m_content to be set already, as the card's parent.
QWidget* CloudHubScreen::statusCard(int accountCount) {
    QWidget* frame = card(m_content);
    frame->setObjectName(QStringLiteral("cloudStatusCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 16, 18, 16);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(cloudGlyphLabel(QStringLiteral("cloud"), 36, QColor::fromRgba(kAccent), frame));
    auto* texts = new QVBoxLayout;
    const CloudTexts text(m_cloud->texts());
    const QString count = QString::number(accountCount);
    auto* title = cloudTextLabel(text(TextKey::cloudStatusTitle, {{"{count}", count}}), "title", frame);
    title->setObjectName(QStringLiteral("cloudStatusTitle"));
    title->setWordWrap(true);
    auto* subtitle = cloudTextLabel(text(TextKey::cloudStatusSubtitle, {{"{count}", count}}), "secondary", frame);
    subtitle->setWordWrap(true);
    subtitle->setObjectName(QStringLiteral("cloudStatusSubtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    layout->addLayout(head);
    auto* add = cloudPrimaryButton(text(TextKey::cloudAddAccountButton), QStringLiteral("cloudAddAccount"), frame);
    connect(add, &QPushButton::clicked, this, &CloudHubScreen::addAccount);
    layout->addSpacing(8);
    layout->addWidget(add);
    return frame;
}

// Besides building the card, this sets m_transferSubtitle again after rebuild() cleared it, which
// is what lets showTransferSubtitle() work on the new card.
QWidget* CloudHubScreen::transferCard() {
    QWidget* frame = card(m_content);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    const CloudTexts text(m_cloud->texts());
    auto* row = cloudListRow(QStringLiteral("import_export"), text(TextKey::cloudTransferTasks),
                             cloudTransferSubtitle(text, m_cloud->activeTransfers()), frame, 2);
    row->setObjectName(QStringLiteral("cloudTransferCard"));
    // Found by object name, so the name must match the one the row gives its second line. Without
    // a match the pointer is null and the line stays as built until the next rebuild.
    m_transferSubtitle = row->findChild<ElidedText*>(QStringLiteral("rowSubtitle"));
    row->layout()->addWidget(cloudGlyphLabel(QStringLiteral("chevron_right"), 20, QColor(Qt::gray), row));
    connect(row, &QPushButton::clicked, this, &CloudHubScreen::openTransfers);
    layout->addWidget(row);
    return frame;
}

QWidget* CloudHubScreen::accountsCard(const std::vector<CloudAccount>& accounts) {
    QWidget* frame = card(m_content);
    frame->setObjectName(QStringLiteral("cloudAccountsCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const CloudAccount& account = accounts[i];
        // Lines go between rows only: three accounts get two dividers, one account none.
        if (i > 0) {
            layout->addWidget(divider(frame));
        }
        auto* row = cloudListRow(cloudProviderGlyph(account.type), toQString(account.listTitle()),
                                 toQString(account.listSubtitle()), frame);
        row->setObjectName(QStringLiteral("cloudAccountRow"));
        // All account rows share one object name; this property tells them apart.
        row->setProperty("accountId", toQString(account.id));
        auto* menu = new IconButton(QStringLiteral("more_vert"), 36, 22, row);
        menu->setObjectName(QStringLiteral("cloudAccountMenu"));
        menu->setToolTip(CloudTexts(m_cloud->texts())(TextKey::more));
        row->layout()->addWidget(menu);
        // The account is captured by value because the vector is a local of rebuild() and is gone
        // by the time of a click.
        connect(row, &QPushButton::clicked, this, [this, account] { openAccount(account); });
        // The button may be captured as a plain pointer: it is the sender, so the handler cannot
        // run after it is deleted.
        connect(menu, &QAbstractButton::clicked, this, [this, account, menu] { showAccountMenu(account, menu); });
        layout->addWidget(row);
    }
    return frame;
}

// Takes the place of accountsCard() when no account is visible. Its button leads to the same
// addAccount() as the one in the status card, under another object name.
QWidget* CloudHubScreen::emptyAccountsCard() {
    QWidget* frame = card(m_content);
    frame->setObjectName(QStringLiteral("cloudEmptyAccountsCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(cloudGlyphLabel(QStringLiteral("cloud_queue"), 48, QColor(Qt::gray), frame), 0, Qt::AlignCenter);
    const CloudTexts texts(m_cloud->texts());
    auto* title = cloudTextLabel(texts(TextKey::cloudNoAccountsTitle), "title", frame);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text = cloudTextLabel(texts(TextKey::cloudNoAccountsText), "secondary", frame);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* add = cloudPrimaryButton(texts(TextKey::cloudAddAccountEmptyButton), QStringLiteral("cloudAddAccountEmpty"), frame);
    connect(add, &QPushButton::clicked, this, &CloudHubScreen::addAccount);
    layout->addWidget(add);
    return frame;
}

QWidget* CloudHubScreen::recentCard(const std::vector<CloudRecentPath>& recents,
                                    const std::vector<CloudAccount>& accounts) {
    QWidget* frame = card(m_content);
    frame->setObjectName(QStringLiteral("cloudRecentCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < recents.size(); ++i) {
        const CloudRecentPath& recent = recents[i];
        if (i > 0) {
            layout->addWidget(divider(frame));
        }
        // A linear search per row is enough here, as rebuild() has already limited the number of
        // recent folders.
        const auto account =
            std::ranges::find_if(accounts, [&recent](const CloudAccount& a) { return a.id == recent.accountId; });
        // An absent label and an empty one are treated alike: both fall back to the folder's own
        // name, so a row with a label of "" still shows that name.
        const QString title = recent.pathLabel && !recent.pathLabel->empty() ? toQString(*recent.pathLabel)
                                                                             : toQString(recent.folderName);
        // rebuild() passes only recents with a visible account, so the search succeeds there; the
        // check keeps the end iterator from being dereferenced for other input.
        auto* row =
            cloudListRow(QStringLiteral("folder"), title,
                         account != accounts.end() ? toQString(account->listTitle()) : QString(), frame);
        row->setObjectName(QStringLiteral("cloudRecentRow"));
        row->layout()->addWidget(cloudGlyphLabel(QStringLiteral("chevron_right"), 20, QColor(Qt::gray), row));
        // Copied into the handler, as the list of recents does not outlive rebuild().
        connect(row, &QPushButton::clicked, this, [this, recent] { openRecent(recent); });
        layout->addWidget(row);
    }
    return frame;
}

QWidget* CloudHubScreen::recentEmptyCard() {
    QWidget* frame = card(m_content);
    frame->setObjectName(QStringLiteral("cloudRecentEmptyCard"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->addWidget(cloudGlyphLabel(QStringLiteral("schedule"), 22, QColor(Qt::gray), frame));
    auto* text = cloudTextLabel(CloudTexts(m_cloud->texts())(TextKey::cloudNoRecentFolders), "secondary", frame);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return frame;
}

// The menu belongs to the screen and not to the cards, so a rebuild while it is open does not
// delete it. It deletes itself on closing. Its actions copy what they need, because the account
// passed in lives in the row's click handler, which goes with the row.
void CloudHubScreen::showAccountMenu(const CloudAccount& account, QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cloudAccountActions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const CloudTexts text(m_cloud->texts());
    menu->addAction(text(TextKey::open), this, [this, account] { openAccount(account); });
    // Dropbox accounts get three entries, accounts of other types two.
    if (account.type == CloudProviderType::dropbox) {
        menu->addAction(text(TextKey::cloudReauthorize), this,
                        [this, id = account.id] { m_tasks.start(reauthorizeDropbox(id)); });
    }
    menu->addAction(text(TextKey::delete_), this, [this, account] { m_tasks.start(deleteAccount(account)); });
    // Places the menu's corner at the button's lower left. popup() returns at once, so the anchor
    // is needed only for this call and may be deleted while the menu is open.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void CloudHubScreen::addAccount() {
    if (m_cloud) {
        CloudPageStack::push(this, new AddCloudAccountPage(*m_cloud));
    }
}

void CloudHubScreen::openTransfers() {
    if (m_cloud) {
        CloudTransferPage::open(this, *m_cloud);
    }
}

// Sets no initial folder in the options, unlike openRecent().
void CloudHubScreen::openAccount(const CloudAccount& account) {
    if (m_cloud) {
        openCloudBrowser(this, *m_cloud, CloudBrowserOptions{account.id, CloudBrowserMode::browse});
    }
}

// Carries both the id and the name of the folder into the options, so the browser is given a name
// along with the place to start.
void CloudHubScreen::openRecent(const CloudRecentPath& recent) {
    CloudBrowserOptions options{recent.accountId, CloudBrowserMode::browse};
    options.initialFolderId = recent.folderId;
    options.initialFolderName = recent.folderName;
    if (m_cloud) {
        openCloudBrowser(this, *m_cloud, std::move(options));
    }
}

// Takes the id by value: the coroutine goes on after the menu action that started it has returned,
// and a reference could dangle by then.
OwnedTask<> CloudHubScreen::reauthorizeDropbox(std::string accountId) {
    CloudResult<bool> done = co_await m_cloud->reauthorizeDropbox(std::move(accountId));
    const CloudTexts text(m_cloud->texts());
    // There are three outcomes: an error is shown with its reason, true reports success, and false
    // reports that the user cancelled, which is not treated as a failure.
    if (!done) {
        showNotice(this, text(TextKey::cloudReauthorizeFailed, {{"{reason}", text.error(done.error())}}));
    } else {
        showNotice(this, text(done.value() ? TextKey::cloudReauthorizeDone : TextKey::cloudReauthorizeCanceled));
    }
}

// The account is a copy held by the coroutine, so the question can stay open while a rebuild
// removes the row it came from.
OwnedTask<> CloudHubScreen::deleteAccount(CloudAccount account) {
    const CloudTexts text(m_cloud->texts());
    const QString question =
        text(TextKey::cloudDeleteAccountConfirm, {{"{name}", toQString(account.listTitle())}});
    const bool confirmed = co_await confirmAction(this, text(TextKey::cloudDeleteAccountTitle), question,
                                                  text(TextKey::cancel), text(TextKey::delete_), true);
    // The facade is the application's: it may be gone while the question was open.
    if (!confirmed || !m_cloud) {
        co_return;
    }
    CloudResult<> removed = co_await m_cloud->deleteAccount(account.id);
    // Only a failure gives a notice. Nothing is rebuilt from here; the cards follow the facade's
    // accountsChanged signal.
    if (!removed) {
        showNotice(this, text(TextKey::cloudDeleteFailed, {{"{reason}", text.error(removed.error())}}));
    }
}

} // namespace vantrel

#include "screens/cloud/cloud_browser_screen.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/cloud_transfer_queue.h"
#include "cloud/google_drive_provider.h"
#include "screens/cloud/cloud_format.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_texts.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/cloud/cloud_upload_button.h"
#include "screens/desktop/desktop_icon_button.h"
#include "theme/app_colors.h"
#include "utils/text_and_path.h"

namespace vantrel {
namespace {

// A dense row on a tinted background (the row's alone: its translucent tint must not add up over its
// children) with a glyph before `content`.
QWidget* banner(const QString& name, const QString& glyph, const QColor& glyphColor, QWidget* content,
                const QColor& background, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(name, background.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(10);
    layout->addWidget(cloudGlyphLabel(glyph, 20, glyphColor, row));
    content->setParent(row);
    layout->addWidget(content, 1);
    return row;
}

// Whether a drive's error text means the account has to sign in again.
bool isSignInError(const QString& text) {
    return text.contains(QStringLiteral("登录已失效")) || text.contains(QStringLiteral("Not signed in")) ||
           text.contains(QStringLiteral("sign in")) || text.contains(QStringLiteral("Sign in"));
}

} // namespace

void openCloudBrowser(QWidget* from, AppState& state, CloudBrowserOptions options,
                      CloudBrowserScreen::OnClosed onClosed) {
    CloudPageStack::push(from, new CloudBrowserScreen(state, std::move(options), std::move(onClosed)));
}

QCoro::Task<CloudBrowserResult> runCloudBrowser(QWidget* from, AppState& state, CloudBrowserOptions options) {
    SharedResult<CloudBrowserResult> closed;
    openCloudBrowser(from, state, std::move(options), settleOnClose(closed));
    co_return co_await closed;
}

CloudBrowserScreen::CloudBrowserScreen(AppState& state, CloudBrowserOptions options, OnClosed onClosed,
                                       QWidget* parent)
    : QWidget(parent), m_state(state), m_options(std::move(options)), m_onClosed(std::move(onClosed)),
      m_bar(new CloudPageBar(QString(), CloudTexts(state)(TextKey::cloudBack), this)), m_texts(state) {
    setObjectName(QStringLiteral("cloudBrowserScreen"));
    setCloudRole(this, "page");
    setStyleSheet(cloudPageStyleSheet(state));
    m_stack.push_back(FolderNav{CloudDriveService::normalizeListFolderId(m_options.initialFolderId),
                                m_options.initialFolderName.value_or(m_texts(TextKey::cloudRootFolder).toStdString())});
    buildBars();
    connect(&state.cloud().queue(), &CloudTransferQueueService::changed, this,
            &CloudBrowserScreen::onTransferQueueChanged);
    refresh();
    m_tasks.start(bootstrap());
}

CloudBrowserScreen::~CloudBrowserScreen() {
    if (m_onClosed) {
        std::exchange(m_onClosed, {})(std::nullopt);
    }
}

void CloudBrowserScreen::buildBars() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    connect(m_bar, &CloudPageBar::backPressed, this, [this] {
        m_tasks.start(goUp(), [this](bool atStart) {
            if (atStart) {
                closeWith(std::nullopt);
            }
        });
    });
    if (m_options.mode == CloudBrowserMode::browse) {
        m_newFolder = m_bar->addAction(QStringLiteral("create_new_folder"), m_texts(TextKey::cloudNewFolder),
                                       QStringLiteral("cloudNewFolder"));
        connect(m_newFolder, &QAbstractButton::clicked, this, [this] { m_tasks.start(createFolder()); });
    }
    m_transfers = m_bar->addAction(QStringLiteral("import_export"), m_texts(TextKey::cloudTransferQueue),
                                   QStringLiteral("cloudOpenTransfers"));
    connect(m_transfers, &QAbstractButton::clicked, this, [this] { CloudTransferPage::open(this, m_state); });
    if (m_options.mode != CloudBrowserMode::upload) {
        // Shown once the account turns out to be a Google Drive one.
        m_googlePick = m_bar->addAction(QStringLiteral("system_update_alt"), m_texts(TextKey::cloudPickFromGoogleDrive),
                                        QStringLiteral("cloudPickFromGoogleDrive"));
        m_googlePick->setVisible(false);
        connect(m_googlePick, &QAbstractButton::clicked, this, [this] { m_tasks.start(pickFromGoogleDrive()); });
    }
    m_refresh = m_bar->addAction(QStringLiteral("refresh"), m_texts(TextKey::refresh), QStringLiteral("cloudRefresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_tasks.start(reload(true)); });

    // The breadcrumb: every folder of the stack; a click goes up to it.
    m_breadcrumb = new QWidget(this);
    m_breadcrumb->setObjectName(QStringLiteral("cloudBreadcrumb"));
    m_breadcrumbLayout = new QHBoxLayout(m_breadcrumb);
    m_breadcrumbLayout->setContentsMargins(12, 0, 12, 4);
    m_breadcrumbLayout->setSpacing(2);
    layout->addWidget(m_breadcrumb);

    auto* accountTexts = new QWidget(this);
    auto* accountLayout = new QVBoxLayout(accountTexts);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(0);
    m_accountTitle = cloudTextLabel(QString(), "title", accountTexts);
    m_accountTitle->setObjectName(QStringLiteral("cloudAccountTitle"));
    accountLayout->addWidget(m_accountTitle);
    m_accountHint = cloudTextLabel(QString(), "secondary", accountTexts);
    m_accountHint->setObjectName(QStringLiteral("cloudAccountHint"));
    accountLayout->addWidget(m_accountHint);
    QColor secondary = QColor::fromRgba(AppColors::colorSet(m_state.settings().effectiveBrightness()).secondaryText);
    secondary.setAlphaF(0.08);
    m_accountBanner = banner(QStringLiteral("cloudAccountBanner"), QStringLiteral("cloud_queue"),
                             QColor::fromRgba(AppColors::kAccent), accountTexts, secondary, this);
    layout->addWidget(m_accountBanner);

    auto* offlineText = cloudTextLabel(m_texts(TextKey::cloudOfflineCache), nullptr, this);
    m_offlineBanner = banner(QStringLiteral("cloudOfflineBanner"), QStringLiteral("warning"),
                             QColor::fromRgba(0xFFFFA000), offlineText, QColor(255, 193, 7, 38), this);
    layout->addWidget(m_offlineBanner);

    m_busyBar = new QProgressBar(this);
    m_busyBar->setObjectName(QStringLiteral("cloudBusyBar"));
    m_busyBar->setRange(0, 0);
    m_busyBar->setFixedHeight(2);
    m_busyBar->setTextVisible(false);
    layout->addWidget(m_busyBar);
    m_busyLabel = cloudTextLabel(QString(), "secondary", this);
    m_busyLabel->setObjectName(QStringLiteral("cloudBusyStatus"));
    m_busyLabel->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(m_busyLabel);

    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("cloudSearch"));
    m_searchField->setPlaceholderText(m_texts(TextKey::cloudSearchFolder));
    m_searchField->setClearButtonEnabled(true);
    auto* searchRow = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 6, 16, 6);
    searchLayout->addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &CloudBrowserScreen::setSearch);
    layout->addWidget(searchRow);

    layout->addWidget(buildBody(), 1);

    if (m_options.mode != CloudBrowserMode::browse) {
        const bool pick = m_options.mode == CloudBrowserMode::pickDownload;
        m_bottomButton = cloudPrimaryButton(pick ? QString() : m_texts(TextKey::cloudUploadHere),
                                            pick ? QStringLiteral("cloudDownloadSelected") : QStringLiteral("cloudUploadHere"),
                                            this);
        connect(m_bottomButton, &QPushButton::clicked, this, [this, pick] {
            m_tasks.start(pick ? downloadSelected() : uploadHere());
        });
        auto* bottom = new QWidget(this);
        auto* bottomLayout = new QHBoxLayout(bottom);
        bottomLayout->setContentsMargins(16, 8, 16, 12);
        bottomLayout->addWidget(m_bottomButton);
        layout->addWidget(bottom);
    }
}

QWidget* CloudBrowserScreen::buildBody() {
    auto* area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(area);
    areaLayout->addWidget(m_body);

    m_loadingView = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    auto* spinner = new QProgressBar(m_loadingView);
    spinner->setObjectName(QStringLiteral("cloudLoading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    m_errorView = new QWidget(m_body);
    auto* errorLayout = new QVBoxLayout(m_errorView);
    errorLayout->addStretch(1);
    auto* failed = cloudTextLabel(m_texts(TextKey::cloudLoadFailed), "title", m_errorView);
    failed->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(failed);
    m_errorLabel = cloudTextLabel(QString(), "secondary", m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("cloudErrorText"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    errorLayout->addWidget(m_errorLabel);
    m_errorButton = cloudPrimaryButton(QString(), QStringLiteral("cloudRetry"), m_errorView);
    connect(m_errorButton, &QPushButton::clicked, this, [this] { m_tasks.start(retryOrReconnect()); });
    errorLayout->addWidget(m_errorButton, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);

    m_emptyView = new QWidget(m_body);
    auto* emptyLayout = new QVBoxLayout(m_emptyView);
    emptyLayout->addStretch(1);
    m_emptyLabel = cloudTextLabel(m_texts(TextKey::cloudFolderEmpty), "secondary", m_emptyView);
    m_emptyLabel->setObjectName(QStringLiteral("cloudEmptyFolder"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    emptyLayout->addWidget(m_emptyLabel);
    if (m_options.mode != CloudBrowserMode::upload) {
        m_emptyGooglePick = cloudPrimaryButton(m_texts(TextKey::cloudPickFromGoogleDriveFiles),
                                               QStringLiteral("cloudEmptyPickFromGoogleDrive"), m_emptyView);
        m_emptyGooglePick->setVisible(false);
        connect(m_emptyGooglePick, &QPushButton::clicked, this, [this] { m_tasks.start(pickFromGoogleDrive()); });
        emptyLayout->addWidget(m_emptyGooglePick, 0, Qt::AlignCenter);
    }
    emptyLayout->addStretch(1);

    m_list = new CloudItemListView(m_body);
    m_model = new CloudItemModel(
        m_options.accountId, m_state.cloud().thumbnails(),
        [this](const CloudDriveItem& item, const std::string& key) {
            m_tasks.start([](CloudBrowserScreen* self, CloudDriveItem wanted, std::string cacheKey) -> QCoro::Task<> {
                const TaskLifetime::Guard alive = self->m_tasks.guard();
                CloudDrives& cloud = self->m_state.cloud();
                std::optional<QByteArray> bytes;
                if (const auto provider =
                        co_await cloud.drives().providerForAccount(self->m_options.accountId)) {
                    bytes = co_await provider->fetchThumbnailBytes(std::move(wanted));
                }
                // The answer is kept for the run even when the page went meanwhile.
                cloud.thumbnails().store(cacheKey, std::move(bytes));
                if (alive) {
                    self->m_model->thumbnailArrived(cacheKey);
                }
            }(this, item, key));
        },
        m_texts, m_list);
    m_model->setSelection(&m_selection, m_options.mode == CloudBrowserMode::pickDownload);
    m_model->setBrightness(m_state.settings().effectiveBrightness());
    m_list->setBrightness(m_state.settings().effectiveBrightness());
    m_list->setModel(m_model);
    connect(m_list, &CloudItemListView::rowActivated, this, &CloudBrowserScreen::activateRow);
    connect(m_list, &CloudItemListView::menuRequested, this, [this](int row, QPoint at) {
        const std::vector<CloudDriveItem>& shown = m_model->items();
        if (!m_busy && row >= 0 && row < static_cast<int>(shown.size()) && !shown[static_cast<std::size_t>(row)].isFolder) {
            showFileMenu(shown[static_cast<std::size_t>(row)], at);
        }
    });
    for (QWidget* view : {m_loadingView, m_errorView, m_emptyView, static_cast<QWidget*>(m_list)}) {
        m_body->addWidget(view);
    }
    if (m_options.mode == CloudBrowserMode::browse) {
        m_uploadButton = new CloudUploadButton(area, m_texts(TextKey::cloudUpload));
        connect(m_uploadButton, &CloudUploadButton::tapped, this, [this] { m_tasks.start(pickAndUpload()); });
    }
    return area;
}

std::vector<CloudDriveItem> CloudBrowserScreen::shownItems() const {
    if (m_search.trimmed().isEmpty()) {
        return m_items;
    }
    const QString needle = m_search.trimmed();
    std::vector<CloudDriveItem> shown;
    std::ranges::copy_if(m_items, std::back_inserter(shown), [&needle](const CloudDriveItem& item) {
        return QString::fromStdString(item.name).contains(needle, Qt::CaseInsensitive);
    });
    return shown;
}

void CloudBrowserScreen::setSearch(const QString& text) {
    if (text == m_search) {
        return;
    }
    m_search = text;
    if (m_searchField->text() != text) {
        m_searchField->setText(text);
    }
    m_model->setItems(shownItems());
    refresh();
}

void CloudBrowserScreen::refresh() {
    m_bar->setTitle(toQString(m_stack.back().name));
    m_bar->backButton()->setEnabled(!m_busy);
    for (DesktopIconButton* button : {m_newFolder, m_transfers, m_googlePick, m_refresh}) {
        if (button != nullptr) {
            button->setEnabled(!m_busy);
        }
    }
    const bool google = isGoogleDriveAccount();
    if (m_googlePick != nullptr) {
        m_googlePick->setVisible(google);
    }
    refreshBreadcrumb();
    m_accountHint->setText(m_texts(m_options.mode == CloudBrowserMode::pickDownload ? TextKey::cloudPickDownloadHint
                                   : m_options.mode == CloudBrowserMode::upload     ? TextKey::cloudPickUploadHint
                                   : google                                         ? TextKey::cloudGoogleDriveBrowseHint
                                                                                    : TextKey::cloudBrowseHint));
    m_emptyLabel->setText(m_texts(google ? TextKey::cloudGoogleDriveFolderEmpty : TextKey::cloudFolderEmpty));
    if (m_emptyGooglePick != nullptr) {
        m_emptyGooglePick->setVisible(google);
        m_emptyGooglePick->setEnabled(!m_busy);
    }
    m_accountBanner->setVisible(m_account.has_value());
    if (m_account) {
        m_accountTitle->setText(toQString(m_account->listTitle()));
    }
    m_offlineBanner->setVisible(m_offline);
    m_busyBar->setVisible(m_busy && !m_busyStatus.isEmpty());
    m_busyLabel->setVisible(m_busy && !m_busyStatus.isEmpty());
    m_busyLabel->setText(m_busyStatus);
    m_model->setEnabled(!m_busy);
    if (m_uploadButton != nullptr) {
        m_uploadButton->setBlocked(m_busy);
    }
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingView);
    } else if (m_error) {
        m_errorLabel->setText(*m_error);
        m_errorButton->setText(m_texts(m_signInNeeded || isSignInError(*m_error) ? TextKey::cloudReconnect
                                                                                 : TextKey::retry));
        m_body->setCurrentWidget(m_errorView);
    } else if (m_items.empty()) {
        m_body->setCurrentWidget(m_emptyView);
    } else {
        m_body->setCurrentWidget(m_list);
    }
    if (m_bottomButton != nullptr) {
        if (m_options.mode == CloudBrowserMode::pickDownload) {
            m_bottomButton->setText(
                m_texts(TextKey::cloudDownloadSelected, {{"{count}", QString::number(m_selection.size())}}));
            m_bottomButton->setEnabled(!m_busy && !m_selection.empty());
        } else {
            m_bottomButton->setEnabled(!m_busy);
        }
    }
}

void CloudBrowserScreen::refreshBreadcrumb() {
    while (QLayoutItem* item = m_breadcrumbLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t depth = 0; depth < m_stack.size(); ++depth) {
        if (depth > 0) {
            m_breadcrumbLayout->addWidget(cloudTextLabel(QStringLiteral("›"), "secondary", m_breadcrumb));
        }
        auto* crumb = new QPushButton(toQString(m_stack[depth].name), m_breadcrumb);
        crumb->setObjectName(QStringLiteral("cloudCrumb"));
        crumb->setFlat(true);
        crumb->setCursor(Qt::PointingHandCursor);
        crumb->setEnabled(!m_busy && depth + 1 < m_stack.size());
        connect(crumb, &QPushButton::clicked, this, [this, depth] { m_tasks.start(goUpTo(depth)); });
        m_breadcrumbLayout->addWidget(crumb);
    }
    m_breadcrumbLayout->addStretch(1);
}

void CloudBrowserScreen::setBusy(bool busy, QString status) {
    m_busy = busy;
    m_busyStatus = busy ? std::move(status) : QString();
    refresh();
}

void CloudBrowserScreen::setBusyStatus(QString status) {
    m_busyStatus = std::move(status);
    refresh();
}

void CloudBrowserScreen::closeWith(CloudBrowserResult result) {
    if (m_onClosed) {
        std::exchange(m_onClosed, {})(std::move(result));
    }
    CloudPageStack::close(this);
}

bool CloudBrowserScreen::requestBack() {
    if (m_busy) {
        return false;
    }
    if (m_stack.size() < 2) {
        closeWith(std::nullopt);
        return true;
    }
    m_tasks.start(goUp());
    return false;
}

bool CloudBrowserScreen::isGoogleDriveAccount() const {
    return m_account && m_account->type == CloudProviderType::googleDrive;
}

std::string CloudBrowserScreen::providerTypeName() const {
    return m_account ? std::string(enumName(m_account->type)) : std::string("webdav");
}

QCoro::Task<> CloudBrowserScreen::bootstrap() {
    const TaskLifetime::Guard alive = m_tasks.guard();
    m_loading = true;
    m_error.reset();
    m_signInNeeded = false;
    refresh();
    CloudDrives& cloud = m_state.cloud();
    co_await cloud.drives().ensureLoaded();
    co_await cloud.queue().ensureLoaded();
    if (!alive) {
        co_return;
    }
    for (const auto& task : cloud.queue().tasks()) {
        if (task->direction == CloudTransferDirection::localToCloud && task->status == CloudTransferStatus::completed) {
            m_seenUploads.insert(task->id);
        }
    }
    for (const CloudAccount& account : cloud.drives().accounts()) {
        if (account.id == m_options.accountId) {
            m_account = account;
            break;
        }
    }
    const auto provider = co_await cloud.drives().providerForAccount(m_options.accountId);
    if (!alive) {
        co_return;
    }
    if (provider == nullptr) {
        m_error = m_texts(TextKey::cloudAccountMissing);
        m_loading = false;
        refresh();
        co_return;
    }
    if (!provider->isSignedIn()) {
        CloudResult<bool> restored = co_await provider->signInSilently();
        if (!alive) {
            co_return;
        }
        if (!restored || !restored.value()) {
            m_error = m_texts(TextKey::cloudSignedOut, {{"{provider}", toQString(provider->displayName())}});
            m_signInNeeded = true;
            m_loading = false;
            refresh();
            co_return;
        }
    }
    co_await reload(false);
    if (alive) {
        co_await recordRecent();
    }
}

QCoro::Task<> CloudBrowserScreen::reload(bool forceRefresh) {
    const TaskLifetime::Guard alive = m_tasks.guard();
    m_loading = true;
    m_error.reset();
    m_signInNeeded = false;
    refresh();
    const std::optional<std::string> folderId = m_stack.back().folderId;
    CloudResult<CloudFolderListing> listing =
        co_await m_state.cloud().drives().listFolderCached(m_options.accountId, folderId, forceRefresh);
    if (!alive) {
        co_return;
    }
    m_loading = false;
    if (!listing) {
        m_error = m_texts.error(listing.error());
        refresh();
        co_return;
    }
    std::vector<CloudDriveItem> items = std::move(listing.value().items);
    sortCloudItems(items);
    m_items = std::move(items);
    m_offline = listing.value().fromCache;
    m_selection.clear();
    m_model->setItems(shownItems());
    refresh();
}

QCoro::Task<> CloudBrowserScreen::recordRecent() {
    QStringList names;
    for (const FolderNav& entry : m_stack) {
        names << toQString(entry.name);
    }
    const FolderNav& current = m_stack.back();
    const std::optional<std::string> normalized = CloudDriveService::normalizeListFolderId(current.folderId);
    std::string accountId = m_options.accountId;
    std::string folderId = normalized.value_or("root");
    std::string folderName = current.name;
    std::optional<std::string> pathLabel = names.join(QStringLiteral(" / ")).toStdString();
    co_await m_state.cloud().drives().recordRecent(std::move(accountId), std::move(folderId), std::move(folderName),
                                                   std::move(pathLabel));
}

QCoro::Task<> CloudBrowserScreen::openFolder(CloudDriveItem folder) {
    const TaskLifetime::Guard alive = m_tasks.guard();
    m_stack.push_back(FolderNav{folder.id, folder.name});
    co_await reload(false);
    if (alive) {
        co_await recordRecent();
    }
}

QCoro::Task<bool> CloudBrowserScreen::goUp() {
    if (m_stack.size() < 2) {
        co_return true;
    }
    m_stack.pop_back();
    co_await reload(false);
    co_return false;
}

QCoro::Task<> CloudBrowserScreen::goUpTo(std::size_t depth) {
    if (depth + 1 >= m_stack.size()) {
        co_return;
    }
    m_stack.resize(depth + 1);
    co_await reload(false);
}

void CloudBrowserScreen::toggleSelected(const std::string& id) {
    if (!m_selection.erase(id)) {
        m_selection.insert(id);
    }
    m_model->selectionChanged();
    refresh();
}

void CloudBrowserScreen::activateRow(int row, bool trailing, QPoint globalPosition) {
    const std::vector<CloudDriveItem>& shown = m_model->items();
    if (m_busy || row < 0 || row >= static_cast<int>(shown.size())) {
        return;
    }
    const CloudDriveItem item = shown[static_cast<std::size_t>(row)];
    if (item.isFolder) {
        m_tasks.start(openFolder(item));
        return;
    }
    if (m_options.mode == CloudBrowserMode::pickDownload) {
        toggleSelected(item.id);
        return;
    }
    if (trailing) {
        showFileMenu(item, globalPosition);
        return;
    }
    if (m_options.mode == CloudBrowserMode::browse) {
        m_tasks.start(openItem(item));
    }
}

void CloudBrowserScreen::onTransferQueueChanged() {
    if (m_options.mode == CloudBrowserMode::pickDownload) {
        return;
    }
    const std::optional<std::string> key = CloudDriveService::normalizeListFolderId(m_stack.back().folderId);
    bool counted = false;
    for (const auto& task : m_state.cloud().queue().tasks()) {
        if (task->direction == CloudTransferDirection::localToCloud && task->accountId == m_options.accountId &&
            task->status == CloudTransferStatus::completed && !m_seenUploads.contains(task->id) &&
            CloudDriveService::normalizeListFolderId(task->remoteFolderId) == key) {
            m_seenUploads.insert(task->id);
            counted = true;
        }
    }
    if (counted) {
        m_tasks.start(reload(true));
    }
}

QCoro::Task<> CloudBrowserScreen::retryOrReconnect() {
    const TaskLifetime::Guard alive = m_tasks.guard();
    const QString error = m_error.value_or(QString());
    if (m_signInNeeded || isSignInError(error)) {
        CloudDriveService& drives = m_state.cloud().drives();
        const auto provider = co_await drives.providerForAccount(m_options.accountId);
        if (!alive) {
            co_return;
        }
        if (const std::shared_ptr<GoogleDriveProvider> google = drives.googleDrive(); provider && provider == google) {
            m_loading = true;
            m_error.reset();
            m_signInNeeded = false;
            refresh();
            const bool reconnected = co_await google->reconnectInteractively();
            if (!alive) {
                co_return;
            }
            if (!reconnected) {
                m_error = m_texts(TextKey::cloudReconnectFailed);
                m_loading = false;
                refresh();
                co_return;
            }
        } else if (provider) {
            CloudResult<bool> signedIn = co_await provider->signIn();
            if (!alive || !signedIn || !signedIn.value()) {
                co_return;
            }
        }
    }
    if (alive) {
        co_await reload(true);
    }
}

} // namespace vantrel

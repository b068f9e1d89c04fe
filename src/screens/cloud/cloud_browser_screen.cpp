#include "screens/cloud/cloud_browser_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/facades/cloud_facade.h"
#include "screens/cloud/cloud_back_gestures.h"
#include "screens/cloud/cloud_item_list.h"
#include "screens/cloud/cloud_look.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/cloud/cloud_transfer_page.h"
#include "screens/cloud/cloud_upload_button.h"
#include "screens/presentation/icon_button.h"
#include "theme/app_colors.h"
#include "utils/text_and_path.h"
#include "widgets/notice.h"
#include "widgets/pull_to_refresh.h"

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

} // namespace

CloudBrowserScreen* openCloudBrowser(QWidget* from, CloudFacade& cloud, CloudBrowserOptions options) {
    auto* screen = new CloudBrowserScreen(cloud, std::move(options));
    CloudPageStack::push(from, screen);
    return screen;
}

QCoro::Task<CloudBrowserResult> runCloudBrowser(QWidget* from, CloudFacade& cloud, CloudBrowserOptions options) {
    SharedResult<CloudBrowserResult> closed;
    CloudBrowserScreen* screen = openCloudBrowser(from, cloud, std::move(options));
    QObject::connect(screen, &CloudBrowserScreen::closed, screen, settleOnClose(closed));
    co_return co_await closed;
}

CloudBrowserScreen::CloudBrowserScreen(CloudFacade& cloud, CloudBrowserOptions options, QWidget* parent)
    : QWidget(parent), m_cloud(cloud), m_browser(cloud.browse(std::move(options))), m_texts(m_browser->texts()),
      m_bar(new CloudPageBar(QString(), m_texts(TextKey::cloudBack), this)) {
    setObjectName(QStringLiteral("cloudBrowserScreen"));
    setCloudRole(this, "page");
    setStyleSheet(cloudPageStyleSheet(cloud.brightness()));
    buildBars();
    CloudBrowserModel& browser = *m_browser;
    connect(&browser, &CloudBrowserModel::changed, this, &CloudBrowserScreen::refresh);
    connect(&browser, &CloudBrowserModel::itemsChanged, this,
            [this] { m_model->setItems(m_browser->items()); });
    connect(&browser, &CloudBrowserModel::selectionChanged, this, [this] { m_model->selectionChanged(); });
    connect(&browser, &CloudBrowserModel::notice, this, [this](const QString& text) { showNotice(this, text); });
    connect(&browser, &CloudBrowserModel::transferNotice, this, &CloudBrowserScreen::showTransferNotice);
    connect(&browser, &CloudBrowserModel::finished, this, &CloudBrowserScreen::closeWith);
    connect(new CloudBackGestures(*this), &CloudBackGestures::backRequested, this,
            &CloudBrowserScreen::requestBack);
    refresh();
    browser.start();
}

CloudBrowserScreen::~CloudBrowserScreen() {
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closed(std::nullopt);
    }
}

void CloudBrowserScreen::buildBars() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    connect(m_bar, &CloudPageBar::backPressed, this, [this] {
        m_tasks.start(m_browser->goUp(), [this](bool atStart) {
            if (atStart) {
                closeWith(std::nullopt);
            }
        });
    });
    if (m_browser->mode() == CloudBrowserMode::browse) {
        m_newFolder = m_bar->addAction(QStringLiteral("create_new_folder"), m_texts(TextKey::cloudNewFolder),
                                       QStringLiteral("cloudNewFolder"));
        connect(m_newFolder, &QAbstractButton::clicked, this, [this] { m_tasks.start(createFolder()); });
    }
    m_transfers = m_bar->addAction(QStringLiteral("import_export"), m_texts(TextKey::cloudTransferQueue),
                                   QStringLiteral("cloudOpenTransfers"));
    connect(m_transfers, &QAbstractButton::clicked, this, [this] { CloudTransferPage::open(this, m_cloud); });
    if (m_browser->mode() != CloudBrowserMode::upload) {
        // Shown once the account turns out to be a Google Drive one.
        m_googlePick = m_bar->addAction(QStringLiteral("system_update_alt"), m_texts(TextKey::cloudPickFromGoogleDrive),
                                        QStringLiteral("cloudPickFromGoogleDrive"));
        m_googlePick->setVisible(false);
        connect(m_googlePick, &QAbstractButton::clicked, this, [this] { m_tasks.start(m_browser->pickFromGoogleDrive()); });
    }
    m_refresh = m_bar->addAction(QStringLiteral("refresh"), m_texts(TextKey::refresh), QStringLiteral("cloudRefresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_tasks.start(m_browser->reload(true)); });

    auto* accountTexts = new QWidget(this);
    auto* accountLayout = new QVBoxLayout(accountTexts);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(0);
    m_accountTitle = cloudNameLabel(QString(), "title", accountTexts);
    m_accountTitle->setObjectName(QStringLiteral("cloudAccountTitle"));
    accountLayout->addWidget(m_accountTitle);
    m_accountHint = cloudNameLabel(QString(), "secondary", accountTexts);
    m_accountHint->setObjectName(QStringLiteral("cloudAccountHint"));
    accountLayout->addWidget(m_accountHint);
    QColor secondary = QColor::fromRgba(AppColors::colorSet(m_cloud.brightness()).secondaryText);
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
    m_busyLabel = cloudNameLabel(QString(), "secondary", this);
    m_busyLabel->setObjectName(QStringLiteral("cloudBusyStatus"));
    m_busyLabel->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(m_busyLabel);

    layout->addWidget(buildBody(), 1);

    if (m_browser->mode() != CloudBrowserMode::browse) {
        const bool pick = m_browser->mode() == CloudBrowserMode::pickDownload;
        m_bottomButton = cloudPrimaryButton(pick ? QString() : m_texts(TextKey::cloudUploadHere),
                                            pick ? QStringLiteral("cloudDownloadSelected") : QStringLiteral("cloudUploadHere"),
                                            this);
        connect(m_bottomButton, &QPushButton::clicked, this, [this, pick] {
            m_tasks.start(pick ? m_browser->downloadSelected() : m_browser->uploadHere());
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
    connect(m_errorButton, &QPushButton::clicked, this, [this] { m_tasks.start(m_browser->retryOrReconnect()); });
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
    if (m_browser->mode() != CloudBrowserMode::upload) {
        m_emptyGooglePick = cloudPrimaryButton(m_texts(TextKey::cloudPickFromGoogleDriveFiles),
                                               QStringLiteral("cloudEmptyPickFromGoogleDrive"), m_emptyView);
        m_emptyGooglePick->setVisible(false);
        connect(m_emptyGooglePick, &QPushButton::clicked, this, [this] { m_tasks.start(m_browser->pickFromGoogleDrive()); });
        emptyLayout->addWidget(m_emptyGooglePick, 0, Qt::AlignCenter);
    }
    emptyLayout->addStretch(1);

    m_list = new CloudItemListView(m_body);
    m_model = new CloudItemModel(*m_browser, m_list);
    m_model->setSelection(&m_browser->selection(), m_browser->mode() == CloudBrowserMode::pickDownload);
    m_model->setBrightness(m_cloud.brightness());
    m_list->setBrightness(m_cloud.brightness());
    m_list->setModel(m_model);
    connect(m_list, &CloudItemListView::itemActivated, this, &CloudBrowserScreen::activateItem);
    // A finger pulling the list down lists the folder again (the offline banner asks for it).
    m_pull = new PullToRefresh(*m_list, [this] { return m_browser->reload(true); });
    // A right click or a long press on a file: its menu, in every mode, while nothing runs.
    connect(m_list, &CloudItemListView::menuRequested, this, [this](const CloudDriveItem& item, QPoint at) {
        if (!m_browser->isBusy() && !item.isFolder) {
            showFileMenu(item, at);
        }
    });
    for (QWidget* view : {m_loadingView, m_errorView, m_emptyView, static_cast<QWidget*>(m_list)}) {
        m_body->addWidget(view);
    }
    if (m_browser->mode() == CloudBrowserMode::browse) {
        m_uploadButton = new CloudUploadButton(area, m_texts(TextKey::cloudUpload));
        connect(m_uploadButton, &CloudUploadButton::tapped, this, [this] { m_tasks.start(m_browser->pickAndUpload()); });
    }
    return area;
}

void CloudBrowserScreen::refresh() {
    const CloudBrowserModel& browser = *m_browser;
    const bool busy = browser.isBusy();
    m_bar->setTitle(toQString(browser.folderStack().back().name));
    m_bar->backButton()->setEnabled(!busy);
    for (IconButton* button : {m_newFolder, m_transfers, m_googlePick, m_refresh}) {
        if (button != nullptr) {
            button->setEnabled(!busy);
        }
    }
    const bool google = browser.isGoogleDriveAccount();
    if (m_googlePick != nullptr) {
        m_googlePick->setVisible(google);
    }
    m_accountHint->setFullText(
        m_texts(browser.mode() == CloudBrowserMode::pickDownload ? TextKey::cloudPickDownloadHint
                : browser.mode() == CloudBrowserMode::upload     ? TextKey::cloudPickUploadHint
                : google                                         ? TextKey::cloudGoogleDriveBrowseHint
                                                                 : TextKey::cloudBrowseHint));
    m_emptyLabel->setText(m_texts(google ? TextKey::cloudGoogleDriveFolderEmpty : TextKey::cloudFolderEmpty));
    if (m_emptyGooglePick != nullptr) {
        m_emptyGooglePick->setVisible(google);
        m_emptyGooglePick->setEnabled(!busy);
    }
    m_accountBanner->setVisible(browser.account().has_value());
    if (browser.account()) {
        m_accountTitle->setFullText(toQString(browser.account()->listTitle()));
    }
    m_offlineBanner->setVisible(browser.isOffline());
    m_busyBar->setVisible(busy && !browser.busyStatus().isEmpty());
    m_busyLabel->setVisible(busy && !browser.busyStatus().isEmpty());
    m_busyLabel->setFullText(browser.busyStatus());
    m_model->setEnabled(!busy);
    if (m_uploadButton != nullptr) {
        m_uploadButton->setBlocked(busy);
    }
    if (browser.isLoading()) {
        m_body->setCurrentWidget(m_loadingView);
    } else if (browser.errorText()) {
        m_errorLabel->setText(*browser.errorText());
        m_errorButton->setText(m_texts(browser.errorAsksToReconnect() ? TextKey::cloudReconnect : TextKey::retry));
        m_body->setCurrentWidget(m_errorView);
    } else if (browser.items().empty()) {
        m_body->setCurrentWidget(m_emptyView);
    } else {
        m_body->setCurrentWidget(m_list);
    }
    if (m_bottomButton != nullptr) {
        if (browser.mode() == CloudBrowserMode::pickDownload) {
            m_bottomButton->setText(
                m_texts(TextKey::cloudDownloadSelected, {{"{count}", QString::number(browser.selection().size())}}));
            m_bottomButton->setEnabled(!busy && !browser.selection().empty());
        } else {
            m_bottomButton->setEnabled(!busy);
        }
    }
}

void CloudBrowserScreen::closeWith(CloudBrowserResult result) {
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closed(result);
    }
    CloudPageStack::close(this);
}

bool CloudBrowserScreen::requestBack() {
    if (m_browser->isBusy()) {
        return false;
    }
    if (m_browser->isAtStartFolder()) {
        closeWith(std::nullopt);
        return true;
    }
    m_tasks.start(m_browser->goUp());
    return false;
}

void CloudBrowserScreen::activateItem(const CloudDriveItem& item, bool trailing, QPoint globalPosition) {
    if (m_browser->isBusy()) {
        return;
    }
    if (item.isFolder) {
        m_tasks.start(m_browser->openFolder(item));
        return;
    }
    if (m_browser->mode() == CloudBrowserMode::pickDownload) {
        m_browser->toggleSelected(item.id);
        return;
    }
    if (trailing) {
        showFileMenu(item, globalPosition);
        return;
    }
    if (m_browser->mode() == CloudBrowserMode::browse) {
        openItem(item);
    }
}

} // namespace vantrel

#include "screens/cloud/add_cloud_account_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "cloud/cloud_drive_service.h"
#include "cloud/webdav_templates.h"
#include "screens/cloud/cloud_combo_box.h"
#include "screens/cloud/cloud_format.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/desktop/desktop_icon_button.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    setCloudRole(line, "divider");
    return line;
}

// One row of the provider list: glyph, title over subtitle, chevron.
QPushButton* providerRow(const QString& glyph, const QString& title, const QString& subtitle, const QString& name,
                         QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(name);
    row->setProperty("cloudRole", QStringLiteral("row"));
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(64);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->addWidget(cloudGlyphLabel(glyph, 26, QColor::fromRgba(0xFF2F7DFF), row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(cloudTextLabel(title, "title", row));
    texts->addWidget(cloudTextLabel(subtitle, "secondary", row));
    layout->addLayout(texts, 1);
    layout->addWidget(cloudGlyphLabel(QStringLiteral("chevron_right"), 20, QColor(Qt::gray), row));
    for (QLabel* label : row->findChildren<QLabel*>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return row;
}

} // namespace

CloudResult<std::string> cloudWebDavBaseUrl(const QString& protocol, const QString& host, const QString& port) {
    const QString trimmedHost = host.trimmed();
    if (trimmedHost.isEmpty()) {
        return cloudError(cloudStateErrorText(QStringLiteral("请填写主机地址")).toStdString());
    }
    bool isNumber = false;
    const int portNumber = port.trimmed().toInt(&isNumber, 10);
    const bool ownPort = (protocol == QLatin1String("https") && portNumber == 443) ||
                         (protocol == QLatin1String("http") && portNumber == 80);
    if (isNumber && !ownPort) {
        return QString(protocol + QStringLiteral("://") + trimmedHost + QLatin1Char(':') + QString::number(portNumber))
            .toStdString();
    }
    return QString(protocol + QStringLiteral("://") + trimmedHost).toStdString();
}

AddCloudAccountPage::AddCloudAccountPage(AppState& state, OnClosed onClosed, QWidget* parent)
    : QWidget(parent), m_state(state), m_onClosed(std::move(onClosed)),
      m_bar(new CloudPageBar(QStringLiteral("添加云盘"), true, this)), m_views(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("addCloudAccountPage"));
    setCloudRole(this, "page");
    setStyleSheet(cloudPageStyleSheet(state));
    m_providerList = buildProviderList();
    m_webDavForm = buildWebDavForm();
    m_authorization = buildAuthorizationView();
    m_busyView = new QWidget(m_views);
    auto* busyLayout = new QVBoxLayout(m_busyView);
    auto* spinner = new QProgressBar(m_busyView);
    spinner->setObjectName(QStringLiteral("addCloudAccountBusy"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    for (QWidget* view : {m_providerList, m_webDavForm, m_authorization, m_busyView}) {
        m_views->addWidget(view);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_views, 1);
    connect(m_bar, &CloudPageBar::backPressed, this, &AddCloudAccountPage::goBack);
    applyTemplate(0);
    refreshView();
}

AddCloudAccountPage::~AddCloudAccountPage() {
    if (m_onClosed) {
        std::exchange(m_onClosed, {})(std::nullopt);
    }
}

QWidget* AddCloudAccountPage::buildProviderList() {
    auto* view = new QWidget(m_views);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 8, 16, 16);
    auto* card = new QWidget(view);
    setCloudRole(card, "card");
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    auto* webdav = providerRow(cloudProviderGlyph(CloudProviderType::webdav), QStringLiteral("WebDAV"),
                               QStringLiteral("自建 NAS / InfiniCLOUD / Synology 等"), QStringLiteral("providerWebDav"),
                               card);
    auto* dropbox = providerRow(cloudProviderGlyph(CloudProviderType::dropbox), QStringLiteral("Dropbox"),
                                QStringLiteral("OAuth 授权登录"), QStringLiteral("providerDropbox"), card);
    rows->addWidget(webdav);
    rows->addWidget(divider(card));
    rows->addWidget(dropbox);
    connect(webdav, &QPushButton::clicked, this, [this] { selectProvider(CloudProviderType::webdav); });
    connect(dropbox, &QPushButton::clicked, this, [this] { selectProvider(CloudProviderType::dropbox); });
    layout->addWidget(card);
    layout->addStretch(1);
    return view;
}

QWidget* AddCloudAccountPage::buildWebDavForm() {
    auto* scroll = new QScrollArea(m_views);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* view = new QWidget(scroll);
    setCloudRole(view, "page");
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(10);
    layout->addWidget(cloudTextLabel(QStringLiteral("服务商模板"), "section", view));
    m_templates = new CloudComboBox(view);
    m_templates->setObjectName(QStringLiteral("webDavTemplate"));
    for (const WebDavTemplate& preset : webDavTemplates()) {
        m_templates->addItem(qs(preset.name));
    }
    connect(m_templates, &QComboBox::activated, this, &AddCloudAccountPage::applyTemplate);
    layout->addWidget(m_templates);
    m_hint = cloudTextLabel(QString(), "secondary", view);
    m_hint->setObjectName(QStringLiteral("webDavTemplateHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setVerticalSpacing(10);
    m_protocol = new CloudComboBox(view);
    m_protocol->setObjectName(QStringLiteral("webDavProtocol"));
    m_protocol->addItems({QStringLiteral("https"), QStringLiteral("http")});
    // Each label stands in the middle of its field's height.
    const auto fieldLabel = [view](const QString& text) {
        QLabel* label = cloudTextLabel(text, nullptr, view);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setMinimumHeight(40);
        return label;
    };
    form->addRow(fieldLabel(QStringLiteral("协议")), m_protocol);
    const auto field = [&](const QString& label, const QString& name) {
        auto* edit = new QLineEdit(view);
        edit->setObjectName(name);
        edit->setMinimumHeight(34);
        form->addRow(fieldLabel(label), edit);
        return edit;
    };
    m_host = field(QStringLiteral("主机"), QStringLiteral("webDavHost"));
    m_port = field(QStringLiteral("端口（可空）"), QStringLiteral("webDavPort"));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_rootPath = field(QStringLiteral("根路径"), QStringLiteral("webDavRootPath"));
    m_username = field(QStringLiteral("用户名"), QStringLiteral("webDavUsername"));
    m_password = field(QStringLiteral("密码"), QStringLiteral("webDavPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_label = field(QStringLiteral("备注标签（可选）"), QStringLiteral("webDavLabel"));
    layout->addLayout(form);
    auto* save = cloudPrimaryButton(QStringLiteral("测试并保存"), QStringLiteral("webDavSave"), view);
    connect(save, &QPushButton::clicked, this, [this] { m_tasks.start(saveWebDav()); });
    layout->addSpacing(8);
    layout->addWidget(save);
    layout->addStretch(1);
    scroll->setWidget(view);
    return scroll;
}

QWidget* AddCloudAccountPage::buildAuthorizationView() {
    auto* view = new QWidget(m_views);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_authorizationText = cloudTextLabel(QString(), nullptr, view);
    m_authorizationText->setWordWrap(true);
    layout->addWidget(m_authorizationText);
    auto* start = cloudPrimaryButton(QStringLiteral("开始授权"), QStringLiteral("startAuthorization"), view);
    connect(start, &QPushButton::clicked, this, [this] { m_tasks.start(connectOAuth()); });
    layout->addWidget(start);
    layout->addStretch(1);
    return view;
}

void AddCloudAccountPage::selectProvider(std::optional<CloudProviderType> provider) {
    m_selected = provider;
    refreshView();
}

void AddCloudAccountPage::applyTemplate(int index) {
    const std::vector<WebDavTemplate>& presets = webDavTemplates();
    if (index < 0 || index >= static_cast<int>(presets.size())) {
        return;
    }
    const WebDavTemplate& preset = presets[static_cast<std::size_t>(index)];
    m_templateIndex = index;
    m_templates->setCurrentIndex(index);
    m_protocol->setCurrentText(QStringLiteral("https"));
    m_host->setText(qs(preset.host));
    m_port->setText(preset.port ? QString::number(*preset.port) : QString());
    m_rootPath->setText(QStringLiteral("/"));
    m_hint->setText(preset.hint ? qs(*preset.hint) : QString());
    m_hint->setVisible(preset.hint.has_value());
}

void AddCloudAccountPage::goBack() {
    if (m_busy) {
        return;
    }
    if (!m_selected) {
        closeWith(std::nullopt);
        return;
    }
    selectProvider(std::nullopt);
}

void AddCloudAccountPage::setBusy(bool busy) {
    m_busy = busy;
    refreshView();
}

void AddCloudAccountPage::refreshView() {
    const QString kind = m_selected ? qs(cloudProviderLabel(*m_selected)) : QString();
    m_bar->setTitle(m_selected ? kind : QStringLiteral("添加云盘"));
    m_bar->backButton()->setEnabled(!m_busy);
    if (m_busy) {
        m_views->setCurrentWidget(m_busyView);
    } else if (!m_selected) {
        m_views->setCurrentWidget(m_providerList);
    } else if (*m_selected == CloudProviderType::webdav) {
        m_views->setCurrentWidget(m_webDavForm);
    } else {
        m_authorizationText->setText(QStringLiteral("将打开浏览器或系统授权页连接 ") + kind + QStringLiteral("。"));
        m_views->setCurrentWidget(m_authorization);
    }
}

void AddCloudAccountPage::closeWith(std::optional<CloudAccount> account) {
    if (m_onClosed) {
        // Once: the page may be closed again by its stack.
        std::exchange(m_onClosed, {})(std::move(account));
    }
    CloudPageStack::close(this);
}

QCoro::Task<> AddCloudAccountPage::saveWebDav() {
    if (m_busy) {
        co_return;
    }
    setBusy(true);
    const TaskLifetime::Guard alive = m_tasks.guard();
    CloudResult<CloudAccount> added = cloudError(std::string());
    CloudResult<std::string> baseUrl = cloudWebDavBaseUrl(m_protocol->currentText(), m_host->text(), m_port->text());
    const QString username = m_username->text().trimmed();
    const QString password = m_password->text();
    if (!baseUrl) {
        added = baseUrl.error();
    } else if (username.isEmpty() || password.isEmpty()) {
        added = cloudError(cloudStateErrorText(QStringLiteral("请填写用户名和密码")).toStdString());
    } else {
        const QString rootPath = m_rootPath->text().trimmed();
        const QString label = m_label->text().trimmed();
        WebDavAccountConfig config{baseUrl.value(), username.toStdString(), password.toStdString(),
                                   rootPath.isEmpty() ? std::string("/") : rootPath.toStdString(),
                                   label.isEmpty() ? std::nullopt : std::optional<std::string>(label.toStdString())};
        added = co_await m_state.cloud().drives().addWebDavAccount(std::move(config));
    }
    if (!alive) {
        co_return;
    }
    if (added) {
        showNotice(this, QStringLiteral("已添加 ") + QString::fromStdString(added.value().listTitle()));
        m_busy = false;
        closeWith(added.value());
        co_return;
    }
    showNotice(this, QStringLiteral("连接失败：") + QString::fromStdString(added.message()));
    setBusy(false);
}

QCoro::Task<> AddCloudAccountPage::connectOAuth() {
    if (m_busy || !m_selected) {
        co_return;
    }
    setBusy(true);
    const TaskLifetime::Guard alive = m_tasks.guard();
    const CloudProviderType kind = *m_selected;
    CloudResult<CloudAccount> added = co_await m_state.cloud().drives().addOAuthAccount(kind);
    if (!alive) {
        co_return;
    }
    if (added) {
        showNotice(this, QStringLiteral("已连接 ") + QString::fromStdString(added.value().listTitle()));
        m_busy = false;
        closeWith(added.value());
        co_return;
    }
    showNotice(this, QStringLiteral("授权失败：") + QString::fromStdString(added.message()));
    setBusy(false);
}

} // namespace vantrel

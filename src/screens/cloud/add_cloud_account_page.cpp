/*
 * Lets the user add a cloud account, either by filling in a WebDAV form or through a browser
 * sign-in. The page stacks four views, and refreshView() picks one from m_selected, m_busy and
 * m_signingIn, so a change to these fields shows only after it has run. saveWebDav() and
 * connectOAuth() do the work as coroutines: they set the busy state, await the facade, and then
 * either close the page with the new account or return to the view they came from. closed() is
 * emitted once in the page's life, with the account or with nothing.
 */
#include "screens/cloud/add_cloud_account_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/facades/cloud_facade.h"
#include "cloud/webdav_templates.h"
#include "screens/cloud/cloud_combo_box.h"
#include "screens/cloud/cloud_look.h"
#include "screens/cloud/cloud_page_bar.h"
#include "screens/cloud/cloud_page_stack.h"
#include "screens/presentation/icon_button.h"
#include "utils/text_and_path.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    setCloudRole(line, "divider");
    return line;
}

// One row of the provider list: glyph, title over subtitle, chevron. A row of the drive lists, so it is
// as tall as its texts need and no letter is cut at the bottom.
QPushButton* providerRow(const QString& glyph, const QString& title, const QString& subtitle, const QString& name,
                         QWidget* parent) {
    QPushButton* row = cloudListRow(glyph, title, subtitle, parent, 2);
    row->setObjectName(name);
    row->setMinimumHeight(64);
    // Relies on cloudListRow() having given the row a layout; the chevron goes after what that
    // layout already holds.
    row->layout()->addWidget(cloudGlyphLabel(QStringLiteral("chevron_right"), 20, QColor(Qt::gray), row));
    return row;
}

// A template's hint in the chosen language; empty for a template without one.
QString templateHint(const CloudTexts& texts, const WebDavTemplate& preset) {
    return preset.hint ? texts(*preset.hint) : QString();
}

} // namespace

std::optional<std::string> cloudWebDavBaseUrl(const QString& protocol, const QString& host, const QString& port) {
    QString trimmedHost = host.trimmed();
    if (trimmedHost.isEmpty()) {
        return std::nullopt;
    }
    // The host is used as typed ("nas.local:5005" keeps its port); only a bare IPv6 address needs the
    // brackets an address writes it in.
    if (!trimmedHost.startsWith(QLatin1Char('[')) &&
        QHostAddress(trimmedHost).protocol() == QAbstractSocket::IPv6Protocol) {
        // "fd00::1" becomes "[fd00::1]"; without the brackets its colons could not be told from
        // the one before the port.
        trimmedHost = QLatin1Char('[') + trimmedHost + QLatin1Char(']');
    }
    bool isNumber = false;
    // An empty or non-numeric port leaves isNumber false, and the address is then built without a
    // port.
    const int portNumber = port.trimmed().toInt(&isNumber, 10);
    // A port is left out only when it is the default of the chosen protocol: 443 disappears with
    // https, but http with 443 keeps it.
    const bool ownPort = (protocol == QLatin1String("https") && portNumber == 443) ||
                         (protocol == QLatin1String("http") && portNumber == 80);
    if (isNumber && !ownPort) {
        return QString(protocol + QStringLiteral("://") + trimmedHost + QLatin1Char(':') + QString::number(portNumber))
            .toStdString();
    }
    return QString(protocol + QStringLiteral("://") + trimmedHost).toStdString();
}

std::optional<WebDavAddressParts> cloudWebDavAddressParts(const QString& hostField) {
    const QString typed = hostField.trimmed();
    const qsizetype schemeEnd = typed.indexOf(QStringLiteral("://"));
    // Covers both a text without "://" (-1) and one that starts with it (0).
    if (schemeEnd <= 0) {
        return std::nullopt;
    }
    const QUrl url(typed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return std::nullopt;
    }
    WebDavAddressParts parts;
    parts.protocol = scheme;
    // QUrl returns an IPv6 host without its brackets; cloudWebDavBaseUrl() puts them back.
    parts.host = url.host(QUrl::FullyDecoded);
    // port() is -1 when the address names none. The empty string then tells splitHostField() to
    // keep the port field.
    parts.port = url.port() > 0 ? QString::number(url.port()) : QString();
    const QString path = url.path(QUrl::FullyDecoded);
    parts.rootPath = path.isEmpty() || path == QLatin1String("/") ? QString() : path;
    return parts;
}

AddCloudAccountPage::AddCloudAccountPage(CloudFacade& cloud, QWidget* parent)
    : QWidget(parent), m_cloud(cloud),
      m_bar(new CloudPageBar(QString(), CloudTexts(cloud.texts())(TextKey::cloudBack), this)),
      m_views(new QStackedWidget(this)), m_texts(cloud.texts()) {
    setObjectName(QStringLiteral("addCloudAccountPage"));
    setCloudRole(this, "page");
    setStyleSheet(cloudPageStyleSheet(cloud.brightness()));
    // The builders also create the fields that applyTemplate() and refreshView() write to, so they
    // must run before both calls at the end of this constructor.
    m_providerList = buildProviderList();
    m_webDavForm = buildWebDavForm();
    m_authorization = buildAuthorizationView();
    m_busyView = new QWidget(m_views);
    auto* busyLayout = new QVBoxLayout(m_busyView);
    auto* spinner = new QProgressBar(m_busyView);
    spinner->setObjectName(QStringLiteral("addCloudAccountBusy"));
    // An empty range makes the bar a moving busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    busyLayout->addStretch(1);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // A browser sign-in may never call back: the user can end the wait here.
    m_signInWait = new QWidget(m_busyView);
    auto* waitLayout = new QVBoxLayout(m_signInWait);
    waitLayout->setSpacing(12);
    QLabel* waiting = cloudTextLabel(m_texts(TextKey::cloudWaitingForAuthorization), "secondary", m_signInWait);
    waiting->setWordWrap(true);
    waiting->setAlignment(Qt::AlignCenter);
    waitLayout->addWidget(waiting);
    auto* cancel = new QPushButton(m_texts(TextKey::cancel), m_signInWait);
    cancel->setObjectName(QStringLiteral("cancelAuthorization"));
    cancel->setCursor(Qt::PointingHandCursor);
    // Only asks for the end of the sign-in. The page leaves its busy view when connectOAuth() gets
    // the result.
    connect(cancel, &QPushButton::clicked, this, [this] { m_cloud.cancelSignIn(); });
    waitLayout->addWidget(cancel, 0, Qt::AlignCenter);
    busyLayout->addWidget(m_signInWait);
    busyLayout->addStretch(1);
    for (QWidget* view : {m_providerList, m_webDavForm, m_authorization, m_busyView}) {
        m_views->addWidget(view);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_views, 1);
    connect(m_bar, &CloudPageBar::backPressed, this, &AddCloudAccountPage::goBack);
    // The combo box reports only choices made by the user, so the first template has to be applied
    // here for the form to start filled in.
    applyTemplate(0);
    refreshView();
}

// Covers a page that is deleted without closeWith(): a running browser sign-in is cancelled, and
// listeners still get their one closed() signal, without an account.
AddCloudAccountPage::~AddCloudAccountPage() {
    if (m_signingIn) {
        m_cloud.cancelSignIn();
    }
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closed(std::nullopt);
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
                               m_texts(TextKey::cloudWebDavSubtitle), QStringLiteral("providerWebDav"),
                               card);
    auto* dropbox = providerRow(cloudProviderGlyph(CloudProviderType::dropbox), QStringLiteral("Dropbox"),
                                m_texts(TextKey::cloudDropboxSubtitle), QStringLiteral("providerDropbox"), card);
    rows->addWidget(webdav);
    rows->addWidget(divider(card));
    rows->addWidget(dropbox);
    // A click only records the choice; refreshView() then decides which view and title belong to
    // it.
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
    layout->addWidget(cloudTextLabel(m_texts(TextKey::cloudServerTemplate), "section", view));
    m_templates = new CloudComboBox(view);
    m_templates->setObjectName(QStringLiteral("webDavTemplate"));
    // The entries keep the order of webDavTemplates(), because applyTemplate() uses the combo box
    // index as an index into that list.
    for (const WebDavTemplate& preset : webDavTemplates()) {
        m_templates->addItem(toQString(preset.name));
    }
    // activated() is emitted for a user's choice only, so the setCurrentIndex() in applyTemplate()
    // does not call back into it.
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
    form->addRow(fieldLabel(m_texts(TextKey::cloudProtocol)), m_protocol);
    // Adds one labelled text row and returns its edit. It captures the local form by reference, so
    // it may only be used while this method runs.
    const auto field = [&](const QString& label, const QString& name) {
        auto* edit = new QLineEdit(view);
        edit->setObjectName(name);
        edit->setMinimumHeight(34);
        form->addRow(fieldLabel(label), edit);
        return edit;
    };
    m_host = field(m_texts(TextKey::cloudHost), QStringLiteral("webDavHost"));
    // Emitted on Enter or when the field loses focus, not on each key, so a half-typed address is
    // not taken apart.
    connect(m_host, &QLineEdit::editingFinished, this, &AddCloudAccountPage::splitHostField);
    m_port = field(m_texts(TextKey::cloudPortOptional), QStringLiteral("webDavPort"));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_rootPath = field(m_texts(TextKey::cloudRootPath), QStringLiteral("webDavRootPath"));
    m_username = field(m_texts(TextKey::cloudUsername), QStringLiteral("webDavUsername"));
    m_password = field(m_texts(TextKey::cloudPassword), QStringLiteral("webDavPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_label = field(m_texts(TextKey::cloudLabelOptional), QStringLiteral("webDavLabel"));
    layout->addLayout(form);
    auto* save = cloudPrimaryButton(m_texts(TextKey::cloudTestAndSave), QStringLiteral("webDavSave"), view);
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
    // Left empty here, because the text depends on the chosen provider and on the app key;
    // refreshView() fills it in.
    m_authorizationText = cloudTextLabel(QString(), nullptr, view);
    m_authorizationText->setObjectName(QStringLiteral("authorizationText"));
    m_authorizationText->setWordWrap(true);
    layout->addWidget(m_authorizationText);
    m_startAuthorization =
        cloudPrimaryButton(m_texts(TextKey::cloudStartAuthorization), QStringLiteral("startAuthorization"), view);
    connect(m_startAuthorization, &QPushButton::clicked, this, [this] { m_tasks.start(connectOAuth()); });
    layout->addWidget(m_startAuthorization);
    layout->addStretch(1);
    return view;
}

// Passing no provider leads back to the provider list.
void AddCloudAccountPage::selectProvider(std::optional<CloudProviderType> provider) {
    m_selected = provider;
    refreshView();
}

// Overwrites protocol, host, port and root path with the template's values, but leaves user name,
// password and label as typed. An index outside the list, such as the -1 of an empty combo box,
// changes nothing.
void AddCloudAccountPage::applyTemplate(int index) {
    const std::vector<WebDavTemplate>& presets = webDavTemplates();
    if (index < 0 || index >= static_cast<int>(presets.size())) {
        return;
    }
    const WebDavTemplate& preset = presets[static_cast<std::size_t>(index)];
    m_templateIndex = index;
    m_templates->setCurrentIndex(index);
    m_protocol->setCurrentText(QStringLiteral("https"));
    m_host->setText(toQString(preset.host));
    // A template without a port clears the field, so the port of the template chosen before does
    // not stay.
    m_port->setText(preset.port ? QString::number(*preset.port) : QString());
    m_rootPath->setText(QStringLiteral("/"));
    m_hint->setText(templateHint(m_texts, preset));
    m_hint->setVisible(preset.hint.has_value());
}

// Spreads a full address from the host field over the form. Afterwards the host holds no "://", so
// calling this again changes nothing.
void AddCloudAccountPage::splitHostField() {
    const std::optional<WebDavAddressParts> parts = cloudWebDavAddressParts(m_host->text());
    if (!parts) {
        return;
    }
    m_protocol->setCurrentText(parts->protocol);
    m_host->setText(parts->host);
    if (!parts->port.isEmpty()) {
        m_port->setText(parts->port);
    }
    if (!parts->rootPath.isEmpty()) {
        m_rootPath->setText(parts->rootPath);
    }
}

// Goes back one step: from the form or the authorization view to the provider list, and from the
// list out of the page.
void AddCloudAccountPage::goBack() {
    if (m_busy && !m_signingIn) {
        // The test of a connection the user no longer waits for: leaving the page ends it, and nothing
        // is stored.
        closeWith(std::nullopt);
        return;
    }
    // Only a browser sign-in gets here, and it is ended by its own cancel button. refreshView()
    // disables the back button for the same state.
    if (m_busy) {
        return;
    }
    if (!m_selected) {
        closeWith(std::nullopt);
        return;
    }
    // The form's widgets stay alive, so what was typed is still there when WebDAV is chosen again.
    selectProvider(std::nullopt);
}

// refreshView() reads m_signingIn as well, so a caller that changes both has to set m_signingIn
// first.
void AddCloudAccountPage::setBusy(bool busy) {
    m_busy = busy;
    refreshView();
}

void AddCloudAccountPage::refreshView() {
    const QString kind = m_selected ? toQString(cloudProviderLabel(*m_selected)) : QString();
    m_bar->setTitle(m_selected ? kind : m_texts(TextKey::cloudAddAccountTitle));
    // A browser sign-in has its own cancel; the test of a WebDAV connection is left by going back.
    m_bar->backButton()->setEnabled(!m_busy || !m_signingIn);
    m_signInWait->setVisible(m_signingIn);
    // Busy goes before the selection, which stays set during the work so that the title still
    // names the provider and a failure can return to its view.
    if (m_busy) {
        m_views->setCurrentWidget(m_busyView);
    } else if (!m_selected) {
        m_views->setCurrentWidget(m_providerList);
    } else if (*m_selected == CloudProviderType::webdav) {
        m_views->setCurrentWidget(m_webDavForm);
    } else {
        // Without an app key Dropbox refuses every sign-in: the page says what to set instead.
        const bool appKeyMissing =
            *m_selected == CloudProviderType::dropbox && !m_cloud.hasDropboxAppKey();
        m_authorizationText->setText(appKeyMissing
                                         ? m_texts(TextKey::cloudDropboxAppKeyMissing)
                                         : m_texts(TextKey::cloudAuthorizationIntro, {{"{provider}", kind}}));
        m_startAuthorization->setEnabled(!appKeyMissing);
        m_views->setCurrentWidget(m_authorization);
    }
}

// Emits closed() before the page is taken off its stack. m_closed is set ahead of the signal, so
// neither a listener that closes the page again nor the destructor emits it a second time.
void AddCloudAccountPage::closeWith(std::optional<CloudAccount> account) {
    if (!m_closed) {
        // Once: the page may be closed again by its stack.
        m_closed = true;
        Q_EMIT closed(account);
    }
    CloudPageStack::close(this);
}

// Checks the form, then has the facade add the account and waits for the answer. Input errors
// return before the busy state is set, so the form stays on screen beside the notice.
OwnedTask<> AddCloudAccountPage::saveWebDav() {
    // A second press while a test is running is dropped.
    if (m_busy) {
        co_return;
    }
    // The button can be triggered while the host field still has the focus, and then the address
    // has not been split yet.
    splitHostField();
    const std::optional<std::string> baseUrl =
        cloudWebDavBaseUrl(m_protocol->currentText(), m_host->text(), m_port->text());
    const QString username = m_username->text().trimmed();
    // Taken as typed, unlike the user name: spaces at either end can belong to a password.
    const QString password = m_password->text();
    // Nothing was tried yet; the notice reads as every failed connection does, with what is missing.
    if (!baseUrl) {
        showNotice(this, m_texts(TextKey::cloudConnectionFailed, {{"{reason}", m_texts(TextKey::cloudHostRequired)}}));
        co_return;
    }
    if (username.isEmpty() || password.isEmpty()) {
        showNotice(this,
                   m_texts(TextKey::cloudConnectionFailed, {{"{reason}", m_texts(TextKey::cloudCredentialsRequired)}}));
        co_return;
    }
    setBusy(true);
    const QString rootPath = m_rootPath->text().trimmed();
    const QString label = m_label->text().trimmed();
    // Everything is read from the fields before the wait. A blank root path becomes "/", and a
    // blank label is passed on as no label.
    WebDavAccountConfig config{*baseUrl, username.toStdString(), password.toStdString(),
                               rootPath.isEmpty() ? std::string("/") : rootPath.toStdString(),
                               label.isEmpty() ? std::nullopt : std::optional<std::string>(label.toStdString())};
    CloudResult<CloudAccount> added = co_await m_cloud.addWebDavAccount(std::move(config), this);
    if (added) {
        showNotice(this, m_texts(TextKey::cloudAccountAdded, {{"{name}", QString::fromStdString(added.value().listTitle())}}));
        // Cleared directly instead of through setBusy(), which would bring the form back for a
        // page that is about to close.
        m_busy = false;
        closeWith(added.value());
        co_return;
    }
    showNotice(this, saveFailureText(added.error()));
    // Returns to the form with its entries untouched, so the user can correct one and try again.
    setBusy(false);
}

QString AddCloudAccountPage::saveFailureText(const CloudError& error) const {
    // The connection worked when only the keyring or the account list could not store the account:
    // that is said without "connection failed".
    switch (error.kind) {
    case CloudFailure::keyringUnavailable:
        return m_texts(TextKey::cloudKeyringUnavailable);
    case CloudFailure::keyringUnclearable:
    case CloudFailure::accountNotSaved:
        return m_texts(TextKey::cloudAccountNotSaved, {{"{reason}", m_texts.error(error)}});
    // Failures of any other kind are worded as a failed connection, with the reason from the error
    // itself.
    default:
        return m_texts(TextKey::cloudConnectionFailed, {{"{reason}", m_texts.error(error)}});
    }
}

// Runs the browser sign-in for the selected provider. The guard drops a second start while one is
// running, and makes reading m_selected below valid.
OwnedTask<> AddCloudAccountPage::connectOAuth() {
    if (m_busy || !m_selected) {
        co_return;
    }
    // Set before setBusy(), whose refresh uses it to show the waiting text with its cancel button
    // and to disable going back.
    m_signingIn = true;
    setBusy(true);
    const CloudProviderType kind = *m_selected;
    CloudResult<CloudAccount> added = co_await m_cloud.addOAuthAccount(kind);
    // Cleared as soon as the answer is there, on success and failure alike. Otherwise the
    // destructor would cancel a sign-in that has already ended, and the back button would stay
    // disabled.
    m_signingIn = false;
    if (added) {
        showNotice(this,
                   m_texts(TextKey::cloudAccountConnected, {{"{name}", QString::fromStdString(added.value().listTitle())}}));
        m_busy = false;
        closeWith(added.value());
        co_return;
    }
    showNotice(this, m_texts(TextKey::cloudAuthorizationFailed, {{"{reason}", m_texts.error(added.error())}}));
    // The provider is still selected, so this shows its authorization view again and the sign-in
    // can be repeated.
    setBusy(false);
}

} // namespace vantrel

#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "app/facades/cloud_browser_texts.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_result.h"
#include "utils/owned_task.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vantrel {

class CloudFacade;
class CloudPageBar;
struct WebDavTemplate;

// The server address of the WebDAV form: protocol "://" host, with ":" port unless the port is the
// protocol's own (443 for https, 80 for http) or not a number. The host is taken as typed, with a
// port of its own if it names one; only a bare IPv6 address is put in brackets. Nothing for an empty
// host.
std::optional<std::string> cloudWebDavBaseUrl(const QString& protocol, const QString& host, const QString& port);

// A whole address typed or pasted into the host field ("https://nas.local:5006/dav"), taken apart
// into the form's fields. Nothing when the field holds a plain host name.
struct WebDavAddressParts {
    QString protocol; // "https" or "http"
    QString host;
    QString port;     // empty when the address names none
    QString rootPath; // empty when the address names none
    friend bool operator==(const WebDavAddressParts&, const WebDavAddressParts&) = default;
};
std::optional<WebDavAddressParts> cloudWebDavAddressParts(const QString& hostField);

// The page that connects a new account: the provider list (WebDAV, Dropbox), the WebDAV form with
// the server templates (the account is tested and stored in one step; going back while it is tested
// leaves the page, and nothing is stored) and the Dropbox sign-in in the system browser, which the
// user can cancel while it waits. It closes with the new account, or with none when the user leaves.
class AddCloudAccountPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddCloudAccountPage)

public:
    explicit AddCloudAccountPage(CloudFacade& cloud, QWidget* parent = nullptr);
    // A page removed without a result closes with none; a sign-in it waits for is cancelled.
    ~AddCloudAccountPage() override;

    std::optional<CloudProviderType> selectedProvider() const { return m_selected; }
    bool isBusy() const { return m_busy; }
    bool isSigningIn() const { return m_signingIn; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    void selectProvider(std::optional<CloudProviderType> provider);
    void applyTemplate(int index);

Q_SIGNALS:
    // What the page closed with (the new account, or none), once.
    void closed(const std::optional<CloudAccount>& account);

private:
    QWidget* buildProviderList();
    QWidget* buildWebDavForm();
    QWidget* buildAuthorizationView();
    void goBack();
    void setBusy(bool busy);
    // Puts a whole address typed into the host field into the protocol, host, port and path fields.
    void splitHostField();
    void refreshView();
    void closeWith(std::optional<CloudAccount> account);
    OwnedTask<> saveWebDav();
    // The notice of a failed "Test and save".
    QString saveFailureText(const CloudError& error) const;
    OwnedTask<> connectOAuth();

    CloudFacade& m_cloud;
    bool m_closed = false;
    std::optional<CloudProviderType> m_selected;
    bool m_busy = false;
    bool m_signingIn = false; // busy with a browser sign-in, which the busy view can cancel
    int m_templateIndex = 0;
    CloudPageBar* m_bar;
    QStackedWidget* m_views;
    QWidget* m_providerList;
    QWidget* m_webDavForm;
    QWidget* m_authorization;
    QWidget* m_busyView;
    QWidget* m_signInWait = nullptr;
    QComboBox* m_templates = nullptr;
    QLabel* m_hint = nullptr;
    QComboBox* m_protocol = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_rootPath = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_label = nullptr;
    QLabel* m_authorizationText = nullptr;
    QPushButton* m_startAuthorization = nullptr;
    CloudTexts m_texts;
    // Last, so it ends first: the page's coroutines stop with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel

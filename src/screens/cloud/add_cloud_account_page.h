#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "cloud/cloud_records.h"
#include "cloud/cloud_result.h"
#include "utils/task_lifetime.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace vantrel {

class AppState;
class CloudPageBar;
struct WebDavTemplate;

// The server address of the WebDAV form: protocol "://" host, with ":" port unless the port is the
// protocol's own (443 for https, 80 for http) or not a number. An empty host fails with
// "请填写主机地址".
CloudResult<std::string> cloudWebDavBaseUrl(const QString& protocol, const QString& host, const QString& port);

// The page that connects a new account: the provider list (WebDAV, Dropbox), the WebDAV form with
// the server templates (the account is tested and stored in one step) and the Dropbox sign-in in
// the system browser. It closes with the new account, or with none when the user leaves.
class AddCloudAccountPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddCloudAccountPage)

public:
    using OnClosed = std::function<void(std::optional<CloudAccount>)>;

    AddCloudAccountPage(AppState& state, OnClosed onClosed, QWidget* parent = nullptr);
    // A page removed without a result closes with none.
    ~AddCloudAccountPage() override;

    std::optional<CloudProviderType> selectedProvider() const { return m_selected; }
    bool isBusy() const { return m_busy; }

    void selectProvider(std::optional<CloudProviderType> provider);
    void applyTemplate(int index);

private:
    QWidget* buildProviderList();
    QWidget* buildWebDavForm();
    QWidget* buildAuthorizationView();
    void goBack();
    void setBusy(bool busy);
    void refreshView();
    void closeWith(std::optional<CloudAccount> account);
    QCoro::Task<> saveWebDav();
    QCoro::Task<> connectOAuth();

    AppState& m_state;
    OnClosed m_onClosed;
    std::optional<CloudProviderType> m_selected;
    bool m_busy = false;
    int m_templateIndex = 0;
    CloudPageBar* m_bar;
    QStackedWidget* m_views;
    QWidget* m_providerList;
    QWidget* m_webDavForm;
    QWidget* m_authorization;
    QWidget* m_busyView;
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
    TaskLifetime m_tasks;
};

} // namespace vantrel

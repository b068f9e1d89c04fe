#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include "localization/app_localizations.h"
#include "models/appearance.h"
#include "web/web_transfer_records.h"

namespace vantrel {

class AppState;

// What the views see of the browser transfer: its session, address and code, and the commands that start
// and stop it and open what a browser sent.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class BrowserTransferFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserTransferFacade)

public:
    explicit BrowserTransferFacade(AppState& state, QObject* parent = nullptr);

    // ---- Reads
    AppLocalizations texts() const;
    Brightness brightness() const;
    bool active() const;
    WebTransferSessionPhase phase() const;
    bool browserConnected() const;
    std::optional<std::string> url() const;
    std::optional<std::string> shortCode() const;
    std::vector<WebTransferSharedFile> sharedFiles() const;
    std::vector<WebTransferReceivedFile> receivedFiles() const;
    std::optional<WebTransferJoinRequest> pendingJoin() const;

    // ---- Commands
    // True when the session runs.
    QCoro::Task<bool> startSession();
    void stopSession();
    // Lets the user pick the files offered to the browser.
    QCoro::Task<> pickSharedFiles();
    void resolveJoin(bool accepted);
    // False when the host showed nothing.
    QCoro::Task<bool> openReceivedFile(WebTransferReceivedFile file);
    QCoro::Task<bool> revealReceivedFile(WebTransferReceivedFile file);
    // The QR code of `text` as a PNG; nothing for a blank text or when the host made none.
    QCoro::Task<std::optional<QByteArray>> qrCodePng(std::string text);
    // Saves a QR code image under `fileName` in the downloads folder: where it went, or nothing.
    QCoro::Task<std::optional<std::string>> saveQrCodePng(QByteArray png, std::string fileName);
    // Tells every view to show what changed (a view's own progress, like a start that runs).
    void notifyListeners();

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel

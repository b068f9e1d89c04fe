#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "utils/task_lifetime.h"

namespace vantrel {

class AppStateBuilder;
class BrowserTransferFacade;
class AppLocalizations;
struct WebTransferReceivedFile;

// Where the desktop user runs a browser-transfer session: start it; show the code, the QR code and
// the address; save the QR image and copy the address; see the phase, decide a join; offer files;
// open or locate the files that arrived; stop. Rebuilds from the browser transfer of the scope above it on every change
// (at most once a frame); its own state is the busy flags and the QR image of the current address.
class WebTransferEntryScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebTransferEntryScreen)

public:
    static constexpr int kQrSize = 220;

    // `embedded`: the content alone on the background; otherwise in a page with its own title bar.
    explicit WebTransferEntryScreen(bool embedded, QWidget* parent = nullptr);

    // "Vantrel-web-" + the code (or "session") + ".png".
    static QString qrFileName(const std::optional<std::string>& code);
    // Below 1 MiB: KiB with one decimal and " KB"; from 1 MiB: MiB with one decimal and " MB".
    static QString sizeText(std::int64_t bytes);

private:
    QWidget* build(BrowserTransferFacade& transfer);
    void prepareQr(BrowserTransferFacade& transfer, const std::optional<std::string>& url);
    void startSession();
    void stopSession();
    void copyUrl();
    void saveQrCode();
    void openReceivedFile(const WebTransferReceivedFile& file);
    void revealReceivedFile(const WebTransferReceivedFile& file);
    void notice(const QString& text);

    AppStateBuilder* m_builder = nullptr;
    QPointer<BrowserTransferFacade> m_transfer;
    bool m_starting = false;
    bool m_saving = false;
    bool m_qrPending = false;
    std::optional<std::string> m_qrText;
    std::optional<QByteArray> m_qrBytes;
    TaskLifetime m_lifetime; // last: its tasks touch everything above
};

} // namespace vantrel

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "web/web_archive_writer.h"
#include "web/web_http_server.h"
#include "web/web_transfer_port.h"
#include "web/web_transfer_records.h"
#include "web/web_upload_space.h"
#include "web/wrong_code_limiter.h"

namespace vantrel {

class Clock;
class NetworkInterfaceLister;
class WebTransferHttpApi;

struct WebTransferConfig {
    std::string bindAddress = "0.0.0.0";
    std::uint16_t preferredPort = 45324; // taken: a port the system picks
    HttpServerLimits limits;
    WrongCodeLimiter::Limits wrongCodes;
    // Free space an upload must leave on the disk of the incoming folder, when the environment shares
    // no reserve (whose own then applies).
    std::int64_t freeSpaceReserve = DiskReserve::kReserveBytes;
};

struct WebTransferEnvironment {
    Clock& clock;
    const NetworkInterfaceLister& interfaces;
    WebArchiveWriter archiveWriter;
    FreeSpaceProbe freeSpace; // empty: the disk's own figure
    // The reserve the uploads share with the application's other writers; empty: one of the session's
    // own, from `freeSpace` and the config's reserve.
    std::shared_ptr<DiskReserve> disk;
};

// Runs one browser-transfer session at a time: the LAN address, the HTTP server, the session code,
// the phase, the files offered to browsers and those they uploaded. Every change is published as an
// event, delivered later on the event loop.
class WebTransferSessionService final : public WebTransferPort {
public:
    WebTransferSessionService(WebTransferEnvironment environment, WebTransferConfig config = {});
    ~WebTransferSessionService() override;
    WebTransferSessionService(const WebTransferSessionService&) = delete;
    WebTransferSessionService& operator=(const WebTransferSessionService&) = delete;

    QCoro::Task<bool> start(std::string appSupportDirectory) override;
    void stop() override;
    bool isRunning() const override { return m_server != nullptr; }
    bool isActive() const { return isRunning(); }

    const std::optional<std::string>& token() const override { return m_token; }
    const std::optional<std::string>& hostAddress() const { return m_hostAddress; }
    std::uint16_t port() const { return m_port; }
    WebTransferSessionPhase phase() const override { return m_phase; }
    bool browserConnected() const override { return m_browserConnected; }
    const std::string& pageLanguage() const { return m_pageLanguage; }
    const std::optional<WebTransferJoinRequest>& pendingJoinRequest() const override { return m_pendingJoinRequest; }
    const std::optional<std::string>& incomingDirectory() const { return m_incomingDirectory; }
    std::optional<std::string> sessionUrl() const override;
    std::vector<WebTransferSharedFile> sharedFiles() const override { return m_sharedFiles; }
    std::vector<WebTransferReceivedFile> receivedFiles() const override { return m_receivedFiles; }

    QCoro::Task<> addSharedFile(std::string path, std::string name, std::int64_t bytes) override;
    void resolveJoinRequest(bool accepted) override;
    void updateReceivedFileLocation(const std::string& id, std::int64_t bytes, const std::string& path) override;
    void setPageLanguage(std::string languageCode) override { m_pageLanguage = std::move(languageCode); }

    // Used by the request handling.
    // The current time in microseconds in base 36, strictly increasing across the service's ids.
    std::string nextFileId();
    void recordUpload(WebTransferReceivedFile file);
    // A request came with the session's code; the first one connects the browser (a change).
    void recordBrowserRequest();
    // A browser asked to join while no session admits it.
    void requestJoin(WebTransferJoinRequest request);
    Clock& clock() const { return m_environment.clock; }
    const WebTransferEnvironment& environment() const { return m_environment; }
    const WebTransferConfig& config() const { return m_config; }

    // A six-character code drawn from the 32 letters and digits that cannot be mistaken for others.
    static std::string generateToken();

private:
    void publishChanged();
    void reset();

    WebTransferEnvironment m_environment;
    WebTransferConfig m_config;
    std::optional<std::string> m_token;
    std::optional<std::string> m_hostAddress;
    std::uint16_t m_port = 0;
    WebTransferSessionPhase m_phase = WebTransferSessionPhase::inactive;
    bool m_browserConnected = false;
    std::string m_pageLanguage;
    std::optional<WebTransferJoinRequest> m_pendingJoinRequest;
    std::vector<WebTransferSharedFile> m_sharedFiles;
    std::vector<WebTransferReceivedFile> m_receivedFiles;
    std::optional<std::string> m_incomingDirectory;
    std::int64_t m_lastFileIdMicros = 0;
    std::unique_ptr<WebTransferHttpApi> m_api;
    std::unique_ptr<WebHttpServer> m_server; // after the API: it goes first
};

} // namespace vantrel

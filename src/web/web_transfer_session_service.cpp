/*
 * Holds the state of one transfer session and runs its server. start() binds a port, creates the
 * upload folder and only then fills the members; stop() takes down the server and the API and
 * clears them again. In between, the HTTP API reads this state and reports uploads, joins and the
 * first browser request, and the desktop side adds files and settles joins. Changes go out as
 * events, with the specific event ahead of the general session change.
 */
#include "web/web_transfer_session_service.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QLoggingCategory>
#include <QRandomGenerator>

#include "discovery/network_interface_lister.h"
#include "utils/clock.h"
#include "web/lan_address.h"
#include "web/web_transfer_http_api.h"

Q_LOGGING_CATEGORY(lcWebSession, "vantrel.web.session")

namespace vantrel {

namespace {

// 32 characters, without I, O, 0 and 1, which are easily mixed up; six of them give 32^6, about
// 1.07 billion codes. The page template receives the code unescaped, so no character with a
// meaning in HTML may be added.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kCodeLength = 6;

// Digits are put in front, lowest first: 1295 gives "zz" and 1296 gives "100". Zero and negative
// values give "0".
std::string base36(std::int64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value <= 0) {
        return "0";
    }
    std::string text;
    while (value > 0) {
        text.insert(text.begin(), kDigits[value % 36]);
        value /= 36;
    }
    return text;
}

} // namespace

WebTransferSessionService::WebTransferSessionService(WebTransferEnvironment environment, WebTransferConfig config)
    : m_environment(std::move(environment)), m_config(std::move(config)) {
    // The HTTP API dereferences this pointer, so it must be set before start() creates one.
    if (!m_environment.disk) {
        m_environment.disk = std::make_shared<DiskReserve>(m_environment.freeSpace, m_config.freeSpaceReserve);
    }
}

WebTransferSessionService::~WebTransferSessionService() = default;

std::string WebTransferSessionService::generateToken() {
    std::string code;
    for (int i = 0; i < kCodeLength; ++i) {
        // bounded() excludes its upper limit, so the index runs from 0 to 31. The system generator
        // makes codes unpredictable, which a seeded one would not.
        code += kCodeAlphabet[QRandomGenerator::system()->bounded(static_cast<quint32>(kCodeAlphabet.size()))];
    }
    return code;
}

QCoro::Task<bool> WebTransferSessionService::start(std::string appSupportDirectory) {
    // The server pointer marks a running session; a second start leaves that session untouched.
    if (m_server) {
        co_return false;
    }
    const auto address = lan::resolveIPv4(m_environment.interfaces.list());
    if (!address) {
        qCInfo(lcWebSession) << "no private LAN address: no session";
        co_return false;
    }
    // API and server stay local until nothing can fail any more. An early return destroys them,
    // server first, and the members keep their stopped state.
    auto api = std::make_unique<WebTransferHttpApi>(*this);
    auto server = WebHttpServer::listen(m_config.bindAddress, m_config.preferredPort, *api, m_config.limits);
    // Port 0 lets the system pick a free port. If 0 was already the preferred port, the same call
    // would just be repeated.
    if (!server && m_config.preferredPort != 0) {
        server = WebHttpServer::listen(m_config.bindAddress, 0, *api, m_config.limits);
    }
    if (!server) {
        qCWarning(lcWebSession) << "no port for the session on" << m_config.bindAddress.c_str();
        co_return false;
    }
    const std::string incoming = appSupportDirectory + "/.web_transfer/incoming";
    std::error_code folderError;
    std::filesystem::create_directories(incoming, folderError);
    if (folderError) {
        // A failed start is reported like any other: the screen shows it and its button comes back.
        qCWarning(lcWebSession) << "cannot create the folder for uploads" << incoming.c_str() << ":"
                                << folderError.message().c_str();
        co_return false;
    }
    m_api = std::move(api);
    m_server = std::move(server);
    m_port = m_server->port();
    m_hostAddress = address;
    m_token = generateToken();
    m_phase = WebTransferSessionPhase::authorized;
    m_browserConnected = false;
    m_pendingJoinRequest.reset();
    m_sharedFiles.clear();
    m_receivedFiles.clear();
    m_incomingDirectory = incoming;
    qCInfo(lcWebSession) << "session on" << address->c_str() << "port" << m_port;
    publishChanged();
    co_return true;
}

void WebTransferSessionService::stop() {
    // The server goes first: its connections close and their unfinished uploads are removed.
    m_server.reset();
    // Only after the server, which was given a reference to the API and whose upload sinks call
    // back into it.
    m_api.reset();
    reset();
    // dispose() closes the stream after stopping, so a repeated dispose() gets here with it
    // closed: the state is cleared, but nothing is published.
    if (!events().isClosed()) {
        publishChanged();
    }
}

// m_lastFileIdMicros is left alone, so ids go on rising and are not reused by a later session of
// this service.
void WebTransferSessionService::reset() {
    m_token.reset();
    m_hostAddress.reset();
    m_port = 0;
    m_phase = WebTransferSessionPhase::inactive;
    m_browserConnected = false;
    m_pendingJoinRequest.reset();
    m_sharedFiles.clear();
    m_receivedFiles.clear();
    m_incomingDirectory.reset();
}

std::optional<std::string> WebTransferSessionService::sessionUrl() const {
    if (!m_hostAddress || !m_token || m_port == 0) {
        return std::nullopt;
    }
    return "http://" + *m_hostAddress + ":" + std::to_string(m_port) + "/s/" + *m_token;
}

// The size is taken as the caller gives it and not measured. A path that is missing or cannot be
// checked is dropped without an event.
QCoro::Task<> WebTransferSessionService::addSharedFile(std::string path, std::string name, std::int64_t bytes) {
    if (m_phase != WebTransferSessionPhase::authorized) {
        co_return;
    }
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        co_return;
    }
    m_sharedFiles.push_back(WebTransferSharedFile{nextFileId(), std::move(name), bytes, std::move(path)});
    publishChanged();
}

void WebTransferSessionService::resolveJoinRequest(bool accepted) {
    // A second decision, or one made after the session stopped, finds another phase and changes
    // nothing.
    if (m_phase != WebTransferSessionPhase::pendingAuth) {
        return;
    }
    m_phase = accepted ? WebTransferSessionPhase::authorized : WebTransferSessionPhase::rejected;
    m_pendingJoinRequest.reset();
    if (!events().isClosed()) {
        publishChanged();
    }
}

void WebTransferSessionService::updateReceivedFileLocation(const std::string& id, std::int64_t bytes,
                                                           const std::string& path) {
    const auto found = std::find_if(m_receivedFiles.begin(), m_receivedFiles.end(),
                                    [&id](const auto& file) { return file.id == id; });
    // The record may be gone, for example after a stop; then no event is sent either.
    if (found == m_receivedFiles.end()) {
        return;
    }
    found->bytes = bytes;
    found->path = path;
    publishChanged();
}

// Takes the later of the clock and the last id plus one. With 1000 as the last value, a clock
// still at 1000 gives 1001, and one set back to 900 then gives 1002.
std::string WebTransferSessionService::nextFileId() {
    // Two ids taken within one microsecond still differ, so two uploads never share a file.
    m_lastFileIdMicros = std::max(m_lastFileIdMicros + 1, m_environment.clock.nowUtc().microsecondsSinceEpoch());
    return base36(m_lastFileIdMicros);
}

void WebTransferSessionService::recordUpload(WebTransferReceivedFile file) {
    qCInfo(lcWebSession) << "upload stored:" << file.path.c_str() << file.bytes << "bytes";
    // The list gets a copy first because the next line moves the record into the event.
    m_receivedFiles.push_back(file);
    emitEvent(WebTransferEvent{WebTransferEvent::Kind::fileUploaded, std::move(file)});
    publishChanged();
}

// Called for every request with a valid code, but only the first one in a session publishes a
// change.
void WebTransferSessionService::recordBrowserRequest() {
    if (m_browserConnected || !isRunning()) {
        return;
    }
    m_browserConnected = true;
    qCInfo(lcWebSession) << "a browser opened the session";
    publishChanged();
}

// Does not look at the phase and would take an authorized session back to pending; handleJoin()
// calls it only while the session is inactive or waiting.
void WebTransferSessionService::requestJoin(WebTransferJoinRequest request) {
    m_pendingJoinRequest = std::move(request);
    m_phase = WebTransferSessionPhase::pendingAuth;
    emitEvent(WebTransferEvent{WebTransferEvent::Kind::joinRequested, std::nullopt});
    publishChanged();
}

void WebTransferSessionService::publishChanged() {
    emitEvent(WebTransferEvent{WebTransferEvent::Kind::sessionChanged, std::nullopt});
}

} // namespace vantrel

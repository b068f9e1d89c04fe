#include "app/facades/browser_transfer_facade.h"

#include "app/app_state.h"
#include "app/web_transfer_glue.h"
#include "utils/platform_folders.h"
#include "web/qr_code_service.h"

namespace vantrel {
namespace {

// The QR codes of the host, saved into the downloads folder when the host cannot save them.
QrCodeService qrCodes(AppStateServices& services) {
    return QrCodeService(services.messenger, services.folders.downloads());
}

} // namespace

BrowserTransferFacade::BrowserTransferFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &BrowserTransferFacade::changed);
}

AppLocalizations BrowserTransferFacade::texts() const {
    return AppLocalizations::forLanguageCode(m_state.settings().languageCode());
}

Brightness BrowserTransferFacade::brightness() const {
    return m_state.settings().effectiveBrightness();
}

bool BrowserTransferFacade::active() const {
    return m_state.webTransferGlue().active();
}

WebTransferSessionPhase BrowserTransferFacade::phase() const {
    return m_state.webTransferGlue().phase();
}

bool BrowserTransferFacade::browserConnected() const {
    return m_state.webTransferGlue().browserConnected();
}

std::optional<std::string> BrowserTransferFacade::url() const {
    return m_state.webTransferGlue().url();
}

std::optional<std::string> BrowserTransferFacade::shortCode() const {
    return m_state.webTransferGlue().shortCode();
}

std::vector<WebTransferSharedFile> BrowserTransferFacade::sharedFiles() const {
    return m_state.webTransferGlue().sharedFiles();
}

std::vector<WebTransferReceivedFile> BrowserTransferFacade::receivedFiles() const {
    return m_state.webTransferGlue().receivedFiles();
}

std::optional<WebTransferJoinRequest> BrowserTransferFacade::pendingJoin() const {
    return m_state.webTransferGlue().pendingJoin();
}

QCoro::Task<bool> BrowserTransferFacade::startSession() {
    return m_state.webTransferGlue().startSession();
}

void BrowserTransferFacade::stopSession() {
    m_state.webTransferGlue().stopSession();
}

QCoro::Task<> BrowserTransferFacade::pickSharedFiles() {
    return m_state.webTransferGlue().pickSharedFiles();
}

void BrowserTransferFacade::resolveJoin(bool accepted) {
    m_state.webTransferGlue().resolveJoin(accepted);
}

QCoro::Task<bool> BrowserTransferFacade::openReceivedFile(WebTransferReceivedFile file) {
    return m_state.webTransferGlue().openReceivedFile(std::move(file));
}

QCoro::Task<bool> BrowserTransferFacade::revealReceivedFile(WebTransferReceivedFile file) {
    return m_state.webTransferGlue().revealReceivedFile(std::move(file));
}

QCoro::Task<std::optional<QByteArray>> BrowserTransferFacade::qrCodePng(std::string text) {
    const QrCodeService qr = qrCodes(m_state.services());
    co_return co_await qr.generatePng(std::move(text));
}

QCoro::Task<std::optional<std::string>> BrowserTransferFacade::saveQrCodePng(QByteArray png, std::string fileName) {
    const QrCodeService qr = qrCodes(m_state.services());
    co_return co_await qr.savePng(std::move(png), std::move(fileName));
}

void BrowserTransferFacade::notifyListeners() {
    m_state.notifyListeners();
}

} // namespace vantrel

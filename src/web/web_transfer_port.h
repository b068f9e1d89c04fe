#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "utils/broadcast_stream.h"
#include "web/web_transfer_records.h"

namespace vantrel {

// What the state hub and its views use of the browser-transfer session service: one session at a
// time, its code, address and phase, the files offered to browsers and those they uploaded. Every
// change is published on events(), delivered later on the event loop.
class WebTransferPort {
public:
    virtual ~WebTransferPort() = default;

    BroadcastStream<WebTransferEvent>& events() { return m_events; }

    // Opens a session with its incoming folder under `appSupportDirectory`; false when one runs
    // already, when no LAN address is found, when no port can be bound or when the incoming folder
    // cannot be created.
    virtual QCoro::Task<bool> start(std::string appSupportDirectory) = 0;
    // Closes the server and clears the session; publishes a change.
    virtual void stop() = 0;
    // Stops the session, then closes the event stream.
    virtual void dispose() {
        stop();
        m_events.close();
    }

    virtual bool isRunning() const = 0;
    virtual WebTransferSessionPhase phase() const = 0;
    // A browser has used the running session's code (opened its page or called its API): a session
    // admits browsers at once, but none is connected before one of them asks.
    virtual bool browserConnected() const = 0;
    virtual const std::optional<std::string>& token() const = 0;
    // "http://<address>:<port>/s/<code>" while a session runs.
    virtual std::optional<std::string> sessionUrl() const = 0;
    virtual const std::optional<WebTransferJoinRequest>& pendingJoinRequest() const = 0;
    virtual std::vector<WebTransferSharedFile> sharedFiles() const = 0;
    virtual std::vector<WebTransferReceivedFile> receivedFiles() const = 0;

    // Offers an existing file for download; only while authorized, otherwise nothing happens.
    virtual QCoro::Task<> addSharedFile(std::string path, std::string name, std::int64_t bytes) = 0;
    // Only while a join waits: authorized when accepted, else rejected.
    virtual void resolveJoinRequest(bool accepted) = 0;
    // The language of the page served to browsers, a stored language code (until set: Simplified
    // Chinese); the next page served speaks it.
    virtual void setPageLanguage(std::string languageCode) = 0;
    // An upload was moved: the record with that id takes the new size and place.
    virtual void updateReceivedFileLocation(const std::string& id, std::int64_t bytes, const std::string& path) = 0;

protected:
    void emitEvent(WebTransferEvent event) { m_events.add(std::move(event)); }

private:
    BroadcastStream<WebTransferEvent> m_events;
};

} // namespace vantrel

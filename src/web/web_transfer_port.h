#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/broadcast_stream.h"
#include "utils/date_time.h"

namespace vantrel {

// A file a browser uploaded into the session's upload folder.
struct WebTransferReceivedFile {
    std::string id;
    std::string name;
    std::int64_t bytes = 0;
    std::string path;
    DateTime receivedAt;
};

// One event of the browser-transfer session: an upload (with its file), a join request, or any other
// change of the session.
struct WebTransferEvent {
    enum class Kind { fileUploaded, joinRequested, sessionChanged };

    Kind kind = Kind::sessionChanged;
    std::optional<WebTransferReceivedFile> file; // set for fileUploaded
};

// What the state hub asks of the browser-transfer session service it owns. The server is another
// subsystem; until it is plugged in, this inert form never runs a session and emits nothing.
class WebTransferPort {
public:
    virtual ~WebTransferPort() = default;

    BroadcastStream<WebTransferEvent>& events() { return m_events; }

    virtual bool isRunning() const { return false; }
    // Closes the server and clears the session; emits a session change.
    virtual void stop() {}
    // Stops the session, then closes the event stream.
    virtual void dispose() {
        stop();
        m_events.close();
    }

protected:
    void emitEvent(WebTransferEvent event) { m_events.add(std::move(event)); }

private:
    BroadcastStream<WebTransferEvent> m_events;
};

} // namespace vantrel

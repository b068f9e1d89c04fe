#pragma once

#include "utils/broadcast_stream.h"
#include "web/web_transfer_records.h"

namespace vantrel {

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

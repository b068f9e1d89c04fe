#pragma once

#include <QObject>

namespace vantrel {

// Where the components of the state hub announce that something the views show has changed. They
// only announce; AppState listens, combines what comes within one frame and tells the views once.
class StateChanges final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateChanges)

public:
    StateChanges() = default;

    void announce() { Q_EMIT announced(); }

Q_SIGNALS:
    void announced();
};

} // namespace vantrel

#pragma once

#include <QObject>

namespace vantrel {

// Announces that a transfer started, paused or ended outside a plain status update, so what depends
// on "a file transfer is running" (the screen kept on) is brought up to date by whoever listens.
class TransferActivity final : public QObject {
    Q_OBJECT

public:
    void noteChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace vantrel

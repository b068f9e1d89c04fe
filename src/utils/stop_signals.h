#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vantrel {

// Turns SIGTERM and SIGINT into a quit of the Qt event loop (or another stop the owner chooses), so a
// process stops from the loop (its services dispose, files close) and never inside a signal handler. Construct it first thing in main,
// before any thread starts: the signals are blocked for the process and read from a descriptor.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Starts watching; call once the QCoreApplication exists. False when the descriptor cannot be made.
    bool quitApplicationOnSignal();
    // The same with a stop of the caller's own: `onStop` runs on the event loop for every signal.
    bool callOnSignal(std::function<void()> onStop);

private:
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vantrel

#include "utils/stop_signals.h"

#include <csignal>
#include <utility>

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace vantrel {
namespace {

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

StopSignals::StopSignals() {
    const sigset_t set = stopSignalSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::~StopSignals() {
    m_notifier.reset();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool StopSignals::quitApplicationOnSignal() {
    return callOnSignal([] { QCoreApplication::quit(); });
}

bool StopSignals::callOnSignal(std::function<void()> onStop) {
    const sigset_t set = stopSignalSet();
    m_descriptor = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_descriptor < 0) {
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    const int descriptor = m_descriptor;
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, QCoreApplication::instance(),
                     [descriptor, onStop = std::move(onStop)] {
                         signalfd_siginfo info{};
                         [[maybe_unused]] const auto bytes = ::read(descriptor, &info, sizeof info);
                         onStop();
                     });
    return true;
}

} // namespace vantrel

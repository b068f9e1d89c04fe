#pragma once

#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotask.h>

#include "platform/web_authentication.h"
#include "support/temp_folder.h"

namespace vantrel {

// The application started a second time with a callback address, as the browser's redirect starts it,
// in a runtime folder of the test's own; socketPath() is where a receiver of this test listens.
class SecondStart {
public:
    SecondStart() {
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime().toLocal8Bit());
        m_socketPath = webAuthenticationSocketPath();
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    QString socketPath() const { return m_socketPath; }

    // Starts the application with the callback address and returns at once.
    void start(const QString& callback) {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantrel.*=true"));
        m_process->setProcessEnvironment(environment);
        m_process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/../Vantrel"), {callback});
    }
    // Waits for the started process; its exit status (-1 when it crashed or did not end in time).
    QCoro::Task<int> finished() {
        co_await qCoro(*m_process).waitForFinished(std::chrono::seconds(30));
        m_output = m_process->readAllStandardOutput() + m_process->readAllStandardError();
        co_return m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit
            ? m_process->exitCode()
            : -1;
    }
    // Starts and waits: the exit status.
    int run(const QString& callback) {
        start(callback);
        return QCoro::waitFor(finished());
    }
    // What the last process wrote to its standard output and error.
    const QByteArray& output() const { return m_output; }

private:
    QString runtime() const { return QString::fromStdString(m_runtime.path()); }

    TempFolder m_runtime;
    QString m_socketPath;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

} // namespace vantrel

#include "cloud/secret_store.h"

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecrets, "vantrel.cloud.secrets")

namespace vantrel {

QCoro::Task<CloudResult<std::optional<std::string>>> MemorySecretStore::read(std::string key) {
    const auto found = m_entries.find(key);
    co_return found == m_entries.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
}

QCoro::Task<CloudResult<>> MemorySecretStore::write(std::string key, std::string value) {
    m_entries[std::move(key)] = std::move(value);
    co_return CloudResult<>();
}

QCoro::Task<CloudResult<>> MemorySecretStore::remove(std::string key) {
    m_entries.erase(key);
    co_return CloudResult<>();
}

namespace {

// The keyring's own error text says what is missing (no Secret Service, a locked collection); the
// key and the value never go into it.
// Each operation has its own kind, so the user is told which one failed. A failed read is told apart
// most of all: the stored secret exists as far as anyone knows, it only could not be read now (a
// locked collection), so the account must not look deleted or signed out.
CloudError keyringError(const QKeychain::Job& job, const char* operation, CloudFailure kind) {
    qCWarning(lcSecrets, "keyring %s failed: %s", operation, qUtf8Printable(job.errorString()));
    return cloudError(kind, "Secure storage unavailable: " + job.errorString().toStdString());
}

template <typename JobType>
QCoro::Task<> finished(JobType& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain file
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::string serviceName) : m_serviceName(std::move(serviceName)) {}

QCoro::Task<CloudResult<std::optional<std::string>>> KeychainSecretStore::read(std::string key) {
    QKeychain::ReadPasswordJob job(QString::fromStdString(m_serviceName));
    job.setKey(QString::fromStdString(key));
    co_await finished(job);
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::optional<std::string>();
    }
    if (job.error() != QKeychain::NoError) {
        co_return keyringError(job, "read", CloudFailure::keyringUnreadable);
    }
    co_return std::optional<std::string>(job.textData().toStdString());
}

QCoro::Task<CloudResult<>> KeychainSecretStore::write(std::string key, std::string value) {
    QKeychain::WritePasswordJob job(QString::fromStdString(m_serviceName));
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(value));
    co_await finished(job);
    if (job.error() != QKeychain::NoError) {
        co_return keyringError(job, "write", CloudFailure::keyringUnavailable);
    }
    co_return CloudResult<>();
}

QCoro::Task<CloudResult<>> KeychainSecretStore::remove(std::string key) {
    QKeychain::DeletePasswordJob job(QString::fromStdString(m_serviceName));
    job.setKey(QString::fromStdString(key));
    co_await finished(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        co_return keyringError(job, "delete", CloudFailure::keyringUnclearable);
    }
    co_return CloudResult<>();
}

} // namespace vantrel

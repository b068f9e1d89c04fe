#pragma once

#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_result.h"

namespace vantrel {

// The platform's secure key-value storage for account secrets (tokens, passwords). There is no
// plain-file form: where no keyring answers, every call fails with a clear message.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing when no entry has the key.
    virtual QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) = 0;
    virtual QCoro::Task<CloudResult<>> write(std::string key, std::string value) = 0;
    // Removing a missing entry succeeds.
    virtual QCoro::Task<CloudResult<>> remove(std::string key) = 0;
};

// Secrets held in memory for one run: tests, and the headless tool that gets its password on
// standard input for one command.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) override;
    QCoro::Task<CloudResult<>> write(std::string key, std::string value) override;
    QCoro::Task<CloudResult<>> remove(std::string key) override;
    const std::map<std::string, std::string>& entries() const { return m_entries; }

private:
    std::map<std::string, std::string> m_entries;
};

// The system keyring (Secret Service on Linux) under the service name given.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(std::string serviceName = "Vantrel");
    QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) override;
    QCoro::Task<CloudResult<>> write(std::string key, std::string value) override;
    QCoro::Task<CloudResult<>> remove(std::string key) override;

private:
    std::string m_serviceName;
};

} // namespace vantrel

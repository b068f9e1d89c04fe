/*
 * Wraps an in-memory secret store and passes calls on to it, except that removals fail while a
 * flag is set, so a test can see what happens when a secret cannot be deleted.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "cloud/secret_store.h"

namespace vantrel {

// A keyring that stores and reads as the memory one does, and refuses every removal while told to.
class UnclearableSecretStore final : public SecretStore {
public:
    bool refusesRemoval = false;
    QCoro::Task<CloudResult<std::optional<std::string>>> read(std::string key) override {
        co_return co_await m_inner.read(std::move(key));
    }
    QCoro::Task<CloudResult<>> write(std::string key, std::string value) override {
        co_return co_await m_inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<CloudResult<>> remove(std::string key) override {
        if (refusesRemoval) {
            // Returns before the inner store is asked, so the entry stays readable and a later
            // remove() can succeed once refusesRemoval is false again.
            co_return cloudError(CloudFailure::keyringUnclearable, "Secure storage unavailable: the collection is locked");
        }
        co_return co_await m_inner.remove(std::move(key));
    }
    const std::map<std::string, std::string>& entries() const { return m_inner.entries(); }

private:
    MemorySecretStore m_inner;
};

} // namespace vantrel

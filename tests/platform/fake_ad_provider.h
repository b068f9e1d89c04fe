#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ad_native_bridge.h"
#include "platform/ad_provider.h"

namespace vantrel {

// An SDK the test drives by hand: loads wait until the test finishes them, a shown ad reports
// whatever the test calls on its callbacks.
class FakeAdProvider final : public AdProvider {
public:
    bool isAvailable = true;
    std::optional<AdError> refuseNextShow;
    std::vector<AdLoadCallbacks> pendingLoads;
    std::vector<AdFormat> loadFormats;
    std::map<AdId, AdShowCallbacks> shown;
    std::vector<AdId> disposed;

    bool available() const override { return isAvailable; }
    void load(AdFormat format, const std::string&, AdLoadCallbacks callbacks) override {
        loadFormats.push_back(format);
        pendingLoads.push_back(std::move(callbacks));
    }
    std::optional<AdError> show(AdId ad, AdShowCallbacks callbacks) override {
        if (std::optional<AdError> refused = std::exchange(refuseNextShow, std::nullopt)) {
            return refused;
        }
        shown[ad] = std::move(callbacks);
        return std::nullopt;
    }
    void dispose(AdId ad) override { disposed.push_back(ad); }

    // Finishes the oldest pending load with a new ad (its id) or with `error`.
    AdId finishLoad() {
        const AdId ad = m_nextAd++;
        takeLoad().loaded(ad);
        return ad;
    }
    void failLoad(AdError error) { takeLoad().failed(error); }
    AdShowCallbacks& callbacksOf(AdId ad) { return shown.at(ad); }

private:
    AdLoadCallbacks takeLoad() {
        AdLoadCallbacks callbacks = std::move(pendingLoads.front());
        pendingLoads.erase(pendingLoads.begin());
        return callbacks;
    }
    AdId m_nextAd = 1;
};

// Counts the host calls that take a full-screen ad off the screen.
class CountingAdBridge final : public AdNativeBridge {
public:
    using AdNativeBridge::AdNativeBridge;
    int forceDismissCalls = 0;
    QCoro::Task<> forceDismissFullscreen() override {
        ++forceDismissCalls;
        co_return;
    }
};

} // namespace vantrel

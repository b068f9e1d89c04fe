#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantrel {

// What the mobile-ads SDK reports when a load or a show fails.
struct AdError {
    int code = 0;
    std::string message;
};

struct AdReward {
    std::string type;
    double amount = 0;
};

enum class AdFormat { appOpen, rewarded };

// A loaded ad, valid until it is disposed.
using AdId = std::uint64_t;

struct AdLoadCallbacks {
    std::function<void(AdId)> loaded;
    std::function<void(const AdError&)> failed;
};

// The full-screen callbacks of a shown ad; `reward` is called for rewarded ads only.
struct AdShowCallbacks {
    std::function<void()> shown;
    std::function<void()> impression;
    std::function<void(const AdError&)> failedToShow;
    std::function<void()> dismissed;
    std::function<void(const AdReward&)> reward;
};

// The mobile-ads SDK of the platform. Callbacks run later on the event loop, never inside the call.
class AdProvider {
public:
    virtual ~AdProvider() = default;

    // Whether the platform has an SDK at all; the ad services stay unsupported without one.
    virtual bool available() const = 0;
    virtual void load(AdFormat format, const std::string& adUnitId, AdLoadCallbacks callbacks) = 0;
    // The error when the show request fails at once; nothing when the ad is on its way to the screen.
    virtual std::optional<AdError> show(AdId ad, AdShowCallbacks callbacks) = 0;
    virtual void dispose(AdId ad) = 0;
};

// This platform has no mobile-ads SDK: the ad services see an unavailable provider, mark themselves
// unsupported, and never call it.
class UnavailableAdProvider final : public AdProvider {
public:
    bool available() const override { return false; }
    void load(AdFormat, const std::string&, AdLoadCallbacks callbacks) override {
        if (callbacks.failed) {
            callbacks.failed(AdError{0, "no ads on this platform"});
        }
    }
    std::optional<AdError> show(AdId, AdShowCallbacks) override { return AdError{0, "no ads on this platform"}; }
    void dispose(AdId) override {}
};

} // namespace vantrel

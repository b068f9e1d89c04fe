/*
 * An in-memory provider for tests of code that drives cloud transfers: its listings, delays and
 * failures are set through public fields. Downloads and uploads share one loop that waits on the
 * fake clock, then reports progress; a report that returns an error ends the transfer with that
 * error. No file is read or written, so a finished transfer yields just a path or an item built
 * from the name.
 */
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_provider.h"
#include "support/fake_clock.h"

namespace vantrel {

// A drive in memory: listings by folder id, and transfers that report progress in steps of the fake
// clock, so a test can pause or cancel them between reports.
class FakeCloudProvider final : public CloudDriveProvider {
public:
    const TaskLifetime& taskLifetime() const override { return m_tasks; }
    explicit FakeCloudProvider(FakeClock& clock) : m_clock(clock) {}
    ~FakeCloudProvider() override {
        if (destroyed) {
            *destroyed = true;
        }
    }

    // An id missing here lists as an empty folder, and looking it up adds an empty entry.
    std::map<std::string, std::vector<CloudDriveItem>> folders; // "" for the root
    // While set, each listing fails with this error, whatever `folders` holds.
    std::optional<CloudError> listingFailure;
    std::vector<std::string> transferLog; // "get NAME" / "put NAME", in the order they ran
    // With 0 a transfer succeeds at once, without a wait or a report.
    int steps = 4;                        // progress reports per transfer, 100 ms apart
    std::int64_t bytes = 4000;
    bool signedIn = true;
    std::chrono::milliseconds signInDelay{0}; // how long a silent sign-in takes
    int silentSignIns = 0;
    // The bool must outlive the provider, whose destructor writes through this pointer.
    bool* destroyed = nullptr; // set when the provider is destroyed

    std::string id() const override { return "fake"; }
    std::string displayName() const override { return "Fake"; }
    bool isSignedIn() const override { return signedIn; }
    std::optional<std::string> signedInEmail() const override { return "me@example.org"; }
    bool supportsStreaming() const override { return false; }
    bool supportsUpload() const override { return true; }
    OwnedTask<CloudResult<bool>> signIn() override { co_return signedIn; }
    OwnedTask<CloudResult<bool>> signInSilently() override {
        // Counted before the delay, so a sign-in that still waits is already in the count.
        ++silentSignIns;
        if (signInDelay.count() > 0) {
            co_await m_clock.delay(signInDelay);
        }
        // Read after the delay: a test can change the outcome while the sign-in waits.
        co_return signedIn;
    }
    OwnedTask<CloudResult<std::vector<CloudDriveItem>>> listFolder(std::optional<std::string> folderId) override {
        if (listingFailure) {
            co_return CloudError(*listingFailure);
        }
        co_return folders[folderId.value_or("")];
    }
    OwnedTask<CloudResult<std::string>> downloadFile(CloudConflictStrategy, std::string, std::string name,
                                                     std::optional<std::string>, std::string saveDirectory,
                                                     CloudProgress onProgress) override {
        // Logged before the first wait, so a transfer stopped later still shows in the log.
        transferLog.push_back("get " + name);
        if (std::optional<CloudError> stop = co_await run(onProgress)) {
            co_return *stop;
        }
        co_return saveDirectory + "/" + name;
    }
    OwnedTask<CloudResult<CloudDriveItem>> uploadFile(CloudConflictStrategy, std::string name,
                                                      std::optional<std::string>, std::string,
                                                      std::optional<std::string>, CloudProgress onProgress) override {
        transferLog.push_back("put " + name);
        if (std::optional<CloudError> stop = co_await run(onProgress)) {
            co_return *stop;
        }
        // The new item is not put into `folders`; a later listing does not show it.
        CloudDriveItem item;
        item.id = "/" + name;
        item.name = name;
        co_return item;
    }
    OwnedTask<CloudResult<CloudDriveItem>> createFolder(std::string name, std::optional<std::string>) override {
        CloudDriveItem item;
        item.id = "/" + name;
        item.name = name;
        item.isFolder = true;
        co_return item;
    }
    OwnedTask<CloudResult<std::optional<std::string>>> resolveStreamUrl(CloudDriveItem) override {
        co_return std::optional<std::string>();
    }

private:
    QCoro::Task<std::optional<CloudError>> run(const CloudProgress& onProgress) {
        for (int step = 1; step <= steps; ++step) {
            co_await m_clock.delay(std::chrono::milliseconds(100));
            // Multiplied before divided, so the last report is the full size: 4000 bytes in 3
            // steps give 1333, 2666, 4000. An error returned from that last report still ends the
            // transfer as stopped.
            if (std::optional<CloudError> stop = onProgress(bytes * step / steps, bytes)) {
                co_return stop;
            }
        }
        co_return std::nullopt;
    }

    FakeClock& m_clock;
    TaskLifetime m_tasks; // last: the tasks stop before the members go
};

} // namespace vantrel

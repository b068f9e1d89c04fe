/*
 * Base for tests that run a WebTransferSessionService inside the test process and talk to it over
 * loopback sockets. A test builds and starts the service first, with startSession or with
 * makeService and then start; only then are there a port and a code for request and withCode. The
 * blocking helpers wait through QCoro::waitFor, which keeps the event loop running meanwhile. What
 * the server stored is checked on disk, through the incoming helpers.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "discovery/network_interface_lister.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "web/unit/raw_http_client.h"
#include "web/web_transfer_session_service.h"

namespace vantrel::test {

class FixedInterfaces final : public NetworkInterfaceLister {
public:
    // list() copies this on each call, so a change made by a test shows from the next call on.
    std::vector<InterfaceAddress> addresses{{"eth0", "192.168.1.20", 24}};
    std::vector<InterfaceAddress> list() const override { return addresses; }
};

// A session served on 127.0.0.1 (a port the system picks), with its folders in fresh temporary
// folders, virtual time for the wrong-code limit and a recording archive writer (unless given another).
class WebSessionFixture : public ::testing::Test {
protected:
    FakeClock clock;
    FixedInterfaces interfaces;
    TempFolder appSupport;
    TempFolder files;
    // One element for each call of the recording writer, including calls that archiveFails turns
    // into failures.
    std::vector<std::vector<WebArchiveEntry>> archiveCalls;
    bool archiveFails = false;
    // Handed over when makeService builds the service, so a test sets it before that.
    FreeSpaceProbe freeSpace; // empty: the disk's own figure
    // Declared last so that it is destroyed first, while the clock, interfaces and folders above
    // still exist.
    std::unique_ptr<WebTransferSessionService> service;

    static WebTransferConfig testConfig() {
        WebTransferConfig config;
        config.bindAddress = "127.0.0.1";
        config.preferredPort = 0;
        return config;
    }

    // A body of the members' names, one a line.
    class NameListBody final : public HttpBodySource {
    public:
        explicit NameListBody(std::string text) : m_text(std::move(text)) {}
        std::uint64_t length() const override { return m_text.size(); }
        // Returns 0 once everything is read. Six bytes read with a capacity of 4 come as 4, 2 and
        // 0; m_at never passes the size, so the subtraction cannot wrap.
        std::optional<std::size_t> read(char* out, std::size_t capacity) override {
            const std::size_t count = std::min(capacity, m_text.size() - m_at);
            m_text.copy(out, count, m_at);
            m_at += count;
            return count;
        }

    private:
        std::string m_text;
        std::size_t m_at = 0;
    };

    WebArchiveWriter recordingArchiveWriter() {
        // The captured pointer lives in the closure, not in the coroutine's frame. Nothing here
        // suspends part-way; a co_await added before a use of it would need a copy in the frame.
        return [this](std::vector<WebArchiveEntry> entries) -> QCoro::Task<std::unique_ptr<HttpBodySource>> {
            archiveCalls.push_back(entries);
            if (archiveFails) {
                co_return std::unique_ptr<HttpBodySource>();
            }
            std::string names;
            for (const auto& entry : entries) {
                names += entry.name + "\n";
            }
            std::unique_ptr<HttpBodySource> body = std::make_unique<NameListBody>(std::move(names));
            co_return body;
        };
    }

    void makeService(WebTransferConfig config = testConfig(), WebArchiveWriter archiveWriter = {}) {
        service = std::make_unique<WebTransferSessionService>(
            WebTransferEnvironment{clock, interfaces, archiveWriter ? std::move(archiveWriter) : recordingArchiveWriter(),
                                   freeSpace},
            config);
    }

    void startSession(WebTransferConfig config = testConfig()) {
        // ASSERT_TRUE returns without a value when it fails, so this helper has to return void.
        makeService(config);
        ASSERT_TRUE(QCoro::waitFor(service->start(appSupport.path())));
    }

    std::string code() const { return service->token().value_or(""); }
    std::uint16_t port() const { return service->port(); }
    std::string withCode(const std::string& path) const {
        // "/a" becomes "/a?token=..." and "/a?x=1" becomes "/a?x=1&token=...".
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + code();
    }

    RawHttpReply request(const std::string& method, const std::string& target,
                         std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
        return QCoro::waitFor(rawRequest(port(), method, target, std::move(headers), std::move(body)));
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string path = files.filePath(name);
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    void share(const std::string& name, const std::string& content) {
        QCoro::waitFor(service->addSharedFile(writeFile(name, content), name, static_cast<std::int64_t>(content.size())));
    }

    std::string incoming() const { return appSupport.path() + "/.web_transfer/incoming"; }

    std::int64_t incomingBytes() const {
        std::int64_t bytes = 0;
        // Uploads still under way count with what has reached the disk. The iterator throws if the
        // folder does not exist.
        for (const auto& entry : std::filesystem::directory_iterator(incoming())) {
            bytes += static_cast<std::int64_t>(entry.file_size());
        }
        return bytes;
    }

    std::vector<std::string> incomingNames() const {
        std::vector<std::string> names;
        // The order of directory entries is unspecified.
        for (const auto& entry : std::filesystem::directory_iterator(incoming())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace vantrel::test

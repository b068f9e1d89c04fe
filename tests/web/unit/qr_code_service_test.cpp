#include "web/qr_code_service.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

// The host's end of "tessary/qr_code": records each call and answers with `answer` (or an error).
struct FakeQrHost {
    explicit FakeQrHost(engine::Engine& engine) {
        engine::MethodChannel channel(engine.hostMessenger(), std::string(QrCodeService::kChannel));
        channel.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            calls.push_back(call);
            if (fails) {
                result->error("failed", "host failed");
            } else {
                result->success(answer);
            }
        });
    }
    std::vector<engine::MethodCall> calls;
    engine::EncodableValue answer;
    bool fails = false;
};

TEST(QrCodeServiceTest, GeneratesThroughTheHost) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    FakeQrHost host(engine);
    const QrCodeService service(engine.appMessenger(), "");

    EXPECT_EQ(QCoro::waitFor(service.generatePng("   ")), std::nullopt);
    EXPECT_TRUE(host.calls.empty());

    host.answer = engine::EncodableValue(engine::Bytes{0x89, 'P', 'N', 'G'});
    EXPECT_EQ(QCoro::waitFor(service.generatePng(" http://x/s/ABC234 ")), QByteArray("\x89PNG"));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, "generatePng");
    const engine::EncodableMap& arguments = *host.calls[0].arguments.asMap();
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], std::make_pair(engine::EncodableValue(std::string("data")),
                                           engine::EncodableValue(std::string(" http://x/s/ABC234 "))));
    EXPECT_EQ(arguments[1], std::make_pair(engine::EncodableValue(std::string("size")), engine::EncodableValue(220)));

    host.answer = engine::EncodableValue(engine::Bytes{});
    EXPECT_EQ(QCoro::waitFor(service.generatePng("x")), std::nullopt);
    host.fails = true;
    EXPECT_EQ(QCoro::waitFor(service.generatePng("x")), std::nullopt);
}

TEST(QrCodeServiceTest, SavesThroughTheHostElseIntoTheDownloadsFolder) {
    engine::Engine engine{engine::EntryPointRegistry{}};
    FakeQrHost host(engine);
    TempFolder downloads;
    const QrCodeService service(engine.appMessenger(), downloads.path());

    EXPECT_EQ(QCoro::waitFor(service.savePng(QByteArray(), "a.png")), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(service.savePng(QByteArray("x"), "  ")), std::nullopt);
    EXPECT_TRUE(host.calls.empty());

    host.answer = engine::EncodableValue(std::string("/host/saved.png"));
    EXPECT_EQ(QCoro::waitFor(service.savePng(QByteArray("png"), "Vantrel-web-ABC234.png")), "/host/saved.png");

    // The host answers an empty text: the service writes the file itself, replacing an earlier one.
    host.answer = engine::EncodableValue(std::string());
    const std::string expected = downloads.filePath("Vantrel/a_b_c.png");
    EXPECT_EQ(QCoro::waitFor(service.savePng(QByteArray("first"), "a/b:c.png")), expected);
    host.fails = true;
    EXPECT_EQ(QCoro::waitFor(service.savePng(QByteArray("2nd"), "a/b:c.png")), expected);
    EXPECT_EQ(std::filesystem::file_size(expected), 3u);

    const QrCodeService withoutFolder(engine.appMessenger(), "");
    EXPECT_EQ(QCoro::waitFor(withoutFolder.savePng(QByteArray("x"), "x.png")), std::nullopt);
}

} // namespace
} // namespace vantrel

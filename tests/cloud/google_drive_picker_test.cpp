/*
 * Checks the picker in two layers. Table tests cover the pure parts: deriving the redirect address
 * from the client id, and reading picked ids out of the redirect's parameters. The flow tests then
 * run a whole pick, with a scripted authenticator in place of the browser and a local server as
 * the token endpoint. Throughout, a pick has three outcomes: ids, a success holding nothing when
 * the user backs out, or an error.
 */
#include "cloud/google_drive_picker.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/answering_authenticator.h"
#include "cloud/local_http_server.h"

namespace vantrel {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LocalHttpServer;

// The client id with its ending moved to the front in reverse: "12-ab.apps.googleusercontent.com"
// becomes "com.googleusercontent.apps.12-ab".
constexpr char kScheme[] = "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345";

GoogleOAuthConfig withClientId(std::string id) {
    GoogleOAuthConfig config;
    config.pickerClientId = std::move(id);
    return config;
}

TEST(GoogleOAuthConfigTest, TheUrlSchemeIsTheReversedClientId) {
    struct Row {
        std::string clientId;
        bool configured;
        std::optional<std::string> scheme;
    };
    const CloudError failure = cloudError(
        CloudFailure::pickerClientIdMalformed,
        "the picker client id does not end with *.apps.googleusercontent.com", ".apps.googleusercontent.com");
    // Surrounding blanks are trimmed before the ending is checked. The ending must come last: the
    // fourth id contains it but goes on after it, so it has no scheme. An id of blanks counts as
    // not configured.
    const std::vector<Row> rows{
        {"123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com", true, kScheme},
        {"  123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com ", true, kScheme},
        {"123456789012-abcdefghijklmnopqrstuvwxyz012345", true, std::nullopt},
        {"123456789012-abc.apps.googleusercontent.com.evil", true, std::nullopt},
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
    };
    for (const Row& row : rows) {
        const GoogleOAuthConfig config = withClientId(row.clientId);
        EXPECT_EQ(config.hasPickerClientId(), row.configured) << row.clientId;
        const CloudResult<std::string> scheme = config.pickerUrlScheme();
        const CloudResult<std::string> redirect = config.pickerRedirectUri();
        if (row.scheme) {
            ASSERT_TRUE(scheme) << row.clientId;
            EXPECT_EQ(scheme.value(), *row.scheme);
            ASSERT_TRUE(redirect);
            EXPECT_EQ(redirect.value(), *row.scheme + ":/oauth-callback");
        } else {
            // Unset ids give the malformed error here too; telling "not configured" apart is left
            // to pickFiles().
            ASSERT_FALSE(scheme) << row.clientId;
            EXPECT_EQ(scheme.error(), failure);
            ASSERT_FALSE(redirect);
            EXPECT_EQ(redirect.error(), failure);
        }
    }
}

TEST(GoogleDrivePickerTest, TheRedirectGivesTheTrimmedIdsOrARefusal) {
    struct Row {
        OAuthParameters redirect;
        std::optional<std::vector<std::string>> ids;
        std::optional<CloudError> failure;
    };
    // Splitting " a1 , ,b2,, c3 " at the commas gives five pieces, of which the two blank ones are
    // dropped and the rest trimmed. An error parameter outranks any ids beside it: access_denied
    // and user_cancelled count as the user backing out, while another error such as server_error
    // becomes a failure.
    const std::vector<Row> rows{
        {{{"picked_file_ids", " a1 , ,b2,, c3 "}}, std::vector<std::string>{"a1", "b2", "c3"}, std::nullopt},
        {{{"picked_file_ids", "only"}, {"code", "x"}}, std::vector<std::string>{"only"}, std::nullopt},
        {{{"picked_file_ids", " , , "}}, std::nullopt, std::nullopt},
        {{{"code", "x"}}, std::nullopt, std::nullopt},
        {{{"error", "access_denied"}, {"picked_file_ids", "a1"}}, std::nullopt, std::nullopt},
        {{{"error", "user_cancelled"}}, std::nullopt, std::nullopt},
        {{{"error", "server_error"}, {"picked_file_ids", "a1"}},
         std::nullopt,
         cloudError(CloudFailure::pickerFailed, "the Google picker failed: server_error", "server_error")},
    };
    for (const Row& row : rows) {
        const CloudResult<std::optional<GoogleDrivePickerResult>> picked =
            GoogleDrivePicker::pickedFiles(row.redirect);
        if (row.failure) {
            ASSERT_FALSE(picked);
            EXPECT_EQ(picked.error(), *row.failure);
            continue;
        }
        ASSERT_TRUE(picked) << picked.message();
        // Success alone is not enough: a redirect without ids must succeed and hold nothing.
        ASSERT_EQ(picked.value().has_value(), row.ids.has_value());
        if (row.ids) {
            EXPECT_EQ(picked.value()->fileIds, *row.ids);
        }
    }
}

// The members are constructed in the order they are declared and destroyed in reverse, so oauth
// comes after the web and network it is built from.
class GoogleDrivePickerFlowTest : public ::testing::Test {
protected:
    // The page host is set too, but the page goes to web rather than over the network, so what the
    // server records is token requests.
    GoogleDrivePicker picker(std::string clientId) {
        GoogleOAuthConfig config = withClientId(std::move(clientId));
        config.oauthPageHost = server.url();
        config.tokenHost = server.url();
        return GoogleDrivePicker(oauth, config);
    }

    LocalHttpServer server{[](const HttpRequest&) {
        return HttpResponse{200, R"({"access_token":"picked"})"};
    }};
    QNetworkAccessManager network;
    AnsweringAuthenticator web;
    CloudOAuthHelper oauth{web, network};
};

TEST_F(GoogleDrivePickerFlowTest, ThePageAsksForOnePickAndTheCodeIsRedeemed) {
    QUrlQuery page;
    // The redirect carries two codes, c0de in its query and frag in its fragment, to show which
    // one is redeemed. The %2C is an encoded comma, so the ids arrive as "a1,b2".
    web.answer = [&page](const QUrlQuery& opened) {
        page = opened;
        return std::string(kScheme) + ":/oauth-callback?picked_file_ids=a1%2Cb2&code=c0de#code=frag";
    };
    // The temporary picker lives until the end of the full expression, so it outlasts the task
    // that waitFor() runs on it.
    const CloudResult<std::optional<GoogleDrivePickerResult>> picked = QCoro::waitFor(
        picker(" 123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com ").pickFiles());
    ASSERT_TRUE(picked) << picked.message();
    ASSERT_TRUE(picked.value());
    EXPECT_EQ(picked.value()->fileIds, (std::vector<std::string>{"a1", "b2"}));

    QStringList names;
    for (const auto& [name, value] : page.queryItems()) {
        names << name;
    }
    // The names are compared in their order, so a parameter that is added, dropped or moved fails
    // here.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type",
                                  "prompt", "trigger_onepick", "allow_multiple", "include_granted_scopes",
                                  "code_challenge", "code_challenge_method"}));
    EXPECT_EQ(page.queryItemValue(QStringLiteral("client_id")),
              QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"));
    EXPECT_EQ(page.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("https://www.googleapis.com/auth/drive.file"));

    ASSERT_EQ(server.requests().size(), 1u);
    const HttpRequest& token = server.requests().front();
    EXPECT_EQ(token.path, "/token");
    QStringList fields;
    QString code;
    // The body is split by hand to keep the order of the fields. The "=" in the "code=" prefix
    // keeps code_verifier from matching.
    for (const QByteArray& field : token.body.split('&')) {
        fields << QString::fromLatin1(field.split('=').front());
        if (field.startsWith("code=")) {
            code = QString::fromLatin1(field.mid(5));
        }
    }
    EXPECT_EQ(fields, (QStringList{"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
    EXPECT_EQ(code, QStringLiteral("frag")) << "the fragment's parameters win";
}

TEST_F(GoogleDrivePickerFlowTest, RefusalsGiveNothingAndAMissingClientIdFailsAtOnce) {
    // The return type is spelled out because "return {}" gives the compiler nothing to deduce it
    // from. ADD_FAILURE marks the test as failed but lets it run on.
    web.answer = [](const QUrlQuery&) -> std::string {
        ADD_FAILURE() << "no page may open without a usable client id";
        return {};
    };
    const CloudResult<std::optional<GoogleDrivePickerResult>> unset = QCoro::waitFor(picker(" ").pickFiles());
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().kind, CloudFailure::pickerNotConfigured);
    const CloudResult<std::optional<GoogleDrivePickerResult>> wrong =
        QCoro::waitFor(picker("12345-abc").pickFiles());
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), cloudError(CloudFailure::pickerClientIdMalformed,
                                        "the picker client id does not end with *.apps.googleusercontent.com",
                                        ".apps.googleusercontent.com"));

    // The refusal brings a code along on purpose: it must be left unredeemed, which the empty
    // request list below shows.
    web.answer = [](const QUrlQuery&) {
        return std::string(kScheme) + ":/oauth-callback?error=access_denied&code=c";
    };
    const CloudResult<std::optional<GoogleDrivePickerResult>> denied = QCoro::waitFor(
        picker("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com").pickFiles());
    ASSERT_TRUE(denied) << denied.message();
    EXPECT_FALSE(denied.value());
    EXPECT_TRUE(server.requests().empty()) << "a refused pick redeems no code";

    // The user closed the picker's page: nothing, not the sign-in's help text.
    struct ClosingAuthenticator final : WebAuthenticator {
        QCoro::Task<WebAuthenticationOutcome> authenticate(std::string, std::string) override {
            // There is no redirect address, only the cancel code and a text; the pick must turn
            // this into a success holding nothing.
            co_return WebAuthenticationOutcome{std::nullopt, std::string(WebAuthenticationOutcome::kCanceled),
                                               "closed"};
        }
        void cancel() override {}
    } closing;
    CloudOAuthHelper closingOAuth(closing, network);
    // The hosts keep their defaults here, as the flow ends at the authenticator and yields no code
    // to redeem.
    GoogleDrivePicker closed(
        closingOAuth,
        withClientId("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"));
    const CloudResult<std::optional<GoogleDrivePickerResult>> none = QCoro::waitFor(closed.pickFiles());
    ASSERT_TRUE(none) << none.message();
    EXPECT_FALSE(none.value());
}

} // namespace
} // namespace vantrel

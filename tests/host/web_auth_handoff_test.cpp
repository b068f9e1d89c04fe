/*
 * Checks both halves of the sign-in hand-off: picking the callback address out of the program's
 * arguments, and writing the desktop entry that has the system start the program with that
 * address.
 */
#include "host/web_auth_handoff.h"

#include <QFile>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vantrel {
namespace {

TEST(WebAuthHandoffTest, OnlyACallbackSchemeArgumentIsACallback) {
    // The scheme matches in any letter case, and the address comes back unchanged.
    EXPECT_EQ(webAuthCallbackArgument({QStringLiteral("Vantrel"), QStringLiteral("ORVANE://oauth-callback?code=1")}),
              QStringLiteral("ORVANE://oauth-callback?code=1"));
    EXPECT_EQ(webAuthCallbackArgument({QStringLiteral("orvane://program-name-is-not-an-argument")}), std::nullopt);
    // The scheme has to begin the argument; inside another address it does not count.
    EXPECT_EQ(webAuthCallbackArgument({QStringLiteral("Vantrel"), QStringLiteral("https://x.example/?orvane://")}),
              std::nullopt);
}

TEST(WebAuthHandoffTest, TheSchemeHandlerEntryStartsThisExecutableWithTheAddress) {
    TempFolder home;
    const QString folder = QString::fromStdString(home.filePath("share/applications"));
    ASSERT_TRUE(registerWebAuthCallbackScheme(folder, QStringLiteral("/opt/my \"apps\"/Vantrel")));
    QFile entry(folder + QStringLiteral("/vantrel-oauth-callback.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    // Quotes in the path are backslash-escaped within the quoted Exec value, and the newlines pin
    // the whole line.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my \\\"apps\\\"/Vantrel\" %u\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/orvane;\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nNoDisplay=true\n"));
}

} // namespace
} // namespace vantrel

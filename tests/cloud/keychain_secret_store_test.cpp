#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "cloud/secret_store.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

constexpr char kSessionVariable[] = "VANTREL_SECRET_SERVICE_SESSION";

// The half that runs inside the session bus the test below starts, with an unlocked keyring on it.
TEST(KeychainSecretStoreTest, InsideASecretServiceSession) {
    if (qEnvironmentVariableIsEmpty(kSessionVariable)) {
        GTEST_SKIP() << "runs only inside the session of ARealSecretServiceStoresReadsAndRemoves";
    }
    KeychainSecretStore store("VantrelTest");
    const std::string secret = "pa ss:wörd\n{\"json\":1}";
    const CloudResult<> written = QCoro::waitFor(store.write("webdav_1", secret));
    ASSERT_TRUE(written) << written.message();
    const CloudResult<std::optional<std::string>> read = QCoro::waitFor(store.read("webdav_1"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read.value(), secret);

    // A second store under another service name does not see the entry.
    const CloudResult<std::optional<std::string>> elsewhere =
        QCoro::waitFor(KeychainSecretStore("OtherService").read("webdav_1"));
    ASSERT_TRUE(elsewhere) << elsewhere.message();
    EXPECT_EQ(elsewhere.value(), std::nullopt);

    ASSERT_TRUE(QCoro::waitFor(store.remove("webdav_1")));
    const CloudResult<std::optional<std::string>> gone = QCoro::waitFor(store.read("webdav_1"));
    ASSERT_TRUE(gone) << gone.message();
    EXPECT_EQ(gone.value(), std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(store.remove("webdav_1")));
}

// Starts a private session bus with a keyring daemon unlocked on it (home and data folders of its own,
// so the user's keyring is never touched) and runs the half above in this binary inside it.
TEST(KeychainSecretStoreTest, ARealSecretServiceStoresReadsAndRemoves) {
    TempFolder home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.filePath("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(home.path()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(kSessionVariable), QStringLiteral("1"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                                  "exec \"$0\" --gtest_filter=KeychainSecretStoreTest.InsideASecretServiceSession"),
                   self});
    ASSERT_TRUE(session.waitForFinished(60'000)) << session.readAll().toStdString();
    const QByteArray output = session.readAll();
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace vantrel

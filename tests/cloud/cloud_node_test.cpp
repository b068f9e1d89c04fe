/*
 * Runs the cloud_node program as a separate process and judges it by its exit code and the JSON
 * lines it prints. The fixture points it at a local WebDAV server and hands over the password on
 * standard input. The main test is one chain in which later commands need what earlier ones left:
 * a folder is made, a file is put there twice, listed and fetched, and a wrong password is tried
 * last. Then the output and the data folder are searched for the password. The usage test needs no
 * server, since its command lines are refused for their arguments.
 */
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "cloud/webdav_server.h"
#include "support/temp_folder.h"
#include "utils/json_read.h"

namespace vantrel {
namespace {

// What one run left behind. Only output lines that parse as JSON get into the list, so its indexes
// count JSON lines and not lines of text.
struct NodeRun {
    int exitCode = -1;
    std::vector<Json> lines;
    QByteArray output; // standard output and error together
};

class CloudNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without the server
        // reports a skip and not a failure.
        if (!server.isRunning()) {
            GTEST_SKIP() << "nginx with WebDAV is not installed";
        }
    }
    NodeRun node(const QStringList& command, const QByteArray& password = WebDavServer::kPassword) {
        QProcess process;
        // With both channels merged, the search for the password also covers what the program
        // writes to standard error.
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("--webdav"), QString::fromStdString(server.baseUrl()),
                              QStringLiteral("--user"), QString::fromLatin1(WebDavServer::kUser),
                              QStringLiteral("--data"), QString::fromStdString(data.path())};
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../cloud_node"), arguments + command);
        // The password goes through standard input and not the arguments, where other processes
        // could see it. The line end closes it, and closing the channel afterwards tells the
        // program that no more input follows.
        process.write(password + "\n");
        process.closeWriteChannel();
        process.waitForFinished(60000);
        NodeRun run;
        run.exitCode = process.exitCode();
        run.output = process.readAll();
        for (const QByteArray& line : run.output.split('\n')) {
            if (std::optional<Json> parsed = parseJson(line.toStdString())) {
                run.lines.push_back(*parsed);
            }
        }
        return run;
    }

    WebDavServer server;
    TempFolder data;
    TempFolder local;
};

TEST_F(CloudNodeTest, CommandsRunThroughTheDriveAndLeaveNoSecretBehind) {
    // The space, the # and the Chinese characters all need percent-encoding in a URL; an unencoded
    // # would cut the path off as a fragment.
    const std::string source = local.filePath("报告 #1.txt");
    {
        QFile file(QString::fromStdString(source));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("payload");
    }
    NodeRun made = node({QStringLiteral("mkdir"), QStringLiteral("/up load")});
    EXPECT_EQ(made.exitCode, 0) << made.output.toStdString();
    // The second round puts the same file into the same folder, so it meets a taken name and has
    // to store a numbered copy beside the first.
    for (int round = 0; round < 2; ++round) {
        NodeRun put = node({QStringLiteral("put"), QString::fromStdString(source), QStringLiteral("/up load")});
        ASSERT_EQ(put.exitCode, 0) << put.output.toStdString();
        EXPECT_EQ(put.lines.back()["result"], "ok");
    }
    // Looks straight at the server's folder on disk, so the upload is proved without relying on
    // the program's own listing.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(server.root() + "/up load/报告 #1 (1).txt")));

    NodeRun list = node({QStringLiteral("list"), QStringLiteral("/up load")});
    ASSERT_EQ(list.exitCode, 0) << list.output.toStdString();
    // Two lines for the two stored files and one more line after them.
    ASSERT_EQ(list.lines.size(), 3u);
    // The numbered copy comes first because its name goes on with a space where the other has a
    // dot, and a space sorts before a dot.
    EXPECT_EQ(list.lines[0]["name"], "报告 #1 (1).txt");
    // Seven is the length of the payload text in bytes.
    EXPECT_EQ(list.lines[1]["size"], 7);

    NodeRun get = node({QStringLiteral("get"), QStringLiteral("/up load/报告 #1.txt"),
                        QString::fromStdString(local.filePath("down"))});
    ASSERT_EQ(get.exitCode, 0) << get.output.toStdString();
    QFile fetched(QString::fromStdString(local.filePath("down/报告 #1.txt")));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), "payload");

    NodeRun wrong = node({QStringLiteral("list"), QStringLiteral("/")}, "not the password");
    // A request the server refuses ends with 1, which keeps it apart from bad arguments, which end
    // with 2.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.lines.back()["result"], "error");

    // The password is in no file of the data folder and in no output line.
    for (const NodeRun* run : {&made, &list, &get, &wrong}) {
        EXPECT_FALSE(run->output.contains(WebDavServer::kPassword));
        EXPECT_FALSE(run->output.contains("not the password"));
    }
    QDirIterator files(QString::fromStdString(data.path()), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(WebDavServer::kPassword)) << file.fileName().toStdString();
    }
}

TEST(CloudNodeUsageTest, BadArgumentsExitWithTwo) {
    const QStringList server{QStringLiteral("--webdav"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("--user"),
                             QStringLiteral("ann")};
    // In order: no user given, a listing without a path, a new folder without a path, and a new
    // folder with one path too many. The last three are well-formed commands of a kind the program
    // does not offer.
    const QStringList cases[] = {
        {QStringLiteral("--webdav"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("list"),
         QStringLiteral("/")},
        server + QStringList{QStringLiteral("list")},
        server + QStringList{QStringLiteral("mkdir")},
        server + QStringList{QStringLiteral("mkdir"), QStringLiteral("/a"), QStringLiteral("/b")},
        // The drive is only read and written to: nothing is renamed or deleted on it.
        server + QStringList{QStringLiteral("rename"), QStringLiteral("/a"), QStringLiteral("b")},
        server + QStringList{QStringLiteral("delete"), QStringLiteral("/a")},
        server + QStringList{QStringLiteral("move"), QStringLiteral("/a"), QStringLiteral("/b")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../cloud_node"), arguments);
        // Ends standard input without a password, so a program that did try to read one would meet
        // the end of input and not wait.
        process.closeWriteChannel();
        // Refusing takes a moment; the bound only turns a hang into a failure (a sanitized build
        // under load starts slowly).
        ASSERT_TRUE(process.waitForFinished(60000)) << "cloud_node did not end";
        EXPECT_EQ(process.exitCode(), 2);
    }
}

} // namespace
} // namespace vantrel

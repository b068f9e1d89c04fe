#include "widgets/notice.h"

#include "theme/app_theme.h"

#include <chrono>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A shown window with a child view that asks for the notices.
struct NoticeTest : ::testing::Test {
    NoticeTest() {
        window.resize(800, 600);
        window.show();
    }

    // The notice shown now, or null.
    QLabel* shown() const { return window.findChild<QLabel*>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly); }
    QString shownText() const { return shown() != nullptr ? shown()->text() : QString(); }

    QWidget window;
    QWidget* view = new QWidget(&window);
};

TEST_F(NoticeTest, ANoticeSitsAtTheBottomOfTheWindowAndGoesAwayAfterItsDuration) {
    NoticeOptions options;
    options.duration = 50ms;
    showNotice(view, QStringLiteral("Saved"), options);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->parentWidget(), &window);
    EXPECT_EQ(shown()->text(), "Saved");
    EXPECT_EQ(shown()->findChild<QPushButton*>(), nullptr) << "no action asked for";
    EXPECT_TRUE(shown()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_LE(shown()->geometry().bottom(), window.height() - 24);
    EXPECT_TRUE(QTest::qWaitFor([this] { return shown() == nullptr; }, 2000));

    showNotice(view, QStringLiteral("A long explanation ").repeated(12));
    ASSERT_NE(shown(), nullptr);
    EXPECT_LE(shown()->width(), 560) << "a long text wraps";
    EXPECT_GT(shown()->height(), 2 * shown()->fontMetrics().lineSpacing());
    showNotice(nullptr, QStringLiteral("Ignored"));
    EXPECT_TRUE(shownText().startsWith("A long explanation")) << "a notice without a view is dropped";
}

TEST_F(NoticeTest, NoticesFollowOneAnotherEachForItsDuration) {
    NoticeOptions brief;
    brief.duration = 60ms;
    showNotice(view, QStringLiteral("a.txt failed"), brief);
    showNotice(view, QStringLiteral("b.txt failed"), brief);
    showNotice(view, QStringLiteral("b.txt failed"), brief); // already waiting: not twice
    showNotice(view, QStringLiteral("a.txt failed"), brief); // shown now: not twice
    showNotice(view, QStringLiteral("Queued for the LAN"), brief);
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("notice")).size(), 1);

    QStringList seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!shownText().isEmpty() && (seen.isEmpty() || seen.back() != shownText())) {
                seen.append(shownText());
            }
            return seen.size() == 3 && shown() == nullptr;
        },
        3000));
    EXPECT_EQ(seen, QStringList({"a.txt failed", "b.txt failed", "Queued for the LAN"}));
}

TEST_F(NoticeTest, TheQueueIsBoundedAndDropsItsOldestWaitingNotice) {
    NoticeOptions lasting;
    lasting.duration = 300s;
    showNotice(view, QStringLiteral("shown"), lasting);
    for (int i = 0; i <= kMaxWaitingNotices; ++i) { // one more than fits
        showNotice(view, QStringLiteral("waiting %1").arg(i), lasting);
    }
    QStringList order;
    while (shown() != nullptr) {
        order.append(shownText());
        dismissNotice(view, shownText());
    }
    ASSERT_EQ(order.size(), 1 + kMaxWaitingNotices);
    EXPECT_EQ(order.front(), "shown");
    EXPECT_EQ(order[1], "waiting 1") << "waiting 0 was the oldest";
    EXPECT_EQ(order.back(), QStringLiteral("waiting %1").arg(kMaxWaitingNotices));
}

TEST_F(NoticeTest, DismissEndsOnlyItsOwnTextShownOrWaiting) {
    NoticeOptions lasting;
    lasting.duration = 300s;
    showNotice(view, QStringLiteral("Preparing"), lasting);
    dismissNotice(view, QStringLiteral("Something else"));
    EXPECT_EQ(shownText(), "Preparing") << "another text leaves it";
    showNotice(view, QStringLiteral("Failed"), lasting);
    showNotice(view, QStringLiteral("Later"), lasting);
    EXPECT_EQ(shownText(), "Preparing") << "the newer notices wait";
    dismissNotice(view, QStringLiteral("Preparing"));
    EXPECT_EQ(shownText(), "Failed") << "the long wait ended: the next one shows";
    dismissNotice(view, QStringLiteral("Later"));
    dismissNotice(nullptr, QStringLiteral("Failed"));
    EXPECT_EQ(shownText(), "Failed");
    dismissNotice(view, QStringLiteral("Failed"));
    EXPECT_EQ(shown(), nullptr) << "the waiting one was ended too";
}

TEST_F(NoticeTest, AReplacingNoticeOrOneRaisedAfterAnEndlessOneShowsAtOnce) {
    NoticeOptions lasting;
    lasting.duration = 300s;
    showNotice(view, QStringLiteral("Copying"), lasting);
    showNotice(view, QStringLiteral("Other"), lasting);
    NoticeOptions replacing;
    replacing.replacesCurrent = true;
    replacing.duration = std::nullopt;
    showNotice(view, QStringLiteral("Copied"), replacing);
    EXPECT_EQ(shownText(), "Copied");
    showNotice(view, QStringLiteral("Unrelated"), lasting);
    EXPECT_EQ(shownText(), "Other") << "a notice without an end gives way to the next one";
}

// A long wait's notice does not hold back what comes after it: a failure shows at once, and the wait's
// notice comes back once the failure has been shown, until its wait ends.
TEST_F(NoticeTest, ANoticeThatGivesWayStepsAsideForANewerOneAndComesBack) {
    NoticeOptions preparing;
    preparing.duration = 300s;
    preparing.givesWay = true;
    NoticeOptions brief;
    brief.duration = 60ms;
    showNotice(view, QStringLiteral("Preparing folder"), preparing);
    showNotice(view, QStringLiteral("a.txt was not sent"), brief);
    EXPECT_EQ(shownText(), "a.txt was not sent") << "not after the wait";
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("notice")).size(), 1);
    showNotice(view, QStringLiteral("Preparing folder"), preparing);
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownText() == "Preparing folder"; }, 3000));
    dismissNotice(view, QStringLiteral("Preparing folder"));
    EXPECT_EQ(shown(), nullptr) << "shown once: the same text again was not queued";

    showNotice(view, QStringLiteral("Preparing folder"), preparing);
    showNotice(view, QStringLiteral("b.txt was not sent"), brief);
    dismissNotice(view, QStringLiteral("Preparing folder")); // the wait ended while it stood aside
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown() == nullptr; }, 3000));
    showNotice(view, QStringLiteral("Later"), brief);
    EXPECT_EQ(shownText(), "Later") << "it does not come back after its wait";
}

// Two hearts pressed one after the other and a notice after them: each undo notice is kept (the same
// text twice, but each with its own action), none is ended by the later notice, and each one's action
// undoes its own file.
TEST_F(NoticeTest, NoticesWithAnActionAreKeptUntilActedOnAndEachActsForItself) {
    std::vector<QString> undone;
    const auto undoable = [&undone](const QString& file) {
        NoticeOptions options;
        options.duration = std::nullopt;
        options.actionLabel = QStringLiteral("Cancel");
        options.onAction = [&undone, file] { undone.push_back(file); };
        return options;
    };
    const auto clickAction = [this] {
        auto* action =
            shown() != nullptr ? shown()->findChild<QPushButton*>(QStringLiteral("noticeAction")) : nullptr;
        ASSERT_NE(action, nullptr);
        action->click();
    };
    showNotice(view, QStringLiteral("Added to favourites"), undoable(QStringLiteral("first.mp3")));
    showNotice(view, QStringLiteral("Added to favourites"), undoable(QStringLiteral("second.mp3")));
    NoticeOptions brief;
    brief.duration = 60ms;
    showNotice(view, QStringLiteral("x.txt was not sent"), brief);
    EXPECT_EQ(shownText(), "x.txt was not sent");

    ASSERT_TRUE(QTest::qWaitFor([this] { return shownText() == "Added to favourites"; }, 3000));
    clickAction();
    ASSERT_EQ(undone, (std::vector<QString>{"second.mp3"})) << "the newest undo shows first";
    ASSERT_EQ(shownText(), "Added to favourites") << "the first one is still there to act on";
    clickAction();
    EXPECT_EQ(undone, (std::vector<QString>{"second.mp3", "first.mp3"}));
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(NoticeTest, AnActionButtonHidesTheNoticeThatStaysUntilThen) {
    NoticeOptions options;
    options.duration = std::nullopt;
    options.actionLabel = QStringLiteral("OK");
    // Under the application's style sheet, as in the running window.
    window.setStyleSheet(buildAppTheme(Brightness::dark).styleSheet);
    showNotice(view, QStringLiteral("Diagnostics copied"), options);
    ASSERT_NE(shown(), nullptr);
    EXPECT_FALSE(shown()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the button takes clicks";
    auto* action = shown()->findChild<QPushButton*>(QStringLiteral("noticeAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "OK");
    EXPECT_TRUE(action->isVisible());
    EXPECT_TRUE(shown()->rect().contains(action->geometry())) << "the button lies inside the notice";
    EXPECT_GE(action->geometry().left(), shown()->contentsRect().right()) << "the text keeps clear of the button";
    EXPECT_LT(shown()->height(), 2 * shown()->fontMetrics().lineSpacing() + 20) << "a short text stays on one line";

    window.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown()->rect().contains(action->geometry())) << "it follows a resize";

    action->click();
    EXPECT_EQ(shown(), nullptr);
}

} // namespace
} // namespace vantrel

#include "widgets/notice.h"

#include <chrono>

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

TEST_F(NoticeTest, ANewNoticeReplacesTheOneShownAndDismissTakesOnlyItsOwnText) {
    NoticeOptions lasting;
    lasting.duration = 300s;
    showNotice(view, QStringLiteral("Preparing"), lasting);
    dismissNotice(view, QStringLiteral("Something else"));
    EXPECT_EQ(shownText(), "Preparing") << "another text leaves it";
    dismissNotice(view, QStringLiteral("Preparing"));
    EXPECT_EQ(shown(), nullptr);

    showNotice(view, QStringLiteral("Preparing"), lasting);
    showNotice(view, QStringLiteral("Failed"));
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("notice")).size(), 1);
    EXPECT_EQ(shownText(), "Failed");
    dismissNotice(view, QStringLiteral("Preparing"));
    EXPECT_EQ(shownText(), "Failed") << "a newer notice stays when the long wait ends";
    dismissNotice(nullptr, QStringLiteral("Failed"));
    EXPECT_EQ(shownText(), "Failed");
}

TEST_F(NoticeTest, AnActionButtonHidesTheNoticeThatStaysUntilThen) {
    NoticeOptions options;
    options.duration = std::nullopt;
    options.actionLabel = QStringLiteral("OK");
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

#include "widgets/notice.h"

#include "theme/app_theme.h"
#include "widgets/app_theme_host.h"

#include <chrono>
#include <cmath>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>
#include <QtGui/qtestsupport_gui.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtesttouch.h>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The touch screen the finger drags use, made once (Qt keeps its devices to the end).
QPointingDevice& touchScreen() {
    static QPointingDevice* const device = QTest::createTouchDevice();
    return *device;
}

// Whether two colours differ by at most `tolerance` in each channel (alpha included).
bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// `over` laid at its opacity on the opaque `under`.
QColor blended(QColor over, QColor under) {
    const qreal alpha = over.alphaF();
    const auto channel = [alpha](int top, int bottom) { return qRound(top * alpha + bottom * (1 - alpha)); };
    return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                  channel(over.blue(), under.blue()));
}

// A shown window with a child view that asks for the notices.
struct NoticeTest : ::testing::Test {
    NoticeTest() {
        window.resize(800, 600);
        window.show();
    }

    // The notice shown now, or null.
    QLabel* shown() const { return window.findChild<QLabel*>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly); }
    QString shownText() const { return shown() != nullptr ? shown()->text() : QString(); }
    QPushButton* shownAction() const {
        return shown() != nullptr ? shown()->findChild<QPushButton*>(QStringLiteral("noticeAction")) : nullptr;
    }
    // A notice that stays until acted on, counting its actions in `acted`.
    static NoticeOptions undoable(int& acted) {
        NoticeOptions options;
        options.duration = std::nullopt;
        options.actionLabel = QStringLiteral("Cancel");
        options.onAction = [&acted] { ++acted; };
        return options;
    }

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

// The notice takes the snack-bar look of the theme carried above the view that raised it, though it
// lies over the whole window, outside that widget; it follows the theme when the look changes.
TEST_F(NoticeTest, ANoticeTakesTheThemesSnackBarLookInTheLightAndTheDarkLook) {
    auto* host = new QWidget(&window);
    host->resize(window.size());
    host->show();
    auto* inside = new QWidget(host);
    installAppTheme(*host, buildAppTheme(Brightness::light));
    int acted = 0;
    showNotice(inside, QStringLiteral("Added to favourites"), undoable(acted));
    ASSERT_NE(shown(), nullptr);
    ASSERT_EQ(shown()->parentWidget(), &window) << "over the whole window";

    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        const AppTheme theme = buildAppTheme(brightness);
        installAppTheme(*host, theme);
        QCoreApplication::processEvents();
        const AppSnackBarStyle& look = theme.snackBar;
        EXPECT_EQ(shown()->palette().color(QPalette::WindowText), look.text);
        EXPECT_EQ(shown()->font().pixelSize(), look.fontPixelSize);
        EXPECT_EQ(shownAction()->palette().color(QPalette::ButtonText), look.action);

        const QImage drawn = window.grab().toImage();
        const QPoint corner = shown()->geometry().topLeft();
        const QColor under = drawn.pixelColor(corner + QPoint(8, -4));
        const QColor pill = blended(look.background, under);
        EXPECT_TRUE(near(drawn.pixelColor(corner + QPoint(8, shown()->height() / 2)), pill))
            << drawn.pixelColor(corner + QPoint(8, shown()->height() / 2)).name(QColor::HexArgb).toStdString()
            << " instead of " << pill.name(QColor::HexArgb).toStdString();
        // A corner of radius r leaves the pixel at (0.2 r, 0.2 r) outside the pill and the one at
        // (0.4 r, 0.4 r) inside.
        const int radius = look.cornerRadius;
        const QPoint outside = corner + QPoint(qRound(0.2 * radius), qRound(0.2 * radius));
        const QPoint inside = corner + QPoint(qRound(0.4 * radius), qRound(0.4 * radius));
        EXPECT_TRUE(near(drawn.pixelColor(inside), pill, 4)) << "inside the corner";
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        EXPECT_LT(distance(drawn.pixelColor(outside), under), distance(drawn.pixelColor(outside), pill))
            << "outside the rounded corner";
    }
    EXPECT_EQ(acted, 0);
}

// A notice with an action can be pushed away sideways by finger or mouse, from its text or from its
// button, without acting; a shorter push springs back and leaves it to act on.
TEST_F(NoticeTest, ANoticeWithAnActionIsSwipedAwayByFingerOrMouseAndAShortPushSpringsBack) {
    enum class Pointer { mouse, finger };
    enum class From { text, action };
    const struct {
        const char* name;
        Pointer pointer;
        From from;
        qreal travel; // of the notice's width
        bool swipedAway;
    } cases[] = {
        {"mouse to the right", Pointer::mouse, From::text, 0.6, true},
        {"finger to the left", Pointer::finger, From::text, -0.6, true},
        {"mouse from the button", Pointer::mouse, From::action, 0.6, true},
        {"finger from the button", Pointer::finger, From::action, -0.6, true},
        {"short finger push", Pointer::finger, From::text, 0.15, false},
        {"short mouse push", Pointer::mouse, From::action, -0.15, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        int acted = 0;
        showNotice(view, QStringLiteral("Added to favourites"), undoable(acted));
        ASSERT_NE(shown(), nullptr);
        QPointer<QLabel> notice = shown();
        const QRect rest = notice->geometry();
        const QPoint start = row.from == From::action ? shownAction()->geometry().center() + rest.topLeft()
                                                      : rest.topLeft() + QPoint(24, rest.height() / 2);
        const QPoint travel(qRound(row.travel * rest.width()), 0);
        constexpr int kSteps = 8;
        if (row.pointer == Pointer::mouse) {
            QWindow* screen = window.windowHandle();
            QTest::mousePress(screen, Qt::LeftButton, {}, start);
            for (int step = 1; step <= kSteps; ++step) {
                QTest::mouseMove(screen, start + travel * step / kSteps);
            }
            QTest::mouseRelease(screen, Qt::LeftButton, {}, start + travel);
        } else {
            QTest::QTouchEventWidgetSequence finger = QTest::touchEvent(&window, &touchScreen(), false);
            finger.press(0, start, &window).commit();
            for (int step = 1; step <= kSteps; ++step) {
                finger.move(0, start + travel * step / kSteps, &window).commit();
            }
            finger.release(0, start + travel, &window).commit();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(acted, 0) << "a swipe is no action";
        if (row.swipedAway) {
            EXPECT_EQ(shown(), nullptr) << "swiped away";
            continue;
        }
        ASSERT_EQ(shown(), notice.data()) << "a short push leaves it";
        EXPECT_TRUE(QTest::qWaitFor([&] { return notice->geometry() == rest; }, 5000)) << "back in its place";
        shownAction()->click();
        EXPECT_EQ(acted, 1) << "and it still acts";
        EXPECT_EQ(shown(), nullptr);
    }
}

// A tap that catches a notice springing back from a short push leaves it where it belongs: it springs on
// to its place, from which later pushes start.
TEST_F(NoticeTest, ATapWhileANoticeSpringsBackLetsItReachItsPlace) {
    int acted = 0;
    showNotice(view, QStringLiteral("Added to favourites"), undoable(acted));
    ASSERT_NE(shown(), nullptr);
    QPointer<QLabel> notice = shown();
    const QRect rest = notice->geometry();
    const QPoint start = rest.topLeft() + QPoint(24, rest.height() / 2);
    const QPoint push(qRound(0.15 * rest.width()), 0);
    QWindow* screen = window.windowHandle();
    QTest::mousePress(screen, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(screen, start + push * step / 4);
    }
    QTest::mouseRelease(screen, Qt::LeftButton, {}, start + push);
    ASSERT_NE(notice->geometry(), rest) << "the spring has only begun";
    const QPoint caught = notice->geometry().topLeft() + QPoint(24, rest.height() / 2);
    QTest::mouseClick(screen, Qt::LeftButton, {}, caught);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->geometry() == rest; }, 5000))
        << "left at x " << notice->x() << " instead of " << rest.x();
    EXPECT_EQ(acted, 0);
}

// A window resized while a swipe that began on the action is under way: the swipe goes on from the
// notice's new place, and coming back over the button does not make it act.
TEST_F(NoticeTest, ASwipeFromTheActionGoesOnThroughAResizeAndNeverActs) {
    int acted = 0;
    showNotice(view, QStringLiteral("Added to favourites"), undoable(acted));
    ASSERT_NE(shown(), nullptr);
    QPointer<QLabel> notice = shown();
    const QPoint start = shownAction()->geometry().center() + notice->geometry().topLeft();
    QWindow* screen = window.windowHandle();
    QTest::mousePress(screen, Qt::LeftButton, {}, start);
    QTest::mouseMove(screen, start + QPoint(30, 0));
    window.resize(820, 600); // the notice moves 10 px to stay centred
    QCoreApplication::processEvents();
    const QPoint backOverTheButton = start + QPoint(10, 0);
    QTest::mouseMove(screen, backOverTheButton);
    QTest::mouseRelease(screen, Qt::LeftButton, {}, backOverTheButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(acted, 0) << "a swipe is no action";
    ASSERT_FALSE(notice.isNull());
    ASSERT_EQ(shown(), notice.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->x() == (window.width() - notice->width()) / 2; }, 5000))
        << "back in its place";
}

// An undo notice tied to a watch of what it would undo ends, shown or waiting, once the watch goes; and
// the watch goes once the notice has ended otherwise.
TEST_F(NoticeTest, ANoticeTiedToAnObjectEndsWithItAndTakesItAlong) {
    int acted = 0;
    const auto tied = [&acted](QObject* watch) {
        NoticeOptions options = undoable(acted);
        options.tiedTo = watch;
        return options;
    };
    QPointer<QObject> first = new QObject;
    QPointer<QObject> second = new QObject;
    showNotice(view, QStringLiteral("Added a"), tied(first));
    showNotice(view, QStringLiteral("Added b"), tied(second));
    ASSERT_EQ(shownText(), "Added b");
    delete first.data(); // "Added a" waits aside
    delete second.data();
    EXPECT_EQ(shown(), nullptr) << "the one shown ended, and the one aside does not come back";

    QPointer<QObject> third = new QObject;
    showNotice(view, QStringLiteral("Added c"), tied(third));
    shownAction()->click();
    EXPECT_EQ(acted, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return third.isNull(); }, 5000)) << "acted on: the watch goes";
}

// However long its text, a notice stays inside its window: what does not fit is cut with an ellipsis,
// shown as plain text; a lower window shows less of it.
TEST_F(NoticeTest, ANoticeStaysInsideItsWindowAndCutsWhatDoesNotFit) {
    QStringList names{QStringLiteral("<b>bold</b>.txt")};
    for (int i = 1; i < 200; ++i) {
        names << QStringLiteral("holiday-photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    }
    const QString all = names.join(QStringLiteral(", "));
    showNotice(view, all);
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(window.rect().contains(shown()->geometry())) << "top " << shown()->geometry().top();
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("\u2026"))) << shownText().right(20).toStdString();
    EXPECT_TRUE(shownText().startsWith(QStringLiteral("<b>bold</b>.txt, holiday-photo-001.jpg")));
    EXPECT_EQ(shown()->textFormat(), Qt::PlainText);
    const qsizetype shownInTheTallerWindow = shownText().size();

    window.resize(800, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(shown()->geometry()));
    EXPECT_LT(shownText().size(), shownInTheTallerWindow) << "less room, less text";
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("\u2026")));
}

// A name longer than a notice is wide, which word wrapping cannot break, is cut in its middle: the notice
// holds all of its text, the name's start and extension included.
TEST_F(NoticeTest, ANameWiderThanTheNoticeIsCutInItsMiddle) {
    const QString name = QStringLiteral("IMG_20261217_114000_BURST001_COVER_camera_export_copy_of_the_copy_%1.jpg")
                             .arg(QString(40, QLatin1Char('x')));
    const QString text = name + QStringLiteral(" 发送失败");
    showNotice(view, text);
    ASSERT_NE(shown(), nullptr);
    const QString shownNow = shownText();
    EXPECT_TRUE(shownNow.startsWith(QStringLiteral("IMG_2026"))) << shownNow.toStdString();
    EXPECT_TRUE(shownNow.endsWith(QStringLiteral(".jpg 发送失败"))) << shownNow.toStdString();
    EXPECT_TRUE(shownNow.contains(QStringLiteral("\u2026")));
    const QRect laidOut = shown()->fontMetrics().boundingRect(QRect(0, 0, shown()->width(), 2000),
                                                              Qt::TextWordWrap, shownNow);
    EXPECT_LE(laidOut.width(), shown()->width()) << "no line sticks out of the notice";
}

} // namespace
} // namespace vantrel

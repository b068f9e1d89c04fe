#include "widgets/app_dialog.h"

#include <optional>

#include <QPushButton>
#include <QtCore/qtestsupport_core.h>
#include <QtGui/qtestsupport_gui.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "utils/owned_task.h"
#include "widgets/until_closed.h"
#include "widgets/window_system_click.h"

namespace vantrel {
namespace {

// A view that asks a question and waits for the answer in a coroutine of its own.
class AskingView final : public QWidget {
public:
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    OwnedTask<bool> ask() {
        const bool confirmed = co_await confirmAction(this, QStringLiteral("Delete"), QStringLiteral("Sure?"),
                                                      QStringLiteral("Cancel"), QStringLiteral("Delete"), true);
        co_return confirmed;
    }

    AppDialog* dialog() const { return findChild<AppDialog*>(); }

private:
    TaskLifetime m_tasks;
};

// How a watched task ended.
struct Ending {
    bool ended = false;
    bool stopped = false;
    std::optional<bool> value;
};

QCoro::Task<> watch(OwnedTask<bool> task, Ending& ending) {
    try {
        ending.value = co_await std::move(task);
    } catch (const TaskStopped&) {
        ending.stopped = true;
    }
    ending.ended = true;
}

// A view closed while its question is open takes the dialog with it: the wait for the answer ends, so
// the view's own task stops instead of being held for ever.
TEST(AppDialogTest, ATaskWaitingOnItsDialogStopsWhenTheDialogsParentIsDeleted) {
    auto* view = new AskingView;
    view->show();
    Ending ending;
    QCoro::Task<> watching = watch(view->ask(), ending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->dialog() != nullptr && view->dialog()->isVisible(); }));
    delete view;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ending.ended; }, 2000));
    EXPECT_TRUE(ending.stopped);
    EXPECT_EQ(ending.value, std::nullopt);
}

TEST(AppDialogTest, AnAnsweredDialogGivesItsAnswerAndGoes) {
    for (const char* button : {"dialogConfirm", "dialogCancel"}) {
        AskingView view;
        view.show();
        Ending ending;
        QCoro::Task<> watching = watch(view.ask(), ending);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.dialog() != nullptr && view.dialog()->isVisible(); }));
        view.dialog()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ending.ended; }, 2000)) << button;
        EXPECT_EQ(ending.value, std::string(button) == "dialogConfirm") << button;
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.dialog() == nullptr; })) << button;
    }
}

// A click on the window beside a dialog that asks for it closes the dialog like its cancel action, and
// nothing under it reacts; any other dialog keeps the window blocked and stays.
TEST(AppDialogTest, AClickBesideTheDialogRejectsItWhereItAsksForThat) {
    for (const bool closes : {true, false}) {
        QWidget window;
        window.resize(600, 400);
        auto* under = new QPushButton(QStringLiteral("Under"), &window);
        under->setGeometry(10, 10, 120, 40);
        int clicks = 0;
        QObject::connect(under, &QPushButton::clicked, &window, [&clicks] { ++clicks; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        auto* dialog = new AppDialog(&window, QStringLiteral("Help"));
        dialog->addClosingAction(QStringLiteral("OK"), QStringLiteral("dialogConfirm"), QDialog::Accepted);
        dialog->setClosesOnClickBeside(closes);
        std::optional<int> result;
        QCoro::Task<> waiting = [](AppDialog* shown, std::optional<int>& into) -> QCoro::Task<> {
            into = co_await shown->run();
        }(dialog, result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }));

        const QPoint beside = under->geometry().center();
        clickThroughWindowSystem(*window.windowHandle(), beside);
        if (closes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); })) << "closed by the click";
            EXPECT_EQ(*result, QDialog::Rejected);
            EXPECT_EQ(clicks, 0) << "the click closed the dialog only";
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QWidget*>("dialogCover") == nullptr; }));
            clickThroughWindowSystem(*window.windowHandle(), beside);
            EXPECT_EQ(clicks, 1) << "the window takes clicks again";
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(result.has_value()) << "a blocking dialog stays";
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(clicks, 0);
            dialog->reject();
            ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
        }
    }
}

// A closing signal carries the answer even when the object goes right after it; an object destroyed
// unanswered gives none. Either way the waiting coroutine resumes from the event loop, not inside the
// emission or the destruction.
TEST(UntilClosedTest, GivesWhatClosedCarriedOrNoneWhenTheObjectWentUnanswered) {
    for (const bool answered : {true, false}) {
        auto* dialog = new QDialog;
        std::optional<std::optional<int>> result;
        bool resumed = false;
        QCoro::Task<> waiting = [](QDialog* awaited, std::optional<std::optional<int>>& into,
                                   bool& done) -> QCoro::Task<> {
            into = co_await untilClosed(awaited, &QDialog::finished);
            done = true;
        }(dialog, result, resumed);
        if (answered) {
            dialog->done(7);
        }
        delete dialog;
        EXPECT_FALSE(resumed) << answered;
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumed; }, 2000)) << answered;
        ASSERT_TRUE(result.has_value()) << answered;
        EXPECT_EQ(*result, answered ? std::optional<int>(7) : std::nullopt);
    }
}

} // namespace
} // namespace vantrel

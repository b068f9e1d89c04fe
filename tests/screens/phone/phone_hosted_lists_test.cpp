// The lists of the shared screens a phone page hosts (the history) under a finger, as the phone
// layout shows them: a drag scrolls the list and opens no row; a finger that lifts where it went down
// opens the row under it.
#include "screens/phone/phone_hosted_page.h"

#include <functional>
#include <memory>
#include <string>

#include <QAbstractItemView>
#include <QScrollBar>
#include <QScroller>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "screens/media/history_list.h"
#include "screens/media/history_screen.h"
#include "screens/phone/phone_test_fixture.h"
#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "widgets/kinetic_scrolling.h"

namespace vantrel {
namespace {

struct PhoneHostedListsTest : ::testing::Test {
    PhoneHostedListsTest() {
        phoneTouchScreen();
        // What the phone layout's shell does: every list of the application scrolls by finger.
        enableKineticScrollingEverywhere(window);
        state->testAccess().settings().setLanguage("en");
        window.resize(kPhoneWindow);
        window.show();
    }
    ~PhoneHostedListsTest() override {
        delete page;
        state->dispose();
    }

    // `screen` in a page of the window's size, presented once as the phone layout presents it (the
    // screen itself through `presentScreen`).
    void host(QWidget* screen, const std::function<void()>& presentScreen = {}) {
        page = new PhoneHostedPage(screen, 0, &window);
        if (presentScreen) {
            QObject::connect(page, &PhoneHostedPage::presenting, screen, presentScreen);
        }
        page->resize(window.size());
        page->show();
        page->present(state->facades());
        ASSERT_TRUE(waitUntil([this] { return page->isVisible(); }));
    }

    // A finger drawn up the list scrolls it and opens nothing; a small wobble of a finger on a row in
    // view (the first point down the middle of the list where `opens`) is a tap and opens that row.
    void dragScrollsAndTapOpens(QAbstractItemView& list, const int& opened,
                                const std::function<bool(QPoint)>& opens) {
        QScrollBar& bar = *list.verticalScrollBar();
        ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 300; })) << bar.maximum();
        ASSERT_EQ(bar.value(), 0);
        QWidget& viewport = *list.viewport();
        fingerDrag(viewport, QPoint(viewport.width() / 2, viewport.height() - 100), QPoint(0, -300), 12);
        EXPECT_TRUE(waitUntil([&] { return bar.value() > 100; })) << bar.value();
        ASSERT_TRUE(waitUntil([&] { return QScroller::scroller(&viewport)->state() == QScroller::Inactive; }, 5000));
        EXPECT_EQ(opened, 0) << "the drag opened a row";

        QPoint row = viewport.rect().center();
        while (row.y() < viewport.height() && !opens(row)) {
            row.ry() += 4;
        }
        ASSERT_LT(row.y(), viewport.height()) << "no row in view";
        fingerDrag(viewport, row, QPoint(2, 1), 1);
        EXPECT_TRUE(waitUntil([&] { return opened == 1; })) << opened;
    }

    StateServicesFixture services;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(loopbackDependencies(services));
    QWidget window;
    PhoneHostedPage* page = nullptr;
};

TEST_F(PhoneHostedListsTest, TheHistoryScrollsByFinger) {
    for (int index = 0; index < 60; ++index) {
        TransferMessage made;
        made.id = "m" + std::to_string(index);
        made.contactId = "ts-android-peer";
        made.kind = TransferKind::file;
        made.direction = TransferDirection::incoming;
        made.status = TransferStatus::received;
        made.fileName = "file " + std::to_string(index) + ".pdf";
        made.bytes = 1000 + index;
        made.timestamp = services.clock.now().addMilliseconds(-60'000LL * index);
        state->testAccess().conversations().addConversationContact(made.contactId);
        state->testAccess().conversations().appendMessage(made);
    }
    auto* history = new HistoryScreen;
    host(history, [this, history] { history->present(state->facades()); });
    int opened = 0;
    QObject::connect(&history->list(), &HistoryListView::tapped, [&opened] { ++opened; });
    HistoryListView& list = history->list();
    dragScrollsAndTapOpens(list, opened, [&list](QPoint at) { return list.hitAt(at).part == HistoryHit::Part::body; });
}

} // namespace
} // namespace vantrel

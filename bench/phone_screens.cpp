// The phone layout at 390 x 844 with a conversation of 2,000 messages: the time from a tap on a tab
// to the window's first painted frame with that tab, and from a tap on the conversation's row in the
// chat list to the first painted frame of the conversation (goal for both: under 100 ms).
// Usage: bench_phone_screens [messages]   (default 2000). Run it from a Release build; it needs a
// display (xvfb-run) or QT_QPA_PLATFORM=offscreen. Everything lives in a temporary folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "app/app_state_test_access.h"
#include "bench_support.h"
#include "screens/home_shell.h"
#include "screens/phone/phone_chat_list_row.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_shell.h"
#include "screens/phone/phone_tab_bar.h"
#include "state/conversations.h"
#include "widgets/app_scope.h"

namespace {

using namespace vantrel;

// Fills the conversation store first and only then shows the shell over it, so the history is in
// place before the first widget is built. Each round taps through the tabs, opens the conversation
// from its row and pops it again for the next round. A sample covers a synthetic tap plus a
// synchronous repaint, while the runUntil waits lie outside it. The samples collect in two
// Figures, and their worst values decide between exit code 0 and 1. Code 2 means that the row or
// the chat screen did not appear.
constexpr double kGoalMs = 100;
constexpr int kRounds = 5;
// Messages carry this id as their contactId and main adds the contact under it, so the two must
// stay the same for the history to belong to the listed conversation.
constexpr char kPeer[] = "ts-android-bench01";

// Dividing nanoseconds keeps the fraction that whole milliseconds would drop: 2,500,000 ns gives
// 2.5.
double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// sendEvent delivers straight to the widget, so the press and release handlers have both run when
// this returns and no time in the event queue enters a sample.
void tap(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // On release the left button is the one that changed but is no longer held, hence NoButton for
    // the state of the buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// Message i of the conversation: texts, pictures and files both ways, a minute apart.
TransferMessage conversationMessage(int i, const DateTime& now, const std::string& root) {
    TransferMessage message;
    message.id = "m" + std::to_string(i);
    message.contactId = kPeer;
    // Parity sets the direction and i % 4 the kind, so the remainders give 0 a received text, 1 a
    // sent text, 2 a received picture and 3 an outgoing file.
    message.direction = i % 2 == 0 ? TransferDirection::incoming : TransferDirection::outgoing;
    // Higher indices are newer: message 0 lies 2,000 minutes back and message 1999 one minute
    // back, so appending by index also goes forward in time.
    message.timestamp = now.addMilliseconds(-60'000LL * (2000 - i));
    switch (i % 4) {
    case 0:
    case 1:
        message.kind = TransferKind::text;
        message.text = "Message " + std::to_string(i) + " about the weekend plans and the shopping list";
        message.status = message.direction == TransferDirection::incoming ? TransferStatus::received
                                                                         : TransferStatus::sent;
        break;
    case 2:
        message.kind = TransferKind::image;
        message.fileName = "IMG_" + std::to_string(i) + ".jpg";
        message.bytes = 2'400'000;
        // Nothing here creates the "gone" folder, so the path names no file on disk and the chat
        // has no picture to decode from it.
        message.localPath = root + "/gone/" + *message.fileName;
        message.status = message.direction == TransferDirection::incoming ? TransferStatus::received
                                                                         : TransferStatus::sent;
        break;
    default:
        message.kind = TransferKind::file;
        message.fileName = "Report " + std::to_string(i) + ".pdf";
        message.bytes = 380'000;
        message.localPath = root + "/gone/" + *message.fileName;
        message.status = TransferStatus::failed;
    }
    return message;
}

// Both summaries need at least one value, since they index or dereference without a check. Sorting
// in place is harmless because nothing reads the samples in the order they were taken.
struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double median() {
        std::sort(values.begin(), values.end());
        // Five chat openings give index 2, the middle one; an even number of samples gives the
        // upper of the two middle values.
        return values[values.size() / 2];
    }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // atoi gives 0 for text that is no number, and the loop below then appends no messages.
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir root;
    bench::LocalApp app(root.path().toStdString());
    AppState& state = *app.state;
    state.testAccess().settings().setLanguage("en");
    // The start-up sequence loads the (empty) stores first; the messages come after it.
    bench::runUntil([] { return false; }, 2000);
    state.testAccess().conversations().addConversationContact(kPeer);
    for (int i = 0; i < count; ++i) {
        state.testAccess().conversations().appendMessage(
            conversationMessage(i, app.clock.now(), root.path().toStdString()));
    }

    auto* home = new HomeShell(AppLayout::phone);
    AppScope scope(state, home);
    scope.resize(390, 844);
    scope.show();
    // The reference taken next needs the shell to exist, so the loop turns until it does, for at
    // most five seconds.
    bench::runUntil([home] { return home->phoneShell() != nullptr; }, 5000);
    PhoneShell& shell = *home->phoneShell();
    bench::runUntil([] { return false; }, 500);

    Figures tabSwitch;
    Figures chatOpening;
    for (int round = 0; round < kRounds; ++round) {
        for (int tab = 1; tab <= PhoneShell::kTabCount; ++tab) {
            // The modulo puts index 0 last: four tabs would be tapped in the order 1, 2, 3, 0.
            const int index = tab % PhoneShell::kTabCount;
            QElapsedTimer timer;
            timer.start();
            tap(*shell.tabBar().item(index));
            // repaint() paints before it returns, where update() would only queue a paint, so the
            // time read next includes the frame.
            scope.repaint();
            tabSwitch.add(elapsedMs(timer));
            // A condition that is never true makes this a plain wait, in which work left over from
            // the switch can finish outside the next sample.
            bench::runUntil([] { return false; }, 50);
        }
        // The chat list has to be in front before its row is tapped; this switch is not timed.
        tap(*shell.tabBar().item(static_cast<int>(PhoneTabIndex::chats)));
        bench::runUntil([] { return false; }, 100);
        auto* row = shell.tabRoot(PhoneTabIndex::chats)->findChild<PhoneChatRow*>();
        if (row == nullptr) {
            std::fprintf(stderr, "the chat list shows no conversation\n");
            return 2;
        }
        QElapsedTimer timer;
        timer.start();
        tap(*row);
        scope.repaint();
        chatOpening.add(elapsedMs(timer));
        // Confirms that the sample measured an opened chat and not just another paint of the list.
        // It runs after the time is taken, so it adds nothing to the figure.
        if (qobject_cast<PhoneChatScreen*>(shell.navigator().topPage()) == nullptr) {
            std::fprintf(stderr, "the tap opened no conversation\n");
            return 2;
        }
        bench::runUntil([] { return false; }, 200);
        shell.navigator().pop();
        bench::runUntil([] { return false; }, 200);
        tap(*shell.tabBar().item(static_cast<int>(PhoneTabIndex::discover)));
        bench::runUntil([] { return false; }, 100);
    }
    std::printf("phone layout 390 x 844, conversation of %d messages, %d rounds\n", count, kRounds);
    std::printf("tab switch to first painted frame: median %.1f ms, worst %.1f ms (goal < %.0f ms)\n",
                tabSwitch.median(), tabSwitch.worst(), kGoalMs);
    std::printf("opening the conversation to first painted frame: median %.1f ms, worst %.1f ms (goal < %.0f ms)\n",
                chatOpening.median(), chatOpening.worst(), kGoalMs);
    // The worst sample counts, so one slow frame misses the goal however good the median is.
    const bool met = tabSwitch.worst() < kGoalMs && chatOpening.worst() < kGoalMs;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}

/*
 * Sends Qt drag and drop events to widgets and follows them to the application's event stream. The
 * filter on a window catches the events, and the channel turns the dropped URLs into one event for
 * the current listener; without a listener the drag is refused. Events travel through the event
 * loop, so a test first waits for what it expects and then drains the loop to show that nothing
 * further arrives.
 */
#include "host/file_drop_channel.h"

#include <string>
#include <vector>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "engine/event_channel.h"
#include "host_test_support.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

using engine::EncodableValue;

// The main window with the drop filter on it, and the application's end of "tessary/file_drop".
class FileDropChannelTest : public ::testing::Test {
protected:
    // subfolder is the folder that holds file, so it exists once file has been written.
    FileDropChannelTest() {
        file = writeFile(inFolder("Über uns/报告 1.txt"), 321);
        other = writeFile(inFolder("b.bin"), 2);
        subfolder = inFolder("Über uns");
    }

    QString inFolder(const char* relative) const {
        return QString::fromStdString(folder.path()) + QLatin1Char('/') + QString::fromUtf8(relative);
    }

    // A listener that collects what it receives into `into`.
    engine::EventSubscription listen(std::vector<EncodableValue>& into) {
        // The vector is captured by reference, so it has to outlive the subscription; the tests
        // declare it first.
        engine::EventSubscription subscription =
            appEnd.listen({}, [&into](const EncodableValue& event) { into.push_back(event); });
        // The host holds the sink once "listen" has been answered.
        engine::processEventsUntil([this] { return channel.hasListener(); });
        return subscription;
    }

    // Drags `urls` onto `target` and drops them there, as the platform delivers a drop (the drop goes to
    // the widget that accepted the drag); true if the drop was accepted.
    static bool dropOn(QWidget& target, const QList<QUrl>& urls) {
        // Both events hold a pointer to this object, so it has to stay alive until the drop has
        // been handled.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a true result comes from a handler that accepted the drop.
        drop.setAccepted(false);
        QCoreApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    }
    bool drop(const QList<QUrl>& urls) { return dropOn(window, urls); }

    static EncodableValue dropEvent(engine::EncodableList files) {
        return mapOf({{"event", "drop"}, {"files", EncodableValue(std::move(files))}});
    }

    TempFolder folder;
    QString file;
    QString other;
    QString subfolder;
    engine::Engine engine{engine::EntryPointRegistry{}};
    // The filter takes the window and the channel, so both are declared before it and destroyed
    // after it.
    QWidget window;
    FileDropChannel channel{engine.hostMessenger()};
    FileDropFilter filter{window, channel};
    engine::EventChannel appEnd{engine.appMessenger(), std::string(FileDropChannel::kName)};
};

TEST_F(FileDropChannelTest, ADropGivesOneEventWithTheReadableItemsInOrder) {
    ASSERT_FALSE(file.isEmpty());
    std::vector<EncodableValue> events;
    const engine::EventSubscription subscription = listen(events);
    ASSERT_TRUE(channel.hasListener());
    EXPECT_TRUE(window.acceptDrops());

    // Five URLs give three entries: the missing file and the web address are left out, and the
    // rest keep their order. The folder is listed as itself, with size 0, and not by its contents.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(file), QUrl::fromLocalFile(inFolder("missing.txt")),
                      QUrl::fromLocalFile(subfolder), QUrl(QStringLiteral("https://example.org/x.png")),
                      QUrl::fromLocalFile(other)}));
    ASSERT_TRUE(engine::processEventsUntil([&] { return !events.empty(); }));
    // One event has arrived; draining lets a second one show up before the count is checked.
    engine::drainEvents();

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front(), dropEvent({expectedEntry(file, QString::fromUtf8("报告 1.txt"), 321, false),
                                         expectedEntry(subfolder, QString::fromUtf8("Über uns"), 0, true),
                                         expectedEntry(other, QStringLiteral("b.bin"), 2, false)}));

    // Nothing readable: "exit".
    drop({QUrl::fromLocalFile(inFolder("missing.txt")), QUrl(QStringLiteral("https://example.org/"))});
    ASSERT_TRUE(engine::processEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), mapOf({{"event", "exit"}}));
}

TEST_F(FileDropChannelTest, FilesDroppedOnATextFieldOfTheWindowReachTheChannelAndPasteNothing) {
    auto* field = new QPlainTextEdit(&window);
    // The field handles drops itself, so the filter has to act before the field does. Without this
    // setting the test would prove nothing.
    ASSERT_TRUE(field->acceptDrops());
    std::vector<EncodableValue> events;
    const engine::EventSubscription subscription = listen(events);

    EXPECT_TRUE(dropOn(*field, {QUrl::fromLocalFile(other)}));
    ASSERT_TRUE(engine::processEventsUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), dropEvent({expectedEntry(other, QStringLiteral("b.bin"), 2, false)}));
    EXPECT_TRUE(field->toPlainText().isEmpty());

    // Another window's field keeps its own drops.
    QPlainTextEdit elsewhere;
    // This field has no parent, so it lies outside the filtered window and its drop adds no event.
    dropOn(elsewhere, {QUrl::fromLocalFile(other)});
    engine::drainEvents();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FileDropChannelTest, DragsAreAcceptedOnlyWithUrlsAndAListenerAndReportNothing) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});
    const auto enterWithFiles = [&] {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&window, &enter);
        return enter.isAccepted();
    };
    EXPECT_FALSE(enterWithFiles()) << "nothing would take the files: the drag is refused";
    EXPECT_FALSE(drop({QUrl::fromLocalFile(file)}));

    std::vector<EncodableValue> events;
    const engine::EventSubscription subscription = listen(events);
    EXPECT_TRUE(enterWithFiles());

    // Text carries no URLs, so this drag is refused even while a listener is there.
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    textEnter.setAccepted(false);
    QCoreApplication::sendEvent(&window, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());

    // Neither the accepted enter nor this leave produces an event; a drag is reported once it ends
    // in a drop.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    engine::drainEvents();
    EXPECT_TRUE(events.empty());
}

TEST_F(FileDropChannelTest, OnlyTheLatestListenerReceivesAndCancelDiscards) {
    // No listener yet: the drop is refused, and nothing is left pending for a later listener.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(file)}));
    std::vector<EncodableValue> first;
    engine::EventSubscription firstSubscription = listen(first);
    engine::drainEvents();
    EXPECT_TRUE(first.empty());

    std::vector<EncodableValue> second;
    // Takes the place of the first listener: the drop below reaches second, and first stays empty.
    const engine::EventSubscription secondSubscription = listen(second);
    drop({QUrl::fromLocalFile(other)});
    ASSERT_TRUE(engine::processEventsUntil([&] { return second.size() == 1; }));
    engine::drainEvents();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.front(), dropEvent({expectedEntry(other, QStringLiteral("b.bin"), 2, false)}));

    // The first listener's own cancel no longer speaks for the channel: the second keeps it.
    firstSubscription.cancel();
    // Lets the cancel reach the host before its state is read; otherwise the check could pass too
    // early.
    engine::drainEvents();
    EXPECT_TRUE(channel.hasListener());

    std::vector<EncodableValue> third;
    engine::EventSubscription thirdSubscription = listen(third);
    thirdSubscription.cancel();
    // The third listener was the current one, so its cancel ends the stream. The second is not
    // restored, and the drop below reaches neither.
    ASSERT_TRUE(engine::processEventsUntil([&] { return !channel.hasListener(); }));
    drop({QUrl::fromLocalFile(file)});
    engine::drainEvents();
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(FileDropChannelTest, RemovingTheFilterStopsRoutingDrops) {
    std::vector<EncodableValue> events;
    const engine::EventSubscription subscription = listen(events);
    // Hides the fixture's path of the same name. The fixture's own filter was made for window, so
    // the temporary filter is what routes drops on this widget.
    QWidget other;
    other.setAcceptDrops(true); // accepted drops of its own before: it keeps doing so afterwards
    {
        // The inner scope ends the filter's life while the widget and the listener go on.
        const FileDropFilter temporary(other, channel);
        EXPECT_TRUE(dropOn(other, {QUrl::fromLocalFile(file)}));
        ASSERT_TRUE(engine::processEventsUntil([&] { return events.size() == 1; }));
    }
    EXPECT_TRUE(other.acceptDrops());
    // The listener is still there, so the unchanged count comes from the removed filter and not
    // from a closed stream.
    dropOn(other, {QUrl::fromLocalFile(file)});
    engine::drainEvents();
    EXPECT_EQ(events.size(), 1u);
}

} // namespace
} // namespace vantrel

#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace vantrel {

inline constexpr std::chrono::milliseconds kNoticeDuration{4000};

// How a notice behaves beyond its text.
struct NoticeOptions {
    // How long it stays; none: until the user dismisses it or the next notice is raised.
    std::optional<std::chrono::milliseconds> duration = kNoticeDuration;
    // When not empty, a button with this label at the notice's end that hides it.
    QString actionLabel;
    // Runs when the action button is pressed, once the notice has gone.
    std::function<void()> onAction;
    // Takes the place of the notice shown now instead of waiting behind it (an answer to the same
    // user action, such as "copied" after "copying").
    bool replacesCurrent = false;
    // Steps aside for every newer notice and comes back once they are done, so a long wait's progress
    // never holds back a failure. A notice without an end always does: its action stays reachable.
    bool givesWay = false;
    // When set, the notice lasts no longer than this object: it ends, shown or waiting, once the object
    // is destroyed, and the object is destroyed once the notice ends. An undo ties its notice to a watch
    // of what it would undo, which goes when that changes by other means.
    QPointer<QObject> tiedTo;
};

// At most this many notices wait behind the one shown, and as many that gave way; past it the oldest
// of them is dropped.
inline constexpr int kMaxWaitingNotices = 8;

// Shows a short message at the bottom of the window that holds `from`, in the snack-bar look of the
// application's theme above `from`, never taller than the window leaves room for (a longer text is cut
// with an ellipsis). Notices raised while one is shown wait and follow one after another, each for its
// own duration; one that gives way shows only while nothing else waits, the one that stepped aside last
// coming back first. A text equal to one shown or waiting is not queued again, unless it has an action
// (which belongs to it) or replaces the current one. A notice with an action can be swiped away
// sideways, by finger or mouse, without acting. The label is named "notice" and its action button
// "noticeAction" so tests can read them.
void showNotice(QWidget* from, const QString& text);
void showNotice(QWidget* from, const QString& text, const NoticeOptions& options);

// Ends the notice that says `text` in the window that holds `from`, shown or waiting (a long wait
// such as a file pick ends before its notice would); other notices stay.
void dismissNotice(QWidget* from, const QString& text);

} // namespace vantrel

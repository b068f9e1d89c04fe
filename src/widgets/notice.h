#pragma once

#include <chrono>
#include <functional>
#include <optional>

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
    // Runs when the action button is pressed, before the notice hides.
    std::function<void()> onAction;
    // Takes the place of the notice shown now instead of waiting behind it (an answer to the same
    // user action, such as "copied" after "copying").
    bool replacesCurrent = false;
};

// At most this many notices wait behind the one shown; past it the oldest waiting one is dropped.
inline constexpr int kMaxWaitingNotices = 8;

// Shows a short message at the bottom of the window that holds `from`. Notices raised while one is
// shown wait and follow one after another, each for its own duration; a text equal to the one shown,
// or to one already waiting, is not queued again. The label is named "notice" and its action button
// "noticeAction" so tests can read them.
void showNotice(QWidget* from, const QString& text);
void showNotice(QWidget* from, const QString& text, const NoticeOptions& options);

// Ends the notice that says `text` in the window that holds `from`, shown or waiting (a long wait
// such as a file pick ends before its notice would); other notices stay.
void dismissNotice(QWidget* from, const QString& text);

} // namespace vantrel

#pragma once

#include <chrono>
#include <optional>

#include <QString>

class QWidget;

namespace vantrel {

inline constexpr std::chrono::milliseconds kNoticeDuration{4000};

// How a notice behaves beyond its text.
struct NoticeOptions {
    // How long it stays; none: until the user dismisses it or another notice replaces it.
    std::optional<std::chrono::milliseconds> duration = kNoticeDuration;
    // When not empty, a button with this label at the notice's end that hides it.
    QString actionLabel;
};

// Shows a short message at the bottom of the window that holds `from`; it goes away by itself. A new
// notice replaces the one still shown. The label is named "notice" and its action button
// "noticeAction" so tests can read them.
void showNotice(QWidget* from, const QString& text);
void showNotice(QWidget* from, const QString& text, const NoticeOptions& options);

// Hides the notice shown in the window that holds `from` when it still says `text` (a long wait
// such as a file pick ends before its notice would); a newer notice stays.
void dismissNotice(QWidget* from, const QString& text);

} // namespace vantrel

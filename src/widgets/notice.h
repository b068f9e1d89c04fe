#pragma once

#include <chrono>

#include <QString>

class QWidget;

namespace vantrel {

// Shows a short message at the bottom of the window that holds `from`; it goes away by itself. A new
// notice replaces the one still shown. The label is named "notice" so tests can read it.
void showNotice(QWidget* from, const QString& text);

inline constexpr std::chrono::milliseconds kNoticeDuration{4000};

} // namespace vantrel

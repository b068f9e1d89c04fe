#pragma once

#include <string>

#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "models/appearance.h"

namespace vantrel {

// The push buttons of `root` that are shown but lower than what they hold needs (their own text and
// icon, or the content of their layout), as "name: height < needed", or "" when none. The theme's
// style sheet gives every button padding and a minimum height, so a button styled on its own must
// still fit under it.
inline std::string squashedButtons(const QWidget& root) {
    QStringList squashed;
    for (const QPushButton* button : root.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&root)) {
            continue;
        }
        const int needed = button->layout() != nullptr ? button->layout()->totalMinimumSize().height()
                                                       : button->minimumSizeHint().height();
        if (button->height() < needed) {
            squashed.append(QStringLiteral("%1: %2 < %3").arg(button->objectName()).arg(button->height()).arg(needed));
        }
    }
    return squashed.join(QStringLiteral(", ")).toStdString();
}

// "light" or "dark", for file names.
inline QString lookName(Brightness brightness) {
    return brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Saves `widget` as <name>.png in VANTREL_RENDER_DIR when that is set, for a look at it.
inline void saveRender(QWidget& widget, const QString& name) {
    const QString directory = qEnvironmentVariable("VANTREL_RENDER_DIR");
    if (!directory.isEmpty()) {
        widget.grab().save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

} // namespace vantrel

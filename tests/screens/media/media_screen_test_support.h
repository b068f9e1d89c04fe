#pragma once

#include <stdexcept>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QtCore/qtestsupport_core.h>

namespace vantrel::media_screen_test {

// The dialog shown now (the last one opened), waiting up to two seconds for one.
inline QDialog& shownDialog() {
    QDialog* shown = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
                    shown = dialog;
                }
            }
            return shown != nullptr;
        },
        2000);
    if (!found) {
        throw std::runtime_error("no dialog shown");
    }
    return *shown;
}

// Rejects every dialog still shown (the end of a test).
inline void closeDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
            dialog->reject();
        }
    }
    QCoreApplication::processEvents();
}

} // namespace vantrel::media_screen_test

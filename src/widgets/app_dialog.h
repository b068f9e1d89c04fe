#pragma once

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include "utils/task_lifetime.h"

class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vantrel {

// The one dialog frame of the application: a title, a content area and a row of actions at the
// bottom right, in the theme's colours. It is window-modal and opened without blocking (`open()`);
// a click beside it (Escape) rejects it. Every dialog of the pages is built on it.
class AppDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDialog)

public:
    enum class ActionRole { normal, primary, destructive };

    AppDialog(QWidget* parent, const QString& title);

    // Where the content goes (the title is above it, the actions below).
    QVBoxLayout& contentLayout() const { return *m_content; }
    // Adds an action button (named `objectName`); it does nothing until connected.
    QPushButton* addAction(const QString& text, const QString& objectName, ActionRole role = ActionRole::normal);
    // Adds an action that closes the dialog with `result`.
    QPushButton* addClosingAction(const QString& text, const QString& objectName, int result,
                                  ActionRole role = ActionRole::normal);

    // Opens the dialog and completes with its result when it closes. The dialog deletes itself
    // afterwards; callers must not touch it after the await.
    QCoro::Task<int> run();

    // Starts the tasks of the dialog's actions that nobody awaits (they may outlive the dialog).
    const TaskLifetime& tasks() const { return m_tasks; }

private:
    QVBoxLayout* m_content;
    QHBoxLayout* m_actions;
    TaskLifetime m_tasks;
};

// A question with a cancel and a confirm action: true only when confirm was chosen.
QCoro::Task<bool> confirmAction(QWidget* parent, const QString& title, const QString& message,
                                const QString& cancelText, const QString& confirmText, bool destructive);

} // namespace vantrel

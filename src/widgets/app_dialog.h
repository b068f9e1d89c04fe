#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "utils/task_lifetime.h"

class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vantrel {

// The one dialog frame of the application: a title, a content area and a row of actions at the
// bottom right, in the theme's colours. It is window-modal and opened without blocking (`open()`);
// Escape rejects it, and so does a click beside it where the dialog asks for that. Every dialog of the
// pages is built on it.
class AppDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDialog)

public:
    enum class ActionRole { normal, primary, destructive };

    AppDialog(QWidget* parent, const QString& title);
    ~AppDialog() override;

    // Where the content goes (the title is above it, the actions below).
    QVBoxLayout& contentLayout() const { return *m_content; }
    // Adds an action button (named `objectName`); it does nothing until connected.
    QPushButton* addAction(const QString& text, const QString& objectName, ActionRole role = ActionRole::normal);
    // Adds an action that closes the dialog with `result`.
    QPushButton* addClosingAction(const QString& text, const QString& objectName, int result,
                                  ActionRole role = ActionRole::normal);

    // A click on the window it opens over closes the dialog like its cancel action (rejected). Such a
    // dialog keeps the window's input with a cover over the window instead of blocking it (a blocked
    // window never sees the click). Set before the dialog shows.
    void setClosesOnClickBeside(bool closes);
    bool closesOnClickBeside() const { return m_closesOnClickBeside; }

    // Shows the dialog without blocking: window-modal, or with the cover of a dialog closed by a click
    // beside it.
    void open() override;

    // Opens the dialog and completes with its result when it closes (rejected when the dialog is
    // destroyed first). The dialog deletes itself afterwards; callers must not touch it after the await.
    QCoro::Task<int> run();

    // Starts the tasks of the dialog's actions that nobody awaits (they may outlive the dialog).
    const TaskLifetime& tasks() const { return m_tasks; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* m_content;
    QHBoxLayout* m_actions;
    bool m_closesOnClickBeside = false;
    // The cover over the window while a dialog closed by a click beside it shows.
    QPointer<QWidget> m_cover;
    TaskLifetime m_tasks;
};

// A question with a cancel and a confirm action: true only when confirm was chosen.
QCoro::Task<bool> confirmAction(QWidget* parent, const QString& title, const QString& message,
                                const QString& cancelText, const QString& confirmText, bool destructive);

} // namespace vantrel

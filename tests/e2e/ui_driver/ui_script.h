#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "engine/method_result.h"
#include "utils/task_lifetime.h"

namespace vantrel::e2e {

// Runs a list of steps against a live window, the way a user would act on it: wait for a control,
// click it, type into it, drop files on it, take screenshots, wait for files to arrive. Controls are
// found by object name among the visible widgets of every top-level window (dialogs included); the
// steps that act on one control ("waitFor", "click", "type", "key", "waitGone") may narrow it down with
// "within":W and "withText":T to a control inside a visible control named W that shows T (its labels,
// tooltip or accessible name).
//
// Steps (JSON objects, "do" names the action):
//   {"do":"waitFor","name":N}                    a visible control named N exists
//   {"do":"waitText","name":N,"contains":T}       a visible control named N shows a text containing T
//                                                (T may be a list: all of them, in one control)
//   {"do":"saveText","name":N,"file":F}          the text a visible control named N shows, written to F
//   {"do":"click","name":N}                      a left click in the middle of the control
//   {"do":"key","name":N,"key":K}                the key K ("Escape", ...) pressed on the control
//   {"do":"waitGone","name":N}                   no visible control named N is left
//   {"do":"type","name":N,"text":T}              the text typed into the control (a line/text edit), or
//                                                the entry T chosen in a drop-down
//   {"do":"clickRow","name":N,"text":T}          a click on the row of the list N that shows T, in its
//                                                middle (or, with "end":true, near its end)
//   {"do":"menuAction","name":A}                 the entry named A of the open menu, chosen
//   {"do":"drop","paths":[...]}                  the files dropped on the main window, once it takes a drag
//   {"do":"chooseFiles","paths":[...]}           the files chosen in the open file dialog, once one shows
//   {"do":"clickUnlessVisible","name":N,"unless":U} a click on N, unless a visible control U exists
//   {"do":"clickUntilVisible","name":N,"until":U,"retryMs":R}
//                                                clicks on N until a visible control U exists, again
//                                                every R ms (default 15000) while none shows, as a user
//                                                taps again when nothing came of a tap
//   {"do":"contextMenu","name":N}                the control's context menu, as the menu key opens it
//   {"do":"closePopup"}                          closes an open menu
//   {"do":"shot","file":F}                       a screenshot of the active top-level window
//   {"do":"screenShot","file":F}                 a screenshot of the whole screen (open menus included)
//   {"do":"waitFile","path":P,"bytes":B}          a file of B bytes exists at P (without "bytes": any file)
//   {"do":"sleep","ms":M}
//   {"do":"log","text":T}                        prints T
//   {"do":"monitorStalls"}                       starts measuring how long the event loop is kept busy
//   {"do":"reportStalls"}                        prints "longest event-loop stall: N ms" since then
//   {"do":"playMedia","path":P}                  the application's command that plays a local file
//   {"do":"callChannel","channel":C,"method":M,"arguments":{...}}
//                                                a method call from the application's end of the main
//                                                engine, waiting for its answer; "expectError":E (and
//                                                "expectMessage":T) wants that error, else success
//   {"do":"windowCount","name":N,"count":K}      exactly K visible top-level windows are named N
//   {"do":"markCpu"}                             starts measuring the process's processor time
//   {"do":"reportCpu"}                           prints "processor use: P% of one core over S s" since then
//   {"do":"wmClose","name":N,"helper":P}         the window manager's close request to the visible
//                                                top-level window named N (P: x11_close_window.py)
// "shot" takes the visible top-level window named "window" when the step names one.
// Every waiting step gives up after "timeoutMs" (default 30000) and fails the script; "waitText" and
// "waitFile" count it from the last change of the texts shown or of the file's size.
class UiScript final : public QObject {
    Q_OBJECT

public:
    UiScript(QWidget& mainWindow, nlohmann::json steps, QObject* parent = nullptr);

    void start();

Q_SIGNALS:
    // The script ended: `ok` false with the reason of the first failing step.
    void finished(bool ok, QString reason);

private:
    void poll();
    // True when the step is done, false to try again at the next poll; throws on failure.
    bool runStep(const nlohmann::json& step);

    void noteStallTick();
    bool callChannel(const nlohmann::json& step);

    QPointer<QWidget> m_mainWindow;
    nlohmann::json m_steps;
    std::size_t m_next = 0;
    qint64 m_stepStartedMs = 0;
    // When what the current step watches last changed, and what it was then.
    qint64 m_stepMovedMs = 0;
    std::optional<qint64> m_clickedAtMs; // the last click of a step that clicks until something shows
    std::optional<QString> m_stepProgress;
    QTimer m_timer;
    // A fast timer whose late firings show how long the loop was busy with something else.
    QTimer m_stallTimer;
    QElapsedTimer m_stallClock;
    qint64 m_lastStallTickMs = 0;
    qint64 m_longestStallMs = 0;
    // The answer of the "callChannel" step under way, once it came.
    bool m_callStarted = false;
    std::optional<engine::MethodResult> m_callAnswer;
    QElapsedTimer m_cpuClock;
    double m_cpuMarkSeconds = 0;
    TaskLifetime m_tasks;
};

} // namespace vantrel::e2e

#include "ui_script.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <sys/resource.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>

#include "app/app_state.h"
#include "app/app_state_test_access.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/app_view_window.h"
#include "screens/desktop/composer/desktop_composer.h"
#include "screens/root_view.h"

namespace vantrel::e2e {
namespace {

constexpr int kPollMs = 50;
constexpr qint64 kDefaultTimeoutMs = 30000;
constexpr qint64 kDefaultRetryMs = 15000;
constexpr int kStallTickMs = 2;
// Stalls this long are listed one by one, to find what caused them.
constexpr qint64 kReportedStallMs = 30;

// Every visible control named `name`, in every shown top-level window.
QList<QWidget*> visibleNamed(const QString& name) {
    QList<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        if (top->objectName() == name) {
            found.append(top);
        }
        for (QWidget* widget : top->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                found.append(widget);
            }
        }
    }
    return found;
}

QWidget* findVisible(const QString& name) {
    const QList<QWidget*> found = visibleNamed(name);
    return found.isEmpty() ? nullptr : found.front();
}

// "contains": one text or a list of texts that must all be shown.
QStringList expectedTexts(const nlohmann::json& contains) {
    QStringList texts;
    if (contains.is_array()) {
        for (const auto& text : contains) {
            texts.append(QString::fromStdString(text.get<std::string>()));
        }
    } else {
        texts.append(QString::fromStdString(contains.get<std::string>()));
    }
    return texts;
}

// What a control shows: its text (a label, button or line edit), else its tooltip and the texts of its
// visible labels and self-painted texts; and its accessible name (the name of a row that paints its own
// text).
QString shownText(const QWidget* widget) {
    QString texts;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        texts = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        texts = button->text();
    } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        texts = line->text();
    } else {
        texts = widget->toolTip();
        for (const QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                texts += u'\n' + label->text();
            }
        }
        // Texts that paint themselves name what they show.
        for (const QWidget* painted : widget->findChildren<QWidget*>()) {
            if (painted->isVisible() && painted->inherits("vantrel::ElidedText")) {
                texts += u'\n' + painted->accessibleName();
            }
        }
    }
    return widget->accessibleName().isEmpty() ? texts : texts + u'\n' + widget->accessibleName();
}

// What a waiting step watches move: the texts its controls show ("waitText") or its file's size
// ("waitFile"); nothing for other steps. Their time limit counts from the last change, so a transfer
// that is still on its way does not run out of time on a slow machine.
std::optional<QString> watchedProgress(const nlohmann::json& step) {
    const std::string action = step.value("do", std::string());
    if (action == "waitText") {
        QStringList shown;
        for (const QWidget* widget : visibleNamed(QString::fromStdString(step.value("name", std::string())))) {
            shown.append(shownText(widget));
        }
        return shown.join(QChar());
    }
    if (action == "waitFile") {
        const QFileInfo file(QString::fromStdString(step.at("path").get<std::string>()));
        return file.exists() ? QString::number(file.size()) : QString();
    }
    return std::nullopt;
}

// What the controls a waited-for text was looked for in showed instead, so a failed run says why.
QString shownWhenTimedOut(const nlohmann::json& step) {
    if (step.value("do", std::string()) != "waitText") {
        return {};
    }
    QStringList shown;
    for (const QWidget* widget : visibleNamed(QString::fromStdString(step.value("name", std::string())))) {
        shown.append(QLatin1Char('"') + shownText(widget).simplified().left(200) + QLatin1Char('"'));
    }
    return QStringLiteral("; shown: ") + (shown.isEmpty() ? QStringLiteral("nothing") : shown.join(QStringLiteral(", ")));
}

void click(QWidget* widget) {
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The row of a list that shows `text`; invalid when none does.
QModelIndex rowShowing(const QAbstractItemView& view, const QString& text) {
    const QModelIndexList found =
        view.model()->match(view.model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.front();
}

// A left click on one row of a list: in its middle, or near its end where rows keep their buttons.
void clickRow(QAbstractItemView* view, const QModelIndex& index, bool atEnd) {
    view->scrollTo(index);
    const QRect box = view->visualRect(index);
    const QPointF local = atEnd ? QPointF(box.right() - 20, box.center().y()) : QRectF(box).center();
    const QPointF global = view->viewport()->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QApplication::sendEvent(view->viewport(), &release);
}

void typeInto(QWidget* widget, const QString& text) {
    if (auto* choices = qobject_cast<QComboBox*>(widget)) {
        // Choosing the entry with that text, as a pick from the drop-down does.
        const int index = choices->findText(text);
        if (index < 0) {
            throw std::runtime_error("the drop-down has no such entry");
        }
        choices->setCurrentIndex(index);
        Q_EMIT choices->activated(index);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setFocus();
        line->insert(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setFocus();
        plain->insertPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        rich->setFocus();
        rich->insertPlainText(text);
    } else {
        throw std::runtime_error("the control takes no text");
    }
}

// The control a step names: the first visible one named "name", or, with "within" and "withText",
// the first visible one named "name" inside a visible control named "within" that shows "withText"
// (a button of one chat bubble or one list row).
QWidget* findTarget(const nlohmann::json& step) {
    const QString name = QString::fromStdString(step.value("name", std::string()));
    if (!step.contains("within")) {
        return findVisible(name);
    }
    const QString text = QString::fromStdString(step.value("withText", std::string()));
    for (QWidget* container : visibleNamed(QString::fromStdString(step.at("within").get<std::string>()))) {
        if (!shownText(container).contains(text)) {
            continue;
        }
        for (QWidget* widget : container->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
    }
    return nullptr;
}

// A key the keyboard names ("Escape", "Return", ...).
Qt::Key keyNamed(const std::string& name) {
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(name));
    if (sequence.isEmpty()) {
        throw std::runtime_error("unknown key " + name);
    }
    return Qt::Key(sequence[0].key());
}

// What a file manager's drag delivers: an enter, then the drop, both with the files' URLs.
// Drags the files onto the window and drops them there; false, without a drop, while the window
// refuses the drag (nothing listens for drops yet), as a user would see by the cursor and try again.
bool dropFiles(QWidget* window, const nlohmann::json& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto& path : paths) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path.get<std::string>())));
    }
    mime->setUrls(urls);
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return true;
}

// Visible top-level windows named `name`.
QList<QWidget*> visibleWindowsNamed(const QString& name) {
    QList<QWidget*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == name) {
            found.append(top);
        }
    }
    return found;
}

// A map of texts from a JSON object of texts; null from anything else.
engine::EncodableValue callArguments(const nlohmann::json& arguments) {
    if (!arguments.is_object()) {
        return {};
    }
    engine::EncodableMap map;
    for (const auto& [key, value] : arguments.items()) {
        map.emplace_back(engine::EncodableValue(key), engine::EncodableValue(value.get<std::string>()));
    }
    return engine::EncodableValue(std::move(map));
}

QCoro::Task<engine::MethodResult> invoke(engine::BinaryMessenger& messenger, std::string channel,
                                         std::string method, engine::EncodableValue arguments) {
    const engine::MethodChannel caller(messenger, std::move(channel));
    co_return co_await caller.invokeMethod(std::move(method), std::move(arguments));
}

// Chooses the files in the file dialog that is open, as a user types their names and presses Open;
// false while no dialog shows yet.
bool chooseFiles(const nlohmann::json& paths) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) {
        return false;
    }
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameField == nullptr) {
        throw std::runtime_error("the file dialog has no file name field");
    }
    QStringList names;
    for (const auto& path : paths) {
        const QFileInfo file(QString::fromStdString(path.get<std::string>()));
        dialog->setDirectory(file.absolutePath());
        names.append(u'"' + file.fileName() + u'"');
    }
    nameField->setText(names.size() == 1 ? names.front().mid(1, names.front().size() - 2) : names.join(u' '));
    // Through QDialog: the file dialog keeps its own accept(), which checks the choice, protected.
    static_cast<QDialog*>(dialog)->accept();
    return true;
}

// User and system time of every thread of the process, in seconds.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

UiScript::UiScript(QWidget& mainWindow, nlohmann::json steps, QObject* parent)
    : QObject(parent), m_mainWindow(&mainWindow), m_steps(std::move(steps)) {
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &UiScript::poll);
    m_stallTimer.setTimerType(Qt::PreciseTimer);
    m_stallTimer.setInterval(kStallTickMs);
    connect(&m_stallTimer, &QTimer::timeout, this, &UiScript::noteStallTick);
}

bool UiScript::callChannel(const nlohmann::json& step) {
    if (!m_callStarted) {
        auto* window = qobject_cast<AppViewWindow*>(m_mainWindow.data());
        if (window == nullptr || window->engine() == nullptr) {
            throw std::runtime_error("no main engine to call from");
        }
        m_callStarted = true;
        m_callAnswer.reset();
        m_tasks.start(invoke(window->engine()->appMessenger(), step.at("channel").get<std::string>(),
                             step.at("method").get<std::string>(),
                             callArguments(step.value("arguments", nlohmann::json()))),
                      [this](engine::MethodResult answer) { m_callAnswer = std::move(answer); });
        return false;
    }
    if (!m_callAnswer) {
        return false;
    }
    m_callStarted = false;
    const engine::MethodResult answer = *std::exchange(m_callAnswer, std::nullopt);
    const std::string expectedError = step.value("expectError", std::string());
    if (expectedError.empty()
            ? !answer.isSuccess()
            : (!answer.isError() || answer.errorCode() != expectedError ||
               answer.errorMessage() != step.value("expectMessage", answer.errorMessage()))) {
        throw std::runtime_error("unexpected answer: " + answer.errorCode() + " " + answer.errorMessage());
    }
    std::printf("%s %s answered %s\n", step.at("channel").get<std::string>().c_str(),
                step.at("method").get<std::string>().c_str(),
                answer.isSuccess() ? "success" : answer.errorCode().c_str());
    std::fflush(stdout);
    return true;
}

void UiScript::noteStallTick() {
    const qint64 now = m_stallClock.elapsed();
    const qint64 stall = now - m_lastStallTickMs - kStallTickMs;
    if (stall >= kReportedStallMs) {
        std::printf("event-loop stall of %lld ms ending %lld ms after monitoring began\n",
                    static_cast<long long>(stall), static_cast<long long>(now));
        std::fflush(stdout);
    }
    m_longestStallMs = std::max(m_longestStallMs, stall);
    m_lastStallTickMs = now;
}

void UiScript::start() {
    m_stepStartedMs = m_stepMovedMs = QDateTime::currentMSecsSinceEpoch();
    m_timer.start();
}

void UiScript::poll() {
    while (m_next < m_steps.size()) {
        const nlohmann::json& step = m_steps[m_next];
        const qint64 timeout = step.value("timeoutMs", kDefaultTimeoutMs);
        bool done = false;
        try {
            done = runStep(step);
        } catch (const std::exception& error) {
            m_timer.stop();
            Q_EMIT finished(false, QString::fromStdString(step.dump()) + ": " + error.what());
            return;
        }
        if (!done) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (std::optional<QString> progress = watchedProgress(step); progress != m_stepProgress) {
                m_stepProgress = std::move(progress);
                m_stepMovedMs = now;
            }
            if (now - m_stepMovedMs > timeout) {
                m_timer.stop();
                Q_EMIT finished(false, QString::fromStdString(step.dump()) + ": timed out" + shownWhenTimedOut(step));
            }
            return;
        }
        ++m_next;
        m_stepStartedMs = m_stepMovedMs = QDateTime::currentMSecsSinceEpoch();
        m_stepProgress.reset();
        m_clickedAtMs.reset();
    }
    m_timer.stop();
    Q_EMIT finished(true, {});
}

bool UiScript::runStep(const nlohmann::json& step) {
    const std::string action = step.at("do").get<std::string>();
    const QString name = QString::fromStdString(step.value("name", std::string()));
    if (action == "waitFor") {
        return findTarget(step) != nullptr;
    }
    if (action == "waitText") {
        const QStringList expected = expectedTexts(step.at("contains"));
        for (const QWidget* widget : visibleNamed(name)) {
            const QString shown = shownText(widget);
            if (std::ranges::all_of(expected,
                                    [&shown](const QString& text) { return shown.contains(text); })) {
                return true;
            }
        }
        return false;
    }
    if (action == "saveText") {
        const QWidget* widget = findVisible(name);
        if (widget == nullptr || shownText(widget).isEmpty()) {
            return false;
        }
        QFile file(QString::fromStdString(step.at("file").get<std::string>()));
        if (!file.open(QIODevice::WriteOnly) || file.write(shownText(widget).toUtf8()) < 0) {
            throw std::runtime_error("cannot write " + file.fileName().toStdString());
        }
        return true;
    }
    if (action == "click" || action == "type") {
        QWidget* widget = findTarget(step);
        if (widget == nullptr || !widget->isEnabled()) {
            return false;
        }
        if (action == "click") {
            click(widget);
        } else {
            typeInto(widget, QString::fromStdString(step.at("text").get<std::string>()));
        }
        return true;
    }
    if (action == "clickRow") {
        auto* view = qobject_cast<QAbstractItemView*>(findVisible(name));
        if (view == nullptr || !view->isEnabled() || view->model() == nullptr) {
            return false;
        }
        const QModelIndex index = rowShowing(*view, QString::fromStdString(step.at("text").get<std::string>()));
        if (!index.isValid()) {
            return false;
        }
        clickRow(view, index, step.value("end", false));
        return true;
    }
    if (action == "menuAction") {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* chosen = menu != nullptr ? menu->findChild<QAction*>(name) : nullptr;
        if (chosen == nullptr || !chosen->isEnabled()) {
            return false;
        }
        // Posted, like the release on the entry: the menu closes before the action runs.
        QMetaObject::invokeMethod(chosen, &QAction::trigger, Qt::QueuedConnection);
        menu->close();
        return true;
    }
    if (action == "contextMenu") {
        QWidget* widget = findVisible(name);
        if (widget == nullptr || !widget->isEnabled()) {
            return false;
        }
        // As the keyboard's menu key asks (text fields take that on themselves, not on their viewport);
        // posted, because the menu runs a loop of its own in which the later steps go on.
        const QPoint inside(widget->width() / 2, widget->height() / 2);
        QCoreApplication::postEvent(
            widget, new QContextMenuEvent(QContextMenuEvent::Keyboard, inside, widget->mapToGlobal(inside)));
        return true;
    }
    if (action == "closePopup") {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        return true;
    }
    if (action == "screenShot") {
        const QString file = QString::fromStdString(step.at("file").get<std::string>());
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr || !screen->grabWindow(0).save(file)) {
            throw std::runtime_error("the screen could not be saved");
        }
        return true;
    }
    if (action == "chooseFiles") {
        return chooseFiles(step.at("paths"));
    }
    if (action == "clickUnlessVisible") {
        if (findVisible(QString::fromStdString(step.at("unless").get<std::string>())) != nullptr) {
            return true;
        }
        QWidget* widget = findVisible(name);
        if (widget == nullptr || !widget->isEnabled()) {
            return false;
        }
        click(widget);
        return true;
    }
    if (action == "clickUntilVisible") {
        if (findVisible(QString::fromStdString(step.at("until").get<std::string>())) != nullptr) {
            return true;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_clickedAtMs && now - *m_clickedAtMs < step.value("retryMs", kDefaultRetryMs)) {
            return false;
        }
        QWidget* widget = findVisible(name);
        if (widget != nullptr && widget->isEnabled()) {
            click(widget);
            m_clickedAtMs = now;
        }
        return false;
    }
    if (action == "drop") {
        // A drop while the set before is still being sent is refused (with a notice): as a user waits
        // for the earlier files to go, the step waits while a composer of the window sends a drop. Its
        // bubble may say "Sent" before the drop has ended (the store's save comes after).
        for (const DesktopComposer* composer : m_mainWindow->findChildren<DesktopComposer*>()) {
            if (composer->isSendingDrop()) {
                return false;
            }
        }
        return dropFiles(m_mainWindow, step.at("paths"));
    }
    if (action == "shot") {
        QWidget* window = QApplication::activeModalWidget();
        window = window ? window : m_mainWindow.data();
        if (step.contains("window")) {
            const QList<QWidget*> named =
                visibleWindowsNamed(QString::fromStdString(step.at("window").get<std::string>()));
            if (named.isEmpty()) {
                return false;
            }
            window = named.front();
        }
        const QString file = QString::fromStdString(step.at("file").get<std::string>());
        if (!window->grab().save(file)) {
            throw std::runtime_error("the screenshot could not be saved");
        }
        return true;
    }
    if (action == "waitFile") {
        const QFileInfo file(QString::fromStdString(step.at("path").get<std::string>()));
        return file.exists() && (!step.contains("bytes") || file.size() == step.at("bytes").get<qint64>());
    }
    if (action == "sleep") {
        return QDateTime::currentMSecsSinceEpoch() - m_stepStartedMs >= step.at("ms").get<qint64>();
    }
    if (action == "monitorStalls") {
        m_stallClock.start();
        m_lastStallTickMs = 0;
        m_longestStallMs = 0;
        m_stallTimer.start();
        return true;
    }
    if (action == "reportStalls") {
        m_stallTimer.stop();
        std::printf("longest event-loop stall: %lld ms\n", static_cast<long long>(m_longestStallMs));
        std::fflush(stdout);
        return true;
    }
    if (action == "playMedia") {
        auto* root = m_mainWindow->findChild<RootView*>();
        if (root == nullptr || root->appState() == nullptr) {
            return false;
        }
        root->appState()->testAccess().playLocalMediaPath(step.at("path").get<std::string>());
        return true;
    }
    if (action == "callChannel") {
        return callChannel(step);
    }
    if (action == "windowCount") {
        return visibleWindowsNamed(name).size() == step.at("count").get<qsizetype>();
    }
    if (action == "wmClose") {
        const QList<QWidget*> named = visibleWindowsNamed(name);
        if (named.isEmpty()) {
            return false;
        }
        const QString helper = QString::fromStdString(step.at("helper").get<std::string>());
        if (!QProcess::startDetached("python3", {helper, QString::number(named.front()->winId())})) {
            throw std::runtime_error("the close helper did not start");
        }
        return true;
    }
    if (action == "key") {
        QWidget* widget = findTarget(step);
        if (widget == nullptr) {
            return false;
        }
        const Qt::Key key = keyNamed(step.at("key").get<std::string>());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
        return true;
    }
    if (action == "waitGone") {
        return findTarget(step) == nullptr;
    }
    if (action == "markCpu") {
        m_cpuClock.start();
        m_cpuMarkSeconds = processorSeconds();
        return true;
    }
    if (action == "reportCpu") {
        const double wall = double(m_cpuClock.elapsed()) / 1000.0;
        const double used = processorSeconds() - m_cpuMarkSeconds;
        std::printf("processor use: %.1f%% of one core over %.1f s\n", wall > 0 ? 100.0 * used / wall : 0.0,
                    wall);
        std::fflush(stdout);
        return true;
    }
    if (action == "log") {
        std::printf("%s\n", step.at("text").get<std::string>().c_str());
        std::fflush(stdout);
        return true;
    }
    throw std::runtime_error("unknown step");
}

} // namespace vantrel::e2e

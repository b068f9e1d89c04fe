#include "ui_script.h"

#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>

namespace vantrel::e2e {
namespace {

constexpr int kPollMs = 50;
constexpr qint64 kDefaultTimeoutMs = 30000;

QWidget* findVisible(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        if (top->objectName() == name) {
            return top;
        }
        for (QWidget* widget : top->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
    }
    return nullptr;
}

QString shownText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return line->text();
    }
    QString texts = widget->toolTip();
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts += u'\n' + label->text();
        }
    }
    return texts;
}

void click(QWidget* widget) {
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void typeInto(QWidget* widget, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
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

// What a file manager's drag delivers: an enter, then the drop, both with the files' URLs.
void dropFiles(QWidget* window, const nlohmann::json& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto& path : paths) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path.get<std::string>())));
    }
    mime->setUrls(urls);
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

} // namespace

UiScript::UiScript(QWidget& mainWindow, nlohmann::json steps, QObject* parent)
    : QObject(parent), m_mainWindow(&mainWindow), m_steps(std::move(steps)) {
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &UiScript::poll);
}

void UiScript::start() {
    m_stepStartedMs = QDateTime::currentMSecsSinceEpoch();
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
            if (QDateTime::currentMSecsSinceEpoch() - m_stepStartedMs > timeout) {
                m_timer.stop();
                Q_EMIT finished(false, QString::fromStdString(step.dump()) + ": timed out");
            }
            return;
        }
        ++m_next;
        m_stepStartedMs = QDateTime::currentMSecsSinceEpoch();
    }
    m_timer.stop();
    Q_EMIT finished(true, {});
}

bool UiScript::runStep(const nlohmann::json& step) {
    const std::string action = step.at("do").get<std::string>();
    const QString name = QString::fromStdString(step.value("name", std::string()));
    if (action == "waitFor") {
        return findVisible(name) != nullptr;
    }
    if (action == "waitText") {
        const QWidget* widget = findVisible(name);
        return widget && shownText(widget).contains(QString::fromStdString(step.at("contains").get<std::string>()));
    }
    if (action == "click" || action == "type") {
        QWidget* widget = findVisible(name);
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
    if (action == "drop") {
        dropFiles(m_mainWindow, step.at("paths"));
        return true;
    }
    if (action == "shot") {
        QWidget* window = QApplication::activeModalWidget();
        window = window ? window : m_mainWindow.data();
        const QString file = QString::fromStdString(step.at("file").get<std::string>());
        if (!window->grab().save(file)) {
            throw std::runtime_error("the screenshot could not be saved");
        }
        return true;
    }
    if (action == "waitFile") {
        const QFileInfo file(QString::fromStdString(step.at("path").get<std::string>()));
        return file.exists() && file.size() == step.at("bytes").get<qint64>();
    }
    if (action == "sleep") {
        return QDateTime::currentMSecsSinceEpoch() - m_stepStartedMs >= step.at("ms").get<qint64>();
    }
    if (action == "log") {
        std::printf("%s\n", step.at("text").get<std::string>().c_str());
        std::fflush(stdout);
        return true;
    }
    throw std::runtime_error("unknown step");
}

} // namespace vantrel::e2e

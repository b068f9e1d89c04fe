#include "widgets/notice.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kBottomMargin = 24;
constexpr int kMaxWidth = 560;
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 10;
constexpr int kActionGap = 12;

// Keeps the notice centred at the bottom of its window while the window is resized; the action
// button, when there is one, sits in the room the label keeps free at its right end.
class NoticeLabel final : public PlainTextLabel {
public:
    NoticeLabel(QWidget* window, const NoticeOptions& options, std::function<void()> onGone)
        : PlainTextLabel(window), m_onGone(std::move(onGone)) {
        const QString& actionLabel = options.actionLabel;
        setObjectName("notice");
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        if (actionLabel.isEmpty()) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            m_action = new QPushButton(actionLabel, this);
            m_action->setObjectName("noticeAction");
            m_action->setCursor(Qt::PointingHandCursor);
            m_action->setStyleSheet(QStringLiteral(
                "QPushButton { background: transparent; color: rgba(138, 180, 255, 255); border: none;"
                " border-radius: 6px; min-height: 0px; padding: 4px 8px; font-size: 14px; font-weight: 600; }"
                "QPushButton:hover { background: rgba(255, 255, 255, 26); }"));
            m_action->ensurePolished();
            m_action->adjustSize();
            connect(m_action, &QPushButton::clicked, this, [this, onAction = options.onAction] {
                if (onAction) {
                    onAction();
                }
                dismiss();
            });
        }
        // Only the label: the action button keeps its own look. The action's room is padding at the end.
        // Padding, not contents margins: a style sheet of the window would set those to its own box.
        const int endMargin = kPaddingX + (m_action != nullptr ? m_action->width() + kActionGap : 0);
        setStyleSheet(QStringLiteral("QLabel { background: rgba(28, 32, 40, 230); color: white; border-radius: 10px;"
                                     " font-size: 14px; padding: %1px %2px %1px %3px; }")
                          .arg(kPaddingY)
                          .arg(endMargin)
                          .arg(kPaddingX));
        window->installEventFilter(this);
    }

    // As wide as its text on one line, up to the room the window leaves; longer texts wrap.
    void place() {
        ensurePolished();
        const QWidget* window = parentWidget();
        const int maxWidth = std::min(kMaxWidth, window->width() - 2 * kBottomMargin);
        const int chrome = contentsMargins().left() + contentsMargins().right();
        const int textWidth = std::min(fontMetrics().horizontalAdvance(text()) + 1, maxWidth - chrome);
        resize(textWidth + chrome, heightForWidth(textWidth + chrome));
        move((window->width() - width()) / 2, window->height() - height() - kBottomMargin);
        raise();
    }

    // Takes the notice away at once; its name goes now, so lookups no longer find it. The first call
    // tells the queue, which shows the next notice.
    void dismiss() {
        if (objectName().isEmpty()) {
            return;
        }
        setObjectName(QString());
        hide();
        deleteLater();
        if (m_onGone) {
            std::exchange(m_onGone, {})();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            place();
        }
        return QLabel::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (m_action != nullptr) {
            m_action->move(width() - kPaddingX - m_action->width(), (height() - m_action->height()) / 2);
        }
    }

private:
    QPushButton* m_action = nullptr;
    std::function<void()> m_onGone;
};

// The notices of one window: the one shown and the ones waiting for it, oldest first. It lives as a
// child of the window, so it goes with it.
class NoticeQueue final : public QObject {
public:
    explicit NoticeQueue(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QString::fromLatin1(kObjectName));
    }

    static NoticeQueue& of(QWidget* window) {
        // Found by name and checked by type: the class has no meta-object of its own.
        const QString name = QString::fromLatin1(kObjectName);
        for (QObject* child : window->children()) {
            if (auto* queue = dynamic_cast<NoticeQueue*>(child); queue != nullptr && child->objectName() == name) {
                return *queue;
            }
        }
        return *new NoticeQueue(window);
    }

    void add(const QString& text, const NoticeOptions& options) {
        if (options.replacesCurrent) {
            m_waiting.push_front({text, options});
            if (m_shown) {
                m_shown->dismiss(); // shows the one just put in front
            } else {
                showNext();
            }
            return;
        }
        const bool alreadyWaiting = std::ranges::any_of(m_waiting, [&text](const Waiting& w) { return w.text == text; });
        if ((m_shown && m_shown->text() == text) || alreadyWaiting) {
            return;
        }
        m_waiting.push_back({text, options});
        if (m_waiting.size() > static_cast<std::size_t>(kMaxWaitingNotices)) {
            m_waiting.pop_front();
        }
        if (!m_shown) {
            showNext();
        } else if (!m_shownHasDuration) {
            m_shown->dismiss(); // a notice without an end gives way to the next one
        }
    }

    void remove(const QString& text) {
        std::erase_if(m_waiting, [&text](const Waiting& w) { return w.text == text; });
        if (m_shown && m_shown->text() == text) {
            m_shown->dismiss();
        }
    }

private:
    static constexpr const char* kObjectName = "noticeQueue";

    struct Waiting {
        QString text;
        NoticeOptions options;
    };

    void showNext() {
        m_shown = nullptr;
        if (m_waiting.empty()) {
            return;
        }
        const Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        auto* notice = new NoticeLabel(m_window, next.options, [this] { showNext(); });
        notice->setText(next.text);
        notice->place();
        notice->show();
        m_shown = notice;
        m_shownHasDuration = next.options.duration.has_value();
        if (next.options.duration) {
            QTimer::singleShot(*next.options.duration, notice, [notice] { notice->dismiss(); });
        }
    }

    QWidget* m_window;
    QPointer<NoticeLabel> m_shown;
    bool m_shownHasDuration = false;
    std::deque<Waiting> m_waiting;
};

} // namespace

void showNotice(QWidget* from, const QString& text) {
    showNotice(from, text, NoticeOptions{});
}

void showNotice(QWidget* from, const QString& text, const NoticeOptions& options) {
    if (from == nullptr) {
        return;
    }
    NoticeQueue::of(from->window()).add(text, options);
}

void dismissNotice(QWidget* from, const QString& text) {
    if (from == nullptr) {
        return;
    }
    NoticeQueue::of(from->window()).remove(text);
}

} // namespace vantrel

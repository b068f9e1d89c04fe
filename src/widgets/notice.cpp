#include "widgets/notice.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include <QDeadlineTimer>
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
            // Gone first: a notice the action raises is then not taken for one that interrupts this one.
            connect(m_action, &QPushButton::clicked, this, [this, onAction = options.onAction] {
                dismiss();
                if (onAction) {
                    onAction();
                }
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

    // Takes the notice away without telling the queue: it is put back to show again later.
    void withdraw() {
        m_onGone = {};
        dismiss();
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

// The notices of one window: the one shown, the ones waiting for it (oldest first), and the ones that
// gave way (newest last). It lives as a child of the window, so it goes with it.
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
        if (!options.replacesCurrent && options.actionLabel.isEmpty() && isShownOrWaiting(text)) {
            return;
        }
        if (m_shown && givesWay(m_shown->options)) {
            stepAside();
        }
        Entry entry{text, options};
        if (options.replacesCurrent) {
            m_waiting.push_front(std::move(entry));
            if (m_shown) {
                m_shown->label->dismiss(); // shows the one just put in front
                return;
            }
        } else if (givesWay(options)) {
            pushBounded(m_gaveWay, std::move(entry));
        } else {
            pushBounded(m_waiting, std::move(entry));
        }
        if (!m_shown) {
            showNext();
        }
    }

    void remove(const QString& text) {
        const auto saysText = [&text](const Entry& entry) { return entry.text == text; };
        std::erase_if(m_waiting, saysText);
        std::erase_if(m_gaveWay, saysText);
        if (m_shown && m_shown->text == text) {
            m_shown->label->dismiss();
        }
    }

private:
    static constexpr const char* kObjectName = "noticeQueue";

    struct Entry {
        QString text;
        NoticeOptions options;
    };

    struct Shown : Entry {
        QPointer<NoticeLabel> label;
        QDeadlineTimer ends;
    };

    static bool givesWay(const NoticeOptions& options) { return options.givesWay || !options.duration; }

    static void pushBounded(std::deque<Entry>& entries, Entry entry) {
        entries.push_back(std::move(entry));
        if (entries.size() > static_cast<std::size_t>(kMaxWaitingNotices)) {
            entries.pop_front();
        }
    }

    bool isShownOrWaiting(const QString& text) const {
        const auto saysText = [&text](const Entry& entry) { return entry.text == text; };
        return (m_shown && m_shown->text == text) || std::ranges::any_of(m_waiting, saysText) ||
               std::ranges::any_of(m_gaveWay, saysText);
    }

    // The notice shown goes back among those that gave way, for what is left of its time.
    void stepAside() {
        Shown shown = std::move(*m_shown);
        m_shown.reset();
        if (shown.label) {
            shown.label->withdraw();
        }
        if (shown.options.duration) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(shown.ends.remainingTimeAsDuration());
            if (left <= std::chrono::milliseconds::zero()) {
                return;
            }
            shown.options.duration = left;
        }
        pushBounded(m_gaveWay, Entry{std::move(shown.text), std::move(shown.options)});
    }

    void showNext() {
        m_shown.reset();
        std::deque<Entry>& from = !m_waiting.empty() ? m_waiting : m_gaveWay;
        if (from.empty()) {
            return;
        }
        Shown next;
        if (&from == &m_waiting) {
            static_cast<Entry&>(next) = std::move(from.front());
            from.pop_front();
        } else {
            static_cast<Entry&>(next) = std::move(from.back());
            from.pop_back();
        }
        auto* notice = new NoticeLabel(m_window, next.options, [this] { showNext(); });
        notice->setText(next.text);
        notice->place();
        notice->show();
        next.label = notice;
        if (next.options.duration) {
            next.ends = QDeadlineTimer(*next.options.duration);
            QTimer::singleShot(*next.options.duration, notice, [notice] { notice->dismiss(); });
        }
        m_shown = std::move(next);
    }

    QWidget* m_window;
    std::optional<Shown> m_shown;
    std::deque<Entry> m_waiting;
    std::deque<Entry> m_gaveWay;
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

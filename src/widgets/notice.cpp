#include "widgets/notice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWidget>

#include "theme/app_theme.h"
#include "utils/text_rules.h"
#include "widgets/app_theme_host.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kMargin = 24; // from the window's bottom edge, and the least room kept above a tall notice
constexpr int kMaxWidth = 560;
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 10;
constexpr int kActionGap = 12;
// A notice pushed sideways this far of its width is swiped away; a shorter push springs back.
constexpr qreal kSwipeAwayFraction = 0.4;
constexpr std::chrono::milliseconds kSpringBack{180};
constexpr int kLayoutHeight = 2000; // the box QLabel lays a wrapped text out in to measure it

// `text` with every piece a line cannot break inside that is wider than `width` cut in its middle with an
// ellipsis: word wrapping never breaks a long file name, which would stick out of the notice on both
// sides. The middle goes, so the name's start and its extension stay.
QString withLongPiecesCut(const QString& text, const QFontMetrics& metrics, int width) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString fitted;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype next = breaks.toNextBoundary();
        const qsizetype end = next < 0 ? text.size() : next;
        qsizetype content = end;
        while (content > start && text.at(content - 1).isSpace()) {
            --content;
        }
        const QString piece = text.mid(start, content - start);
        fitted += metrics.horizontalAdvance(piece) > width ? metrics.elidedText(piece, Qt::ElideMiddle, width) : piece;
        fitted += text.mid(content, end - content);
        start = end;
    }
    return fitted;
}

// `text` as it fits `height` when wrapped to `width`: whole when it does, else cut where the lines that
// fit end, with an ellipsis. At least one line is shown.
QString fittingText(const QString& text, const QFontMetrics& metrics, int width, int height) {
    const auto heightOf = [&metrics, width](const QString& candidate) {
        return metrics.boundingRect(QRect(0, 0, width, kLayoutHeight), Qt::TextWordWrap, candidate).height();
    };
    if (heightOf(text) <= height) {
        return text;
    }
    // The longest cut that fits: the ellipsis alone does, on the one line kept at least.
    const int room = std::max(height, heightOf(cutWithEllipsis(text, 0)));
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        (heightOf(cutWithEllipsis(text, middle)) <= room ? fits : tooLong) = middle;
    }
    return cutWithEllipsis(text, fits);
}

// Keeps the notice centred at the bottom of its window while the window is resized; the action
// button, when there is one, sits in the room the label keeps free at its right end. It takes the look
// of the widget that carries the application's theme (its "snackBar" role), which it lies outside of:
// notices cover the whole window, the sheets laid over the pages included.
class NoticeLabel final : public PlainTextLabel {
public:
    NoticeLabel(QWidget* window, QWidget* lookHost, QString text, const NoticeOptions& options,
                std::function<void()> onGone)
        : PlainTextLabel(window), m_text(std::move(text)), m_lookHost(lookHost), m_onGone(std::move(onGone)) {
        setObjectName("notice");
        setProperty(kThemeRoleProperty, "snackBar");
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        if (options.actionLabel.isEmpty()) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            m_action = new QPushButton(options.actionLabel, this);
            m_action->setObjectName("noticeAction");
            m_action->setProperty(kThemeRoleProperty, "snackBarAction");
            m_action->setCursor(Qt::PointingHandCursor);
            m_action->installEventFilter(this);
            // Gone first: a notice the action raises is then not taken for one that interrupts this one.
            connect(m_action, &QPushButton::clicked, this, [this, onAction = options.onAction] {
                dismiss();
                if (onAction) {
                    onAction();
                }
            });
        }
        takeLook();
        window->installEventFilter(this);
        if (m_lookHost) {
            m_lookHost->installEventFilter(this);
        }
    }

    // As wide as its text on one line, up to the room the window leaves; longer texts wrap, and what
    // would not fit the window's height is cut. A swipe under way goes on from the new place, so it is
    // never handed to the action button.
    void place() {
        ensurePolished();
        m_spring.stop();
        const QWidget* window = parentWidget();
        const QMargins chrome = contentsMargins();
        const int chromeX = chrome.left() + chrome.right();
        const int maxWidth = std::min(kMaxWidth, window->width() - 2 * kMargin);
        const int textWidth =
            std::max(1, std::min(fontMetrics().horizontalAdvance(m_text) + 1, maxWidth - chromeX));
        const int textHeight = window->height() - 2 * kMargin - chrome.top() - chrome.bottom();
        setText(fittingText(withLongPiecesCut(m_text, fontMetrics(), textWidth), fontMetrics(), textWidth, textHeight));
        resize(textWidth + chromeX, heightForWidth(textWidth + chromeX));
        move(restX(), window->height() - height() - kMargin);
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
        } else if (watched == m_lookHost && event->type() == QEvent::StyleChange) {
            takeLook();
            place();
        } else if (watched == m_action) {
            return swipeOverAction(*event);
        }
        return QLabel::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (m_action != nullptr) {
            m_action->move(width() - kPaddingX - m_action->width(), (height() - m_action->height()) / 2);
        }
    }

    // A finger reaches here too: Qt turns the touches no widget takes into mouse events.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            pressAt(event->globalPosition());
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override { dragTo(event->globalPosition()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            releaseAt(event->globalPosition());
        }
    }

private:
    // A press on the notice that has moved sideways past the drag distance carries it along.
    struct Swipe {
        qreal pressedX = 0;
        bool moving = false;
    };

    // Where the notice rests: centred in its window.
    int restX() const { return (parentWidget()->width() - width()) / 2; }

    // The look of the widget that carries the theme, with the notice's own padding; the action's room
    // is padding at the end. Padding, not contents margins: a style sheet of the window would set
    // those to its own box.
    void takeLook() {
        const bool outsideHost = m_lookHost && !m_lookHost->isAncestorOf(this);
        const QString look = outsideHost ? m_lookHost->styleSheet() + QLatin1Char('\n') : QString();
        if (outsideHost) {
            setFont(m_lookHost->font());
        }
        const auto padded = [this, &look](int endPadding) {
            setStyleSheet(look + QStringLiteral("QLabel { padding: %1px %2px %1px %3px; }")
                                     .arg(kPaddingY)
                                     .arg(endPadding)
                                     .arg(kPaddingX));
        };
        padded(kPaddingX);
        if (m_action != nullptr) {
            // Sized under the look just taken.
            m_action->ensurePolished();
            m_action->adjustSize();
            padded(kPaddingX + m_action->width() + kActionGap);
        }
    }

    void pressAt(QPointF global) {
        m_spring.stop();
        m_swipe = Swipe{global.x(), false};
    }

    bool dragTo(QPointF global) {
        if (!m_swipe) {
            return false;
        }
        const int travel = qRound(global.x() - m_swipe->pressedX);
        if (!m_swipe->moving && std::abs(travel) < QApplication::startDragDistance()) {
            return false;
        }
        m_swipe->moving = true;
        move(restX() + travel, y());
        return true;
    }

    // Past the threshold the notice goes without acting; short of it, or after a tap that caught it
    // springing back, it springs back to its place.
    void releaseAt(QPointF global) {
        const std::optional<Swipe> swipe = std::exchange(m_swipe, std::nullopt);
        if (!swipe) {
            return;
        }
        if (swipe->moving && std::abs(global.x() - swipe->pressedX) >= kSwipeAwayFraction * width()) {
            dismiss();
            return;
        }
        if (x() == restX()) {
            return;
        }
        m_spring.setDuration(static_cast<int>(kSpringBack.count()));
        m_spring.setEasingCurve(QEasingCurve::OutCubic);
        m_spring.setStartValue(pos());
        m_spring.setEndValue(QPoint(restX(), y()));
        m_spring.start();
    }

    // A swipe may begin on the action button: once the press moves, the button lets go of it, so the
    // release that ends the swipe is no click.
    bool swipeOverAction(const QEvent& event) {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
            if (const auto& press = static_cast<const QMouseEvent&>(event); press.button() == Qt::LeftButton) {
                pressAt(press.globalPosition());
            }
            return false;
        case QEvent::MouseMove:
            if (dragTo(static_cast<const QMouseEvent&>(event).globalPosition())) {
                m_action->setDown(false);
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (const auto& release = static_cast<const QMouseEvent&>(event); release.button() == Qt::LeftButton) {
                releaseAt(release.globalPosition()); // the button, no longer down, then does not click
            }
            return false;
        default:
            return false;
        }
    }

    QString m_text; // whole, as asked for; the label shows what of it fits
    QPointer<QWidget> m_lookHost;
    QPushButton* m_action = nullptr;
    std::function<void()> m_onGone;
    std::optional<Swipe> m_swipe;
    QPropertyAnimation m_spring{this, "pos"};
};

// The notices of one window: the one shown, the ones waiting for it (oldest first), and the ones that
// gave way (newest last). It lives as a child of the window, so it goes with it.
class NoticeQueue final : public QObject {
public:
    explicit NoticeQueue(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QString::fromLatin1(kObjectName));
    }

    ~NoticeQueue() override {
        if (m_shown) {
            release(*m_shown);
        }
        std::ranges::for_each(m_waiting, release);
        std::ranges::for_each(m_gaveWay, release);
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

    // `lookHost`: the widget that carries the theme where the notice was raised, if any.
    void add(const QString& text, const NoticeOptions& options, QWidget* lookHost) {
        Entry entry{m_nextId++, text, options};
        if (!options.replacesCurrent && options.actionLabel.isEmpty() && isShownOrWaiting(text)) {
            release(entry);
            return;
        }
        if (lookHost != nullptr) {
            m_lookHost = lookHost;
        }
        if (options.tiedTo) {
            connect(options.tiedTo, &QObject::destroyed, this, [this, id = entry.id] { forget(id); });
        }
        if (m_shown && givesWay(m_shown->options)) {
            stepAside();
        }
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
        const auto endsIfSaysText = [&text](const Entry& entry) {
            if (entry.text != text) {
                return false;
            }
            release(entry);
            return true;
        };
        std::erase_if(m_waiting, endsIfSaysText);
        std::erase_if(m_gaveWay, endsIfSaysText);
        if (m_shown && m_shown->text == text) {
            m_shown->label->dismiss();
        }
    }

private:
    static constexpr const char* kObjectName = "noticeQueue";

    struct Entry {
        std::uint64_t id = 0;
        QString text;
        NoticeOptions options;
    };

    struct Shown : Entry {
        QPointer<NoticeLabel> label;
        QDeadlineTimer ends;
    };

    static bool givesWay(const NoticeOptions& options) { return options.givesWay || !options.duration; }

    // The notice has ended: what it was tied to goes with it.
    static void release(const Entry& entry) {
        if (entry.options.tiedTo) {
            entry.options.tiedTo->deleteLater();
        }
    }

    static void pushBounded(std::deque<Entry>& entries, Entry entry) {
        entries.push_back(std::move(entry));
        if (entries.size() > static_cast<std::size_t>(kMaxWaitingNotices)) {
            release(entries.front());
            entries.pop_front();
        }
    }

    bool isShownOrWaiting(const QString& text) const {
        const auto saysText = [&text](const Entry& entry) { return entry.text == text; };
        return (m_shown && m_shown->text == text) || std::ranges::any_of(m_waiting, saysText) ||
               std::ranges::any_of(m_gaveWay, saysText);
    }

    // What the notice was tied to has gone: the notice ends, shown or waiting.
    void forget(std::uint64_t id) {
        const auto isIt = [id](const Entry& entry) { return entry.id == id; };
        std::erase_if(m_waiting, isIt);
        std::erase_if(m_gaveWay, isIt);
        if (m_shown && m_shown->id == id && m_shown->label) {
            m_shown->label->dismiss();
        }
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
                release(shown);
                return;
            }
            shown.options.duration = left;
        }
        pushBounded(m_gaveWay, static_cast<Entry&&>(std::move(shown)));
    }

    // The notice shown has ended (or none was shown): the next one shows.
    void showNext() {
        if (m_shown) {
            release(*m_shown);
            m_shown.reset();
        }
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
        auto* notice = new NoticeLabel(m_window, m_lookHost, next.text, next.options, [this] { showNext(); });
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
    QPointer<QWidget> m_lookHost;
    std::uint64_t m_nextId = 0;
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
    NoticeQueue::of(from->window()).add(text, options, appThemeHostOf(from));
}

void dismissNotice(QWidget* from, const QString& text) {
    if (from == nullptr) {
        return;
    }
    NoticeQueue::of(from->window()).remove(text);
}

} // namespace vantrel

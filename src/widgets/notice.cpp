#include "widgets/notice.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace vantrel {
namespace {

constexpr int kBottomMargin = 24;
constexpr int kMaxWidth = 560;
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 10;
constexpr int kActionGap = 12;

// Keeps the notice centred at the bottom of its window while the window is resized; the action
// button, when there is one, sits in the room the label keeps free at its right end.
class NoticeLabel final : public QLabel {
public:
    NoticeLabel(QWidget* window, const QString& actionLabel) : QLabel(window) {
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
            m_action->adjustSize();
            connect(m_action, &QPushButton::clicked, this, [this] { dismiss(); });
        }
        // Only the label: the action button keeps its own look. The action's room is margin at the end.
        setStyleSheet(QStringLiteral("QLabel { background: rgba(28, 32, 40, 230); color: white; border-radius: 10px;"
                                     " font-size: 14px; }"));
        const int endMargin = kPaddingX + (m_action != nullptr ? m_action->width() + kActionGap : 0);
        setContentsMargins(kPaddingX, kPaddingY, endMargin, kPaddingY);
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

    // Takes the notice away at once; its name goes now, so lookups no longer find it.
    void dismiss() {
        setObjectName(QString());
        hide();
        deleteLater();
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
};

QList<NoticeLabel*> noticesIn(const QWidget* window) {
    QList<NoticeLabel*> notices;
    for (QLabel* label : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* notice = dynamic_cast<NoticeLabel*>(label); notice != nullptr && !notice->objectName().isEmpty()) {
            notices.append(notice);
        }
    }
    return notices;
}

} // namespace

void showNotice(QWidget* from, const QString& text) {
    showNotice(from, text, NoticeOptions{});
}

void showNotice(QWidget* from, const QString& text, const NoticeOptions& options) {
    if (from == nullptr) {
        return;
    }
    QWidget* window = from->window();
    for (NoticeLabel* previous : noticesIn(window)) {
        previous->dismiss();
    }
    auto* notice = new NoticeLabel(window, options.actionLabel);
    notice->setText(text);
    notice->place();
    notice->show();
    if (options.duration) {
        QTimer::singleShot(*options.duration, notice, [notice] { notice->dismiss(); });
    }
}

void dismissNotice(QWidget* from, const QString& text) {
    if (from == nullptr) {
        return;
    }
    for (NoticeLabel* notice : noticesIn(from->window())) {
        if (notice->text() == text) {
            notice->dismiss();
        }
    }
}

} // namespace vantrel

#include "widgets/notice.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace vantrel {
namespace {

constexpr int kBottomMargin = 24;
constexpr int kMaxWidth = 560;

// Keeps the notice centred at the bottom of its window while the window is resized.
class NoticeLabel final : public QLabel {
public:
    explicit NoticeLabel(QWidget* window) : QLabel(window) {
        setObjectName("notice");
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("background: rgba(28, 32, 40, 230); color: white; border-radius: 10px;"
                                     "padding: 10px 18px; font-size: 14px;"));
        window->installEventFilter(this);
    }

    void place() {
        const QWidget* window = parentWidget();
        setMaximumWidth(std::min(kMaxWidth, window->width() - 2 * kBottomMargin));
        adjustSize();
        move((window->width() - width()) / 2, window->height() - height() - kBottomMargin);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            place();
        }
        return QLabel::eventFilter(watched, event);
    }
};

} // namespace

void showNotice(QWidget* from, const QString& text) {
    if (from == nullptr) {
        return;
    }
    QWidget* window = from->window();
    for (auto* previous : window->findChildren<QLabel*>(QStringLiteral("notice"), Qt::FindDirectChildrenOnly)) {
        previous->deleteLater();
        previous->setObjectName(QString());
    }
    auto* notice = new NoticeLabel(window);
    notice->setText(text);
    notice->place();
    notice->show();
    QTimer::singleShot(kNoticeDuration, notice, [notice] { notice->deleteLater(); });
}

} // namespace vantrel

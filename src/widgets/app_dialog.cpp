#include "widgets/app_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_colors.h"
#include "widgets/plain_text_label.h"
#include "widgets/until_closed.h"

namespace vantrel {
namespace {

QString buttonStyle(AppDialog::ActionRole role) {
    switch (role) {
    case AppDialog::ActionRole::primary:
        return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                              "padding: 8px 18px; font-weight: 600; }")
            .arg(QColor::fromRgba(AppColors::kAccent).name());
    case AppDialog::ActionRole::destructive:
        return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 8px 14px;"
                              "font-weight: 600; }")
            .arg(QColor::fromRgba(AppColors::kAlertRed).name());
    case AppDialog::ActionRole::normal:
        break;
    }
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 8px 14px;"
                          "font-weight: 600; }")
        .arg(QColor::fromRgba(AppColors::kAccent).name());
}

// Covers the window under a dialog that a click beside closes: it takes every press on the window
// and rejects the dialog, so nothing under it reacts meanwhile.
class ClickBesideCover final : public QWidget {
public:
    ClickBesideCover(QWidget& window, QDialog& dialog) : QWidget(&window), m_dialog(&dialog) {
        setObjectName(QStringLiteral("dialogCover"));
        setAttribute(Qt::WA_NoSystemBackground);
        window.installEventFilter(this);
        setGeometry(window.rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return false;
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_dialog) {
            m_dialog->reject();
        }
    }

private:
    QPointer<QDialog> m_dialog;
};

} // namespace

AppDialog::AppDialog(QWidget* parent, const QString& title)
    : QDialog(parent), m_content(new QVBoxLayout), m_actions(new QHBoxLayout) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // A window does not take its parent's palette and font by itself: the dialog follows the look of
    // the window it opens over.
    setAttribute(Qt::WA_WindowPropagation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* titleLabel = new PlainTextLabel(title, this);
    titleLabel->setObjectName("dialogTitle");
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    titleLabel->setFont(titleFont);
    layout->addWidget(titleLabel);
    layout->addLayout(m_content);
    m_actions->addStretch();
    layout->addLayout(m_actions);
}

QPushButton* AppDialog::addAction(const QString& text, const QString& objectName, ActionRole role) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(buttonStyle(role));
    button->setAutoDefault(false);
    m_actions->addWidget(button);
    return button;
}

QPushButton* AppDialog::addClosingAction(const QString& text, const QString& objectName, int result,
                                         ActionRole role) {
    QPushButton* button = addAction(text, objectName, role);
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    return button;
}

// A dialog destroyed while shown (its parent went) takes its cover with it.
AppDialog::~AppDialog() { delete m_cover.data(); }

void AppDialog::setClosesOnClickBeside(bool closes) {
    m_closesOnClickBeside = closes;
    setWindowModality(closes ? Qt::NonModal : Qt::WindowModal);
}

void AppDialog::open() {
    if (!m_closesOnClickBeside) {
        QDialog::open();
        return;
    }
    // QDialog::open() would make it window-modal again.
    setResult(0);
    show();
}

void AppDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_closesOnClickBeside && !m_cover && parentWidget() != nullptr) {
        m_cover = new ClickBesideCover(*parentWidget()->window(), *this);
    }
}

void AppDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Later: the cover may be the one whose press closed the dialog.
    if (m_cover) {
        m_cover->deleteLater();
        m_cover = nullptr;
    }
}

QCoro::Task<int> AppDialog::run() {
    // The result reaches the awaiting coroutine from the event loop: the dialog goes once it is in. A
    // dialog destroyed unanswered (its parent went) ends the wait as rejected.
    setAttribute(Qt::WA_DeleteOnClose, false);
    const QPointer<AppDialog> self(this);
    QCoro::Task<std::optional<int>> closing = untilClosed(this, &QDialog::finished);
    open();
    const std::optional<int> result = co_await std::move(closing);
    if (self) {
        self->deleteLater();
    }
    co_return result.value_or(QDialog::Rejected);
}

QCoro::Task<bool> confirmAction(QWidget* parent, const QString& title, const QString& message,
                                const QString& cancelText, const QString& confirmText, bool destructive) {
    auto* dialog = new AppDialog(parent, title);
    auto* text = new PlainTextLabel(message, dialog);
    text->setObjectName("dialogMessage");
    text->setWordWrap(true);
    dialog->contentLayout().addWidget(text);
    dialog->addClosingAction(cancelText, QStringLiteral("dialogCancel"), QDialog::Rejected);
    dialog->addClosingAction(confirmText, QStringLiteral("dialogConfirm"), QDialog::Accepted,
                             destructive ? AppDialog::ActionRole::destructive : AppDialog::ActionRole::primary);
    const int result = co_await dialog->run();
    co_return result == QDialog::Accepted;
}

} // namespace vantrel

#include "widgets/app_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "theme/app_colors.h"
#include "widgets/plain_text_label.h"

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

QCoro::Task<int> AppDialog::run() {
    // The result reaches the awaiting coroutine through a queued call bound to this dialog: deleting on
    // close would drop it. The dialog goes once the result is in.
    setAttribute(Qt::WA_DeleteOnClose, false);
    open();
    const auto result = co_await qCoro(this, &QDialog::finished);
    deleteLater();
    co_return result;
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

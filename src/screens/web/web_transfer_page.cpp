/*
 * Shows the browser-transfer screen as a page laid over the whole app scope. Opening climbs from
 * any widget to the nearest scope and reuses a page that is already a direct child there, so a
 * scope does not collect a second one. The page is not in its parent's layout, so it sizes itself
 * when opened and then watches the parent's resize events. The parent scope owns it until the back
 * button schedules its deletion.
 */
#include "screens/web/web_transfer_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/facades/app_facades.h"
#include "app/facades/browser_transfer_facade.h"
#include "localization/app_localizations.h"
#include "screens/web/web_transfer_entry_screen.h"
#include "theme/app_colors.h"
#include "widgets/app_scope.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

namespace {

// The search starts at the widget itself, so passing a scope returns that same scope. With no
// scope in the chain, the top-level window takes its place. The pointer must not be null, because
// the fallback dereferences it.
QWidget* scopeAbove(QWidget* from) {
    for (QWidget* widget = from; widget != nullptr; widget = widget->parentWidget()) {
        if (qobject_cast<AppScope*>(widget) != nullptr) {
            return widget;
        }
    }
    return from->window();
}

} // namespace

WebTransferPage* WebTransferPage::open(QWidget* from) {
    QWidget* scope = scopeAbove(from);
    // Direct children only: a page inside a nested scope belongs to that scope and must not be
    // raised here.
    auto* page = scope->findChild<WebTransferPage*>(QString(), Qt::FindDirectChildrenOnly);
    if (page == nullptr) {
        page = new WebTransferPage(scope);
    }
    // Done for a reused page too, so that it fills the scope and lies above siblings added since.
    page->setGeometry(scope->rect());
    page->show();
    page->raise();
    return page;
}

WebTransferPage::WebTransferPage(QWidget* scope) : QWidget(scope) {
    setObjectName(QStringLiteral("webTransferPage"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the shell would show through. The selector by object name keeps the background off the child
    // widgets.
    setAttribute(Qt::WA_StyledBackground);
    BrowserTransferFacade& transfer = AppScope::facadesOf(scope).browserTransfer;
    const AppColorSet& colors = AppColors::colorSet(transfer.brightness());
    setStyleSheet(QStringLiteral("#webTransferPage { background: %1; }")
                      .arg(QColor::fromRgba(colors.background).name(QColor::HexArgb)));
    const AppLocalizations texts = transfer.texts();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    auto* back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("webTransferBack"));
    back->setFlat(true);
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("font-size: 20px;"));
    auto* title = new PlainTextLabel(QString::fromStdString(texts.text(TextKey::webTransfer)), bar);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);
    // Embedded, because the bar above already gives the title. Stretch 1 hands the screen all the
    // height that the bar leaves.
    layout->addWidget(new WebTransferEntryScreen(true, this), 1);
    // Deferred deletion lets the button finish its own click signal before it is destroyed
    // together with the page.
    connect(back, &QPushButton::clicked, this, &QWidget::deleteLater);
    scope->installEventFilter(this);
}

bool WebTransferPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The base class returns false, so the scope still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

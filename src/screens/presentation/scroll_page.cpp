#include "screens/presentation/scroll_page.h"

#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

namespace vantrel {

QScrollArea& layOutScrollPage(QWidget& page, QWidget* topBar, QWidget* column, const QString& scrollName) {
    auto* scroll = new QScrollArea(&page);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(column);

    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar);
    layout->addWidget(scroll, 1);
    return *scroll;
}

} // namespace vantrel

#include "screens/cloud/cloud_back_gestures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vantrel {

CloudBackGestures::CloudBackGestures(QWidget& page) : QObject(&page), m_page(page) {
    setObjectName(QStringLiteral("cloudBackGestures"));
    // Watched on their way to each widget they reach: a key that a child left unhandled reaches the
    // page, the mouse's buttons go to the widget under the pointer.
    qApp->installEventFilter(this);
}

CloudBackGestures::~CloudBackGestures() {
    qApp->removeEventFilter(this);
}

bool CloudBackGestures::isOverPage(QObject* watched) const {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && (widget == &m_page || m_page.isAncestorOf(widget));
}

bool CloudBackGestures::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        if (watched != &m_page || (key != Qt::Key_Escape && key != Qt::Key_Back)) {
            return false;
        }
        event->accept();
        Q_EMIT backRequested();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        if (static_cast<const QMouseEvent*>(event)->button() != Qt::BackButton || !isOverPage(watched)) {
            return false;
        }
        // The press is kept from the widgets under the pointer; the release is the gesture.
        event->accept();
        if (event->type() == QEvent::MouseButtonRelease) {
            Q_EMIT backRequested();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace vantrel

#pragma once

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include "screens/presentation/card_parts.h"

namespace vantrel {

// A strip meant to scroll sideways (a row of chips or tiles) scrolls only across; an area that scrolls
// down is a page, and a page that also scrolls across was widened by something it holds.
inline bool isSidewaysStrip(const QAbstractScrollArea& area) {
    return area.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
           area.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// Every visible page of `root` that scrolls across: a name or a row wider than the window made it so,
// and what lies beyond its right edge is out of sight until the user finds the bar.
inline std::string widenedPages(const QWidget& root) {
    QStringList found;
    for (const QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>()) {
        if (area->isVisible() && !isSidewaysStrip(*area) && area->horizontalScrollBar()->maximum() > 0) {
            found << QStringLiteral("%1 '%2' scrolls across by %3 px")
                         .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName())
                         .arg(area->horizontalScrollBar()->maximum());
        }
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

// Every visible widget of `root` that lies beyond the left or right edge of `window` without a
// sideways scrolling strip to bring it in, or below its bottom without a scroll area to bring it up.
// A label that asks for its whole text's width widens the page past the screen and pushes such
// controls out.
inline std::string outsideTheWindow(const QWidget& window, const QWidget& root) {
    QStringList found;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() == 0 || widget->height() == 0) {
            continue;
        }
        bool scrolls = false;
        bool scrollsAcross = false;
        for (const QWidget* above = widget->parentWidget(); above != nullptr && above != &window;
             above = above->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(above);
            scrolls = scrolls || area != nullptr;
            scrollsAcross = scrollsAcross || (area != nullptr && isSidewaysStrip(*area) &&
                                              area->horizontalScrollBar()->maximum() > 0);
        }
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if ((!scrollsAcross && (box.left() < 0 || box.right() >= window.width())) ||
            (!scrolls && box.bottom() >= window.height())) {
            found << QStringLiteral("%1 '%2' at %3,%4 %5x%6")
                         .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                         .arg(box.x())
                         .arg(box.y())
                         .arg(box.width())
                         .arg(box.height());
        }
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

inline QString cutTextFinding(const QWidget& window, const QWidget& widget, const QString& text) {
    const QPoint at = widget.mapTo(&window, QPoint(0, 0));
    return QStringLiteral("%1 '%2' at %3,%4 %5x%6: '%7'")
        .arg(QString::fromLatin1(widget.metaObject()->className()), widget.objectName())
        .arg(at.x())
        .arg(at.y())
        .arg(widget.width())
        .arg(widget.height())
        .arg(text);
}

// Every visible label of `root` whose text does not fit the room it was given: a label narrower than
// its longest run that cannot break, a wrapping label lower than its lines at its width, any other
// label lower than its one line, and painted text lower than its lines. A label squeezed by a layout
// that ran out of room clips its text; an elided label asks for no width and passes.
inline std::string cutLabels(const QWidget& window, const QWidget& root) {
    QStringList found;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        // A wrapping label's least width is its longest run that cannot break: narrower, that run is cut.
        const QSize least = label->minimumSizeHint();
        const bool cut = label->width() < least.width() ||
                         (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                            : label->height() < least.height());
        if (cut) {
            found << cutTextFinding(window, *label, label->text());
        }
    }
    // Painted text elides within its width, but lines lower than the room given lose their bottoms.
    for (const ElidedText* text : root.findChildren<ElidedText*>()) {
        if (text->isVisible() && !text->text().isEmpty() && text->height() < text->heightForWidth(text->width())) {
            found << cutTextFinding(window, *text, text->text());
        }
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

// Every visible button of `root` narrower or lower than its own text: a squeezed button shows a part
// of its label ("Sen" for "Send"), and the user cannot tell what it does.
inline std::string cutButtons(const QWidget& window, const QWidget& root) {
    QStringList found;
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) {
            continue;
        }
        // A button given its size by design (a square glyph button) needs room for its text and icon;
        // any other needs what its style asks, padding included.
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width();
        const bool sizedByDesign = button->minimumWidth() == button->maximumWidth();
        const int least = sizedByDesign ? text.width() + iconWidth : button->minimumSizeHint().width();
        if (button->width() < least || button->height() < text.height()) {
            const QPoint at = button->mapTo(&window, QPoint(0, 0));
            found << QStringLiteral("%1 '%2' at %3,%4 %5x%6: '%7' needs %8x%9")
                         .arg(QString::fromLatin1(button->metaObject()->className()), button->objectName())
                         .arg(at.x())
                         .arg(at.y())
                         .arg(button->width())
                         .arg(button->height())
                         .arg(button->text())
                         .arg(text.width())
                         .arg(text.height());
        }
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

// The finding of `check` once the layout settled: what is still wrong when the pending layouts ran,
// or after a second in which it never came right.
template <class Check> std::string settled(Check check) {
    const QDeadlineTimer deadline(1000);
    while (!check().empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return check();
}

} // namespace vantrel

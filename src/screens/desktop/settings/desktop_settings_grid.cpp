/*
 * Lays cards out row by row in one or two columns, depending on the width, and closes the gaps
 * that hidden cards would leave.
 */
#include "screens/desktop/settings/desktop_settings_grid.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace vantrel {

DesktopSettingsGrid::DesktopSettingsGrid(QWidget* parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
    setObjectName("settingsGrid");
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kGap);
}

void DesktopSettingsGrid::addCard(QWidget* card) {
    // Must come before arrange(), which asks isHidden(): in a grid not yet shown, a child counts
    // as hidden only if it was hidden explicitly.
    card->setParent(this);
    m_cards.push_back(card);
    arrange();
}

void DesktopSettingsGrid::arrange() {
    for (QWidget* card : m_cards) {
        m_grid->removeWidget(card);
    }
    // Counts placed cards only. With two columns and the second of five cards hidden, the fifth
    // gets index 3, so row 1, column 1.
    int index = 0;
    for (QWidget* card : m_cards) {
        if (card->isHidden()) {
            continue;
        }
        m_grid->addWidget(card, index / m_columns, index % m_columns);
        ++index;
    }
    // Stretch outlives the removed cards, so column 1 is set back to 0 when one column remains;
    // otherwise it would still claim half the width.
    for (int column = 0; column < 2; ++column) {
        m_grid->setColumnStretch(column, column < m_columns ? 1 : 0);
    }
}

void DesktopSettingsGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = event->size().width() >= kTwoColumnMinWidth ? 2 : 1;
    // Rearranges only when the count changes, for example from 819 to 820 pixels, not at each step
    // of a resize.
    if (columns != m_columns) {
        m_columns = columns;
        arrange();
    }
}

} // namespace vantrel

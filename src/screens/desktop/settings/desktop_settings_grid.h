#pragma once

#include <vector>

#include <QWidget>

class QGridLayout;

namespace vantrel {

// The settings cards in one column, or in two when the grid is at least 820 pixels wide; 20 pixels
// between cards both ways. Hidden cards take no cell; call arrange() after showing or hiding one.
class DesktopSettingsGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsGrid)

public:
    static constexpr int kTwoColumnMinWidth = 820;
    static constexpr int kGap = 20;

    explicit DesktopSettingsGrid(QWidget* parent = nullptr);

    // Adds a card at the end (the grid takes it as a child).
    void addCard(QWidget* card);
    int columnCount() const { return m_columns; }
    // Places the cards that are not hidden, in order.
    void arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGridLayout* m_grid;
    std::vector<QWidget*> m_cards;
    int m_columns = 1;
};

} // namespace vantrel

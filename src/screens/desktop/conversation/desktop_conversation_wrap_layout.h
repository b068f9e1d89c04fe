#pragma once

#include <QLayout>
#include <QList>

namespace vantrel {

// Lays its items out left to right and wraps onto further lines: `spacing` between items, `lineSpacing`
// between lines. Reports the height it needs for a width, so bubbles can measure themselves.
class DesktopConversationWrapLayout final : public QLayout {
public:
    DesktopConversationWrapLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~DesktopConversationWrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    // The width of all items on one line.
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace vantrel

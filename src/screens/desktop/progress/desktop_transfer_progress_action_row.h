#pragma once

#include <vector>

#include <QWidget>

namespace vantrel {

// The wrapping row under the progress bar: its shown items side by side, 8 px apart, wrapped onto
// further lines 6 px apart, each item centred vertically on its line.
class DesktopTransferProgressActionRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTransferProgressActionRow)

public:
    static constexpr int kItemSpacing = 8;
    static constexpr int kLineSpacing = 6;

    explicit DesktopTransferProgressActionRow(QWidget* parent = nullptr);

    // Takes `item` as a child; items keep the order they were added in. Hidden items take no room.
    void addItem(QWidget* item);
    // Call after items were shown, hidden or changed their size.
    void relayout();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the items for `width` (only when `apply`) and gives the height they take.
    int arrange(int width, bool apply) const;

    std::vector<QWidget*> m_items;
};

} // namespace vantrel

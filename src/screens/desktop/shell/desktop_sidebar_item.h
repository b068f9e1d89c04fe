#pragma once

#include <chrono>

#include <QAbstractButton>
#include <QString>
#include <QTimer>

namespace vantrel {

class UnreadBadge;

// One entry of the sidebar. Not compact: the icon (24 px), the label and the badge 8 px after the
// label. Compact: the icon alone (22 px), centred, with a small badge over its top-right corner and
// the label as a tooltip after 400 ms of hovering. A selected item is drawn on the accent with a white
// icon and a bold white label.
class DesktopSidebarItem final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSidebarItem)

public:
    static constexpr int kHeight = 46;
    static constexpr int kCompactHeight = 48;
    static constexpr std::chrono::milliseconds kTooltipDelay{400};

    DesktopSidebarItem(QString glyph, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBadgeCount(int count);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    const UnreadBadge& badge() const { return *m_badge; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void placeBadge();
    QFont labelFont() const;
    void showDelayedTooltip();

    QString m_glyph;
    QString m_label;
    UnreadBadge* m_badge;
    QTimer m_tooltipTimer;
    bool m_selected = false;
    bool m_compact = false;
    bool m_hovered = false;
};

} // namespace vantrel

#pragma once

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QVariantAnimation>

#include "models/appearance.h"

namespace vantrel {

// One tab of the bar: its object name, the two icon names and its label.
struct PhoneTab {
    QString objectName;
    std::string icon;
    std::string selectedIcon;
};

// One item of the floating tab bar: the icon (rising 1.5 px while selected) over its one-line label.
// Its whole area takes taps.
class PhoneTabItem final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneTabItem)

public:
    static constexpr int kIconSize = 24;
    static constexpr qreal kRise = 1.5;

    PhoneTabItem(PhoneTab tab, QWidget* parent = nullptr);

    void present(const QString& label, bool selected, Brightness brightness);
    bool isSelected() const { return m_selected; }
    // Where the icon is drawn when it has not risen (the badge sits on its corner).
    QRect iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhoneTab m_tab;
    bool m_selected = false;
    Brightness m_brightness = Brightness::light;
    QVariantAnimation m_rise;
};

// The red count over the chats icon: the count below 100, "99+" from 100; hidden below 1.
class PhoneTabBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneTabBadge)

public:
    explicit PhoneTabBadge(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
};

// The rounded bar that floats over the bottom of the phone layout: one item per tab in a row, and a
// highlight behind the selected one that slides to a newly selected tab.
class PhoneTabBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneTabBar)

public:
    static constexpr int kInset = 8;
    static constexpr int kRowHeight = 52;
    static constexpr int kHeight = kRowHeight + 2 * kInset;
    static constexpr int kChatsIndex = 1;

    explicit PhoneTabBar(std::vector<PhoneTab> tabs, QWidget* parent = nullptr);

    // `labels` in tab order; `unreadCount` goes on the chats tab.
    void present(int selectedIndex, const QStringList& labels, int unreadCount, Brightness brightness);

    int count() const { return static_cast<int>(m_items.size()); }
    PhoneTabItem* item(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    PhoneTabBadge* badge() const { return m_badge; }
    // The highlight's left edge within the row area, in units of one item's width.
    qreal highlightPosition() const { return m_highlight.currentValue().toReal(); }

Q_SIGNALS:
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    std::vector<PhoneTabItem*> m_items;
    PhoneTabBadge* m_badge;
    int m_selected = -1;
    Brightness m_brightness = Brightness::light;
    QVariantAnimation m_highlight;
};

} // namespace vantrel

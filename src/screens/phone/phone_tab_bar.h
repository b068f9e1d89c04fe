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

// One item of the floating tab bar: the icon (rising 1.5 px while selected) over its one-line label,
// whose colour and weight change with it over the same 220 ms. Its whole area takes taps.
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
    // 0 (not selected) to 1 (selected): drives the icon's rise and the label's colour and weight.
    const QVariantAnimation& selection() const { return m_rise; }
    QVariantAnimation& selection() { return m_rise; }
    QColor labelColor() const;
    int labelWeight() const;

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
// highlight behind the selected one that slides to a newly selected tab. Its backdrop is what lies
// behind it, blurred: drawn when the bar paints, which is when that content or the bar changes, so an
// idle bar costs nothing.
class PhoneTabBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneTabBar)

public:
    static constexpr int kInset = 8;
    static constexpr int kRowHeight = 52;
    static constexpr int kHeight = kRowHeight + 2 * kInset;
    static constexpr int kChatsIndex = 1;
    static constexpr int kBackdropBlur = 28;

    explicit PhoneTabBar(std::vector<PhoneTab> tabs, QWidget* parent = nullptr);

    // `labels` in tab order; `unreadCount` goes on the chats tab.
    void present(int selectedIndex, const QStringList& labels, int unreadCount, Brightness brightness);

    int count() const { return static_cast<int>(m_items.size()); }
    PhoneTabItem* item(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    PhoneTabBadge* badge() const { return m_badge; }
    // The highlight's left edge within the row area, in units of one item's width.
    qreal highlightPosition() const { return m_highlight.currentValue().toReal(); }
    // `source` blurred by about `radius` pixels, cheaply enough to run on every paint of the bar.
    static QImage blurred(const QImage& source, int radius);

Q_SIGNALS:
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    // What the widgets below the bar in its parent show under it, at the screen's pixel ratio.
    QImage contentBehind() const;

    std::vector<PhoneTabItem*> m_items;
    PhoneTabBadge* m_badge;
    int m_selected = -1;
    Brightness m_brightness = Brightness::light;
    QVariantAnimation m_highlight;
};

} // namespace vantrel

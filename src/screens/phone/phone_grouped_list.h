#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "models/appearance.h"

class QLabel;
class QVBoxLayout;

namespace vantrel {

class AssetIcon;
class ElidedText;
class ToggleSwitch;

// A row of the phone's lists: while tappable, the whole area takes taps (a press and release inside it,
// the pointer staying where it went down: a press that moves is a scroll) and reports each as `tapped`,
// and shows a pressed tint meanwhile.
class PhoneTappableRow : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneTappableRow)

public:
    explicit PhoneTappableRow(QWidget* parent = nullptr);

    // Not tappable (as a row starts): the row takes no taps.
    void setTappable(bool tappable);
    bool isTappable() const { return m_tappable; }
    // Reports a tap as a finger does.
    void tap();

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool isPressed() const { return m_pressed; }

private:
    bool m_tappable = false;
    bool m_pressed = false;
    QPointF m_pressedAt;
};

// The chevron at the end of a row: a 24-pixel right chevron, right-aligned in a slot 26 wide.
class PhoneChevronSlot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneChevronSlot)

public:
    static constexpr int kWidth = 26;

    explicit PhoneChevronSlot(QWidget* parent = nullptr);
    void setBrightness(Brightness brightness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Brightness m_brightness = Brightness::light;
};

// A row of the settings and profile-edit pages: the title over an optional subtitle at the left, the
// value (or a trailing view in its place) at the right, then the chevron unless a trailing view is
// given. Text and value share the width 4 : 5, a short value leaving the rest to the title; the row is
// at least its minimum height, 18 more with a subtitle, on the surface colour with a hairline along
// its bottom.
class PhoneSettingsRow final : public PhoneTappableRow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneSettingsRow)

public:
    // `trailing` (may be null) is owned by the row and replaces the value and the chevron.
    PhoneSettingsRow(int minimumHeight, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void present(const QString& title, const QString& value, const QString& subtitle, Brightness brightness);
    QString title() const;
    QString value() const;
    QString subtitle() const;
    bool showsChevron() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitValue();

    int m_minimumHeight;
    Brightness m_brightness = Brightness::light;
    ElidedText* m_title;
    ElidedText* m_subtitle;
    ElidedText* m_value;
    QWidget* m_valuePart;
    PhoneChevronSlot* m_chevron = nullptr;
};

// The small heading over a group of settings rows: 13-pixel medium secondary text, 24 above, 8 below
// and 20 at the sides.
class PhoneSectionLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneSectionLabel)

public:
    explicit PhoneSectionLabel(QWidget* parent = nullptr);
    void present(const QString& text, Brightness brightness);
    QString text() const;

private:
    QLabel* m_label;
};

// A row of a grouped section: the icon on its tile, the title over an optional subtitle, and the
// trailing view or else a chevron; with a divider, a hairline under the part right of the icon.
class PhoneListTile final : public PhoneTappableRow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneListTile)

public:
    static constexpr int kMinimumHeight = 64;
    // Between the texts and a trailing control such as a switch.
    static constexpr int kTrailingGap = 12;

    // `trailing` (may be null) is owned by the tile and replaces the chevron.
    PhoneListTile(std::string iconName, bool divider, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    // `subtitleColor` invalid: the secondary text colour, 13 px; valid: that colour at weight 600.
    void present(const QString& title, const QString& subtitle, Brightness brightness,
                 const QColor& subtitleColor = QColor());
    QString title() const;
    QString subtitle() const;
    bool hasDivider() const { return m_divider; }
    bool showsChevron() const { return m_chevron != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_divider;
    Brightness m_brightness = Brightness::light;
    AssetIcon* m_icon;
    ElidedText* m_title;
    ElidedText* m_subtitle;
    QWidget* m_chevron = nullptr;
};

// A list tile with a switch in place of the chevron; the row itself takes no taps, the switch reports
// the position the user flipped it to. At least 64 high, 72 with a subtitle.
class PhonePreferenceSwitchTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhonePreferenceSwitchTile)

public:
    PhonePreferenceSwitchTile(std::string iconName, bool divider, QWidget* parent = nullptr);

    void present(const QString& title, const QString& subtitle, bool value, Brightness brightness);
    PhoneListTile& tile() const { return *m_tile; }
    ToggleSwitch& toggle() const { return *m_switch; }

Q_SIGNALS:
    void toggled(bool value);

private:
    ToggleSwitch* m_switch;
    PhoneListTile* m_tile;
};

// A group of rows one under the other on the surface colour, under an optional header (13-pixel
// medium secondary text, 22 at the sides, 16 above and 8 below).
class PhoneGroupedSection : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneGroupedSection)

public:
    explicit PhoneGroupedSection(QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // Empty: no header.
    void present(const QString& header, Brightness brightness);

private:
    QLabel* m_header;
    QWidget* m_rows;
    QVBoxLayout* m_rowLayout;
};

} // namespace vantrel

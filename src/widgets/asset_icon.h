#pragma once

#include <string>
#include <string_view>

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace vantrel {

// The colour family of an icon.
enum class IconFamily { blue, cyan, green, gray, indigo, orange, pink, purple, red, teal, yellow };

// The three colours of a family, the same in both looks.
struct IconPalette {
    QRgb glyph;
    QRgb tileFill;
    QRgb tileBorder;

    static IconPalette of(IconFamily family);
};

// What one logical icon name draws. Glyphs are names of the Material Icons font (its ligatures).
struct IconSpec {
    static constexpr QRgb kAccent = 0xFF2F7DFF; // the glyph colour of a selected icon

    QString glyph;
    // A white glyph drawn over the middle of `glyph` (an arrow on a filled disc); empty for none.
    QString innerGlyph;
    QColor glyphColor;
    QColor accentColor;
    QColor tileFill;
    QColor tileBorder;
    bool playMark = false; // a white play triangle over the glyph (the media tab)

    // The drawing of a logical name (legacy image paths are mapped first); a name that is not known
    // draws a 3-by-3 grid of dots in the blue family.
    static IconSpec forAsset(std::string_view name);
};

// How an icon is drawn: `size` in logical pixels, the glyph in the accent colour when selected, on
// a rounded tile of the family's colours when `tile` is set.
struct AssetIconStyle {
    qreal size = 24;
    qreal opacity = 1;
    bool selected = false;
    bool tile = false;
};

inline const QString kMaterialIconsFamily = QStringLiteral("Material Icons");

// Draws one glyph of the icon font centred in `box`, `pixelSize` high.
void paintMaterialGlyph(QPainter& painter, const QRectF& box, const QString& glyph, qreal pixelSize,
                        const QColor& color);

// Draws the icon of a logical name in the square of `style.size` at `topLeft`.
void paintAssetIcon(QPainter& painter, QPointF topLeft, std::string_view name, const AssetIconStyle& style);

// A logical icon name drawn as a coloured glyph, optionally on a rounded tile.
class AssetIcon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssetIcon)

public:
    explicit AssetIcon(std::string name, AssetIconStyle style = {}, QWidget* parent = nullptr);

    const std::string& name() const { return m_name; }
    void setName(std::string name);
    const AssetIconStyle& style() const { return m_style; }
    void setStyle(const AssetIconStyle& style);
    void setSelected(bool selected);

    // What this icon draws, and the glyph colour in use (the accent when selected).
    IconSpec spec() const { return IconSpec::forAsset(m_name); }
    QColor glyphColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applySize();

    std::string m_name;
    AssetIconStyle m_style;
};

} // namespace vantrel

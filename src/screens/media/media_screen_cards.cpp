#include "screens/media/media_screen_cards.h"

#include <QPainter>
#include <QPainterPath>

#include "screens/presentation/icon_button.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr int kPadding = 14;

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Draws `text` on one line, elided at the end, vertically centred in `box`.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace

MediaCardButton::MediaCardButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MediaCardButton::setColors(const AppColorSet& colors) {
    m_colors = colors;
    update();
}

void MediaCardButton::paintCard(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    QColor fill = QColor::fromRgba(m_colors.elevatedSurface);
    if (m_hovered || isDown()) {
        fill = fill.lightness() > 128 ? fill.darker(isDown() ? 108 : 103) : fill.lighter(isDown() ? 125 : 112);
    }
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor::fromRgba(m_colors.softBorder), 1));
    painter.drawPath(shape);
}

void MediaCardButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MediaCardButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

MediaFavoritesCard::MediaFavoritesCard(QWidget* parent) : MediaCardButton(parent) {
    setObjectName("favoritesCard");
    setFixedHeight(84);
}

void MediaFavoritesCard::setTexts(QString title, QString count) {
    m_title = std::move(title);
    m_count = std::move(count);
    setAccessibleName(m_title + QStringLiteral(", ") + m_count);
    update();
}

void MediaFavoritesCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter);
    const QRectF square(kPadding, (height() - 52) / 2.0, 52, 52);
    QColor tint = QColor::fromRgba(kHeartPink);
    tint.setAlphaF(0.14f);
    QPainterPath tile;
    tile.addRoundedRect(square, 14, 14);
    painter.fillPath(tile, tint);
    paintMaterialGlyph(painter, square, QStringLiteral("favorite"), 28, QColor::fromRgba(kHeartPink));

    const qreal textLeft = square.right() + 14;
    const qreal textWidth = width() - textLeft - 44;
    const QColor text = QColor::fromRgba(m_colors.text);
    const QColor secondary = QColor::fromRgba(m_colors.secondaryText);
    drawLine(painter, {textLeft, height() / 2.0 - 24, textWidth, 24}, m_title, pixelFont(font(), 17, QFont::Bold), text);
    drawLine(painter, {textLeft, height() / 2.0 + 2, textWidth, 20}, m_count, pixelFont(font(), 13, QFont::Normal),
             secondary);
    paintMaterialGlyph(painter, {width() - 40.0, 0, 28, qreal(height())}, QStringLiteral("chevron_right"), 24,
                       QColor::fromRgba(m_colors.chevron));
}

MediaPlaylistTile::MediaPlaylistTile(QWidget* parent)
    : MediaCardButton(parent), m_more(new IconButton(QStringLiteral("more_horiz"), 36, 22, this)) {
    setObjectName("playlistTile");
    setFixedHeight(72);
    m_more->setObjectName("playlistMoreButton");
    m_more->setCursor(Qt::PointingHandCursor);
}

void MediaPlaylistTile::setTexts(QString name, QString count) {
    m_name = std::move(name);
    m_count = std::move(count);
    setAccessibleName(m_name + QStringLiteral(", ") + m_count);
    m_more->setGlyphColor(QColor::fromRgba(m_colors.secondaryText));
    update();
}

void MediaPlaylistTile::resizeEvent(QResizeEvent* event) {
    MediaCardButton::resizeEvent(event);
    m_more->move(width() - kPadding - m_more->width() + 4, (height() - m_more->height()) / 2);
}

void MediaPlaylistTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter);
    paintAssetIcon(painter, {qreal(kPadding), (height() - 44) / 2.0}, "file.audio", AssetIconStyle{.size = 44, .tile = true});
    const qreal textLeft = kPadding + 44 + 14;
    const qreal textWidth = m_more->x() - textLeft - 8;
    drawLine(painter, {textLeft, height() / 2.0 - 22, textWidth, 22}, m_name, pixelFont(font(), 16, QFont::DemiBold),
             QColor::fromRgba(m_colors.text));
    drawLine(painter, {textLeft, height() / 2.0 + 1, textWidth, 18}, m_count, pixelFont(font(), 13, QFont::Normal),
             QColor::fromRgba(m_colors.secondaryText));
}

} // namespace vantrel

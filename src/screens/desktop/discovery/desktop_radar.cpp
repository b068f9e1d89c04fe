/*
 * Lays out and paints the radar and keeps its sweep turning. setContent is the entry for data: it
 * updates the child widgets, restyles them if the look changed, then calls arrange, which computes
 * the rectangles that painting relies on. arrange also drops the two cached pictures, and the next
 * paint builds them again on demand. The timer calls advance, which moves m_progress and requests
 * a partial repaint; paintEvent then draws the turned sweep first and the static picture over it.
 */
#include "screens/desktop/discovery/desktop_radar.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "screens/desktop/discovery/desktop_radar_painter.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/asset_icon.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kSubtitlePixelSize = 15;
constexpr int kScanIconSize = 22;
constexpr int kWebSiteIconSize = 18;
constexpr int kIconGap = 6;
constexpr qreal kTitleGap = 10;          // between title and subtitle
constexpr qreal kWebButtonClearance = 8; // below the scan button when the radar is at its smallest
// The share of the disc's diameter that its glyph takes: a disc of 100 px gets a glyph of 38 px.
constexpr qreal kDiscGlyphScale = 0.38;

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The glyph as a button icon; `gap` transparent pixels after it keep the label off the glyph.
QIcon glyphIcon(const QString& glyph, int size, int gap, const QColor& color, qreal devicePixelRatio) {
    // The pixmap is sized in device pixels but painted in logical ones: size 22 with gap 6 at
    // ratio 2 gives 56 x 44 pixels, drawn as 28 x 22.
    QPixmap pixmap(QSize(size + gap, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMaterialGlyph(painter, QRectF(0, 0, size, size), glyph, size, color);
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(pixmap);
}

// A text button with an icon in one colour and a light tint of it under the pointer.
QString textButtonStyle(const QColor& color) {
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none; border-radius: 22px;"
               " padding: 7px 18px; font-size: 16px; font-weight: 600; }"
               " QPushButton:hover, QPushButton:pressed { background: %2; }")
        .arg(cssColor(color), cssColor(withAlpha(color, 0.10)));
}

// The content height of 38 px plus two 1 px borders makes 40 px, so the radius of 20 px gives
// fully round ends. The fill keeps the rings from showing through the button at rest.
QString outlinedButtonStyle(const QColor& color, const QColor& fill) {
    return QStringLiteral(
               "QPushButton { background: %3; color: %1; border: 1px solid %1; border-radius: 20px;"
               " padding: 0px 18px; min-height: 38px; max-height: 38px; font-size: 14px;"
               " font-weight: 600; }"
               " QPushButton:hover, QPushButton:pressed { background: %2; }")
        .arg(cssColor(color), cssColor(withAlpha(color, 0.10)), cssColor(fill));
}

} // namespace

DesktopRadar::DesktopRadar(AvatarImageCache& avatars, bool offersWebSite, QWidget* parent)
    : QWidget(parent), m_title(new PlainTextLabel(this)),
      m_subtitle(new PlainTextLabel(this)), m_scanButton(new QPushButton(this)),
      m_webSiteButton(new QPushButton(this)) {
    setObjectName("radar");
    m_title->setObjectName("radarTitle");
    m_title->setAlignment(Qt::AlignCenter);
    m_subtitle->setObjectName("radarSubtitle");
    m_subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_subtitle->setWordWrap(true);
    m_scanButton->setObjectName("scanButton");
    m_scanButton->setCursor(Qt::PointingHandCursor);
    // The icon's width includes the gap that glyphIcon adds; with the glyph's width alone the
    // pixmap would be shrunk to fit.
    m_scanButton->setIconSize(QSize(kScanIconSize + kIconGap, kScanIconSize));
    m_webSiteButton->setObjectName("multiDeviceTransferButton");
    m_webSiteButton->setCursor(Qt::PointingHandCursor);
    m_webSiteButton->setIconSize(QSize(kWebSiteIconSize + kIconGap, kWebSiteIconSize));
    connect(m_scanButton, &QPushButton::clicked, this, &DesktopRadar::scanToggleRequested);
    // Without a web site to open there is no button: it could only fail.
    m_webSiteButton->setVisible(offersWebSite);
    connect(m_webSiteButton, &QPushButton::clicked, this, &DesktopRadar::webSiteRequested);
    // The cards are made once and reused for whichever devices come, so setContent has only to
    // fill, show and hide them. They share the caller's avatar cache, which must outlive them.
    for (int index = 0; index < DesktopRadarGeometry::kMaxDeviceCards; ++index) {
        auto* card = new DesktopRadarDeviceCard(avatars, this);
        connect(card, &DesktopRadarDeviceCard::clicked, this, &DesktopRadar::deviceRequested);
        card->hide();
        m_cards.push_back(card);
    }
    m_frameTimer.setInterval(kFrameInterval);
    connect(&m_frameTimer, &QTimer::timeout, this, &DesktopRadar::advance);
    // setContent restyles only on a change of scanning or brightness. A first content that matches
    // the defaults in both would otherwise leave the widgets unstyled.
    applyStyles();
}

void DesktopRadar::setContent(const DesktopRadarContent& content) {
    if (content == m_content) {
        return;
    }
    // This has to be compared before m_content is overwritten. Texts and devices do not affect the
    // style sheets or the icons.
    const bool restyle = content.scanning != m_content.scanning || content.brightness != m_content.brightness;
    m_content = content;
    m_title->setText(content.title);
    m_subtitle->setText(content.subtitle);
    m_scanButton->setText(content.scanLabel);
    m_webSiteButton->setText(content.webSiteLabel);
    for (std::size_t index = 0; index < m_cards.size(); ++index) {
        DesktopRadarDeviceCard* card = m_cards[index];
        if (index < content.devices.size()) {
            card->setDevice(content.devices[index], content.brightness);
            card->show();
        } else {
            card->hide();
        }
    }
    if (restyle) {
        applyStyles();
        m_staticLayer = QPixmap();
        m_sweepPicture = QImage();
    }
    // The layout measures the labels and buttons, so it comes after their texts and styles are
    // set. The animation is checked as well, since the new content may have started or stopped the
    // scan.
    arrange();
    updateAnimation(isVisible());
    update();
}

// Reads the look from m_content, which must already hold the new content. The icons are pixels in
// a fixed colour, so they are made again along with the style sheets: a red stop glyph while
// scanning, an accent-coloured play glyph otherwise.
void DesktopRadar::applyStyles() {
    const AppColorSet& colors = AppColors::colorSet(m_content.brightness);
    const QColor text = QColor::fromRgba(colors.text);
    const QColor secondary = QColor::fromRgba(colors.secondaryText);
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    const QColor scanColor = m_content.scanning ? QColor::fromRgba(AppColors::kAlertRed) : accent;
    const qreal ratio = devicePixelRatioF();

    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(text)));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(secondary)));
    m_scanButton->setStyleSheet(textButtonStyle(scanColor));
    m_scanButton->setIcon(
        glyphIcon(m_content.scanning ? QStringLiteral("stop_circle") : QStringLiteral("play_circle"),
                  kScanIconSize, kIconGap, scanColor, ratio));
    m_webSiteButton->setStyleSheet(outlinedButtonStyle(accent, QColor::fromRgba(colors.elevatedSurface)));
    m_webSiteButton->setIcon(glyphIcon(QStringLiteral("devices"), kWebSiteIconSize, kIconGap, accent, ratio));
}

// Places everything for the current size: the square centred above the bottom band, the centre
// column centred on the square, the web-site button in its band and the cards at their offsets.
void DesktopRadar::arrange() {
    const QSizeF area(width(), std::max(0, height() - kBottomBand));
    m_geometry = DesktopRadarGeometry::forAvailable(area);
    const double side = m_geometry.side;
    // For example, a radar of 900 x 778 leaves an area of 900 x 700; a side of 600 then puts the
    // square at (150, 50).
    m_square = QRectF((area.width() - side) / 2, (area.height() - side) / 2, side, side);
    m_staticLayer = QPixmap();
    m_sweepPicture = QImage();
    const QPointF centre = m_square.center();

    QFont titleFont = font();
    // The title's font grows and shrinks with the square, so it is set here and not in the style
    // sheet, which gives only the colours.
    titleFont.setPixelSize(qRound(m_geometry.titleFontSize()));
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(kSubtitlePixelSize);
    m_subtitle->setFont(subtitleFont);

    // The label's own hint counts the fonts that stand in for glyphs the title font lacks (a Chinese
    // title is drawn in a taller font): measured with the title font alone, its line was cut.
    const QSize titleHint = m_title->sizeHint();
    // The 4 spare pixels keep a title that just fits from being cut; a longer one is limited to
    // the side of the square.
    const int titleWidth = std::min(static_cast<int>(side), titleHint.width() + 4);
    const int titleHeight = titleHint.height();
    const QFontMetricsF subtitleMetrics(subtitleFont);
    double longestLine = 0;
    // Word wrap is on, so the label's width has to be chosen here. It is that of the longest line
    // between explicit breaks, up to the geometry's maximum, and beyond that the text wraps. The
    // height depends on this width and is asked for afterwards.
    for (const QString& line : m_subtitle->text().split(QLatin1Char('\n'))) {
        longestLine = std::max(longestLine, subtitleMetrics.horizontalAdvance(line));
    }
    const int subtitleWidth =
        static_cast<int>(std::ceil(std::min(m_geometry.subtitleMaxWidth(), longestLine + 4)));
    const int subtitleHeight = m_subtitle->heightForWidth(subtitleWidth);
    const QSize scanSize = m_scanButton->sizeHint();

    const double disc = m_geometry.discDiameter();
    // The sum has the same terms as the steps of y below; if they differ, the column is no longer
    // centred. With a side of 500 the gap under the disc is 16 px and the one above the scan
    // button 21.5 px.
    const double total =
        disc + 0.032 * side + titleHeight + kTitleGap + subtitleHeight + 0.043 * side + scanSize.height();
    double y = centre.y() - total / 2;
    m_disc = QRectF(centre.x() - disc / 2, y, disc, disc);
    y += disc + 0.032 * side;
    m_title->setGeometry(qRound(centre.x() - titleWidth / 2.0), qRound(y), titleWidth, titleHeight);
    y += titleHeight + kTitleGap;
    m_subtitle->setGeometry(qRound(centre.x() - subtitleWidth / 2.0), qRound(y), subtitleWidth,
                            subtitleHeight);
    y += subtitleHeight + 0.043 * side;
    m_scanButton->setGeometry(qRound(centre.x() - scanSize.width() / 2.0), qRound(y), scanSize.width(),
                              scanSize.height());

    // Near the smallest side the centre column reaches into the button's band; the button then moves
    // down rather than cover the scan button.
    const QSize webSize = m_webSiteButton->sizeHint();
    const double bandTop = m_square.top() + m_geometry.webButtonBandTop();
    // At this point y is the top of the scan button. With a band top of 400 and a button 40 px
    // high the centred position is 401; a scan button from 360 to 400 asks for 408, and the larger
    // value wins.
    const double webTop = std::max(bandTop + (kWebButtonBand - webSize.height()) / 2.0,
                                   y + scanSize.height() + kWebButtonClearance);
    m_webSiteButton->setGeometry(qRound(centre.x() - webSize.width() / 2.0), qRound(webTop), webSize.width(),
                                 webSize.height());

    for (std::size_t index = 0; index < m_cards.size(); ++index) {
        // The offsets run from the square's centre to the card's centre, hence the half width and
        // half height taken off. Hidden cards are placed too.
        const QPointF cardCentre = centre + m_geometry.peerOffset(static_cast<int>(index));
        m_cards[index]->move(qRound(cardCentre.x() - DesktopRadarDeviceCard::kWidth / 2.0),
                             qRound(cardCentre.y() - DesktopRadarDeviceCard::kHeight / 2.0));
    }
}

// The rings have their own side but share the centre of the layout square, so the sweep can turn
// about that same point.
QRectF DesktopRadar::ringsSquare() const {
    const double painted = m_geometry.paintedSide();
    return QRectF(m_square.center() - QPointF(painted / 2, painted / 2), QSizeF(painted, painted));
}

const QPixmap& DesktopRadar::staticLayer() {
    const qreal ratio = devicePixelRatioF();
    // A window moved to a screen with another pixel ratio needs a new picture even though its
    // logical size is unchanged.
    if (!m_staticLayer.isNull() && m_staticLayer.devicePixelRatio() == ratio) {
        return m_staticLayer;
    }
    // Rounded outward to whole pixels so that no edge is lost, and joined with the disc's box in
    // case the disc reaches beyond the rings.
    m_staticLayerRect = ringsSquare().toAlignedRect().united(m_disc.toAlignedRect());
    m_staticLayer = QPixmap(m_staticLayerRect.size() * ratio);
    m_staticLayer.setDevicePixelRatio(ratio);
    m_staticLayer.fill(Qt::transparent);
    QPainter painter(&m_staticLayer);
    // The shift lets the code below use widget coordinates: the rectangle's top-left corner lands
    // on the picture's origin.
    painter.translate(-m_staticLayerRect.topLeft());
    DesktopRadarPainter{0, false, m_content.brightness == Brightness::dark}.paintRings(painter, ringsSquare());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(AppColors::kAccent));
    painter.drawEllipse(m_disc);
    paintMaterialGlyph(painter, m_disc, QStringLiteral("radar"), kDiscGlyphScale * m_disc.width(), Qt::white);
    return m_staticLayer;
}

const QImage& DesktopRadar::sweepPicture() {
    const qreal ratio = devicePixelRatioF();
    if (!m_sweepPicture.isNull() && m_sweepPicture.devicePixelRatio() == ratio) {
        return m_sweepPicture;
    }
    const QRectF rings = ringsSquare();
    m_sweepPicture = QImage((rings.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_sweepPicture.setDevicePixelRatio(ratio);
    m_sweepPicture.fill(Qt::transparent);
    QPainter painter(&m_sweepPicture);
    // Unlike the static layer, this picture has its own origin at the corner of the rings, since
    // paintEvent places it around their centre. It is drawn at progress 0 and gets its angle from
    // the painter.
    DesktopRadarPainter{0, true, m_content.brightness == Brightness::dark}.paintSweep(
        painter, QRectF(QPointF(0, 0), rings.size()));
    return m_sweepPicture;
}

void DesktopRadar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    if (m_content.scanning) {
        // The gradient costs an angle per pixel; turning its picture costs a lookup.
        const QRectF rings = ringsSquare();
        painter.save();
        // The origin moves to the centre before the rotation, and the picture is drawn from minus
        // half its size, so it turns about its own middle. A progress of 0.25 turns it 90 degrees
        // clockwise.
        painter.translate(rings.center());
        painter.rotate(360.0 * m_progress);
        painter.drawImage(QPointF(-rings.width() / 2, -rings.height() / 2), sweepPicture());
        painter.restore();
    }
    // The call comes first because it may also set m_staticLayerRect, which the next line reads.
    const QPixmap& layer = staticLayer();
    painter.drawPixmap(m_staticLayerRect.topLeft(), layer);
}

void DesktopRadar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void DesktopRadar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation(true);
}

void DesktopRadar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateAnimation(false);
}

// The clock starts anew with the timer, so the time spent paused does not make the sweep jump. A
// call while the timer already runs leaves both alone, and content that changes during a scan does
// not disturb the turn.
void DesktopRadar::updateAnimation(bool visible) {
    const bool run = visible && m_content.scanning;
    if (run && !m_frameTimer.isActive()) {
        m_frameClock.start();
        m_frameTimer.start();
    } else if (!run && m_frameTimer.isActive()) {
        m_frameTimer.stop();
    }
}

void DesktopRadar::advance() {
    const double elapsed = static_cast<double>(m_frameClock.restart());
    const double before = m_progress;
    // The step follows the time really passed, not the number of ticks: 40 ms adds 0.008 of a
    // turn, 2.88 degrees, and a frame that comes after 200 ms adds 0.04. The remainder keeps the
    // progress below 1.
    m_progress = std::fmod(m_progress + elapsed / static_cast<double>(kTurnDuration.count()), 1.0);
    const QRectF rings = ringsSquare();
    // The old box is included so that the sweep's previous position is cleared, and rounding
    // outward covers its soft edges.
    update(DesktopRadarPainter::sweepBounds(rings, before)
               .united(DesktopRadarPainter::sweepBounds(rings, m_progress))
               .toAlignedRect());
}

} // namespace vantrel

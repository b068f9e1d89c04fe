/*
 * Supplies the painted parts that cards are made of: a glyph on an optional tile, an on/off
 * switch, text cut with an ellipsis and a title over a subtitle. The setters store a value and ask
 * for a repaint, and the paint events draw from the stored values. Text also reports its size to
 * the layout, so a change of text or font announces new geometry as well. Measuring and painting
 * text share elidedTextLines(), which keeps the height and the drawn lines in agreement.
 */
#include "screens/presentation/card_parts.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {

CardGlyph::CardGlyph(QString glyph, int side, qreal glyphSize, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_glyphSize(glyphSize),
      m_color(QColor::fromRgba(AppColors::kAccent)) {
    setFixedSize(side, side);
    // Mouse events pass through to the widget beneath, so a press on the icon counts as a press on
    // the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardGlyph::setGlyph(const QString& glyph) {
    if (glyph != m_glyph) {
        m_glyph = glyph;
        update();
    }
}

void CardGlyph::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void CardGlyph::setTile(const QColor& fill, qreal radius) {
    m_tileFill = fill;
    m_tileRadius = radius;
    update();
}

void CardGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a valid fill the glyph is drawn alone; setTile() is what turns the tile on.
    if (m_tileFill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tileFill);
        painter.drawRoundedRect(QRectF(rect()), m_tileRadius, m_tileRadius);
    }
    paintMaterialGlyph(painter, QRectF(rect()), m_glyph, m_glyphSize, m_color);
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWidth, kHeight);
}

void ToggleSwitch::setBrightness(Brightness brightness) {
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor::fromRgba(AppColors::kAccent) : QColor::fromRgba(colors.disabledText));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    constexpr qreal kKnobInset = 3;
    const qreal knob = track.height() - 2 * kKnobInset;
    // The knob keeps 3 px from the track's end on either side. QRectF::right() is the true edge,
    // so no + 1 is needed as with QRect.
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

ElidedText::ElidedText(int maxLines, QWidget* parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedText::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    // Painted, not a label: assistive technology (and the window driver) reads the text by this name.
    setAccessibleName(text);
    // The size hint depends on the text, so the layout must ask for it again.
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void ElidedText::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void ElidedText::setTextStyle(int pixelSize, QFont::Weight weight) {
    QFont styled = font();
    styled.setPixelSize(pixelSize);
    styled.setWeight(weight);
    // A font that differs brings a FontChange event, and changeEvent() then renews the geometry.
    setFont(styled);
}

QStringList ElidedText::visibleLines(int width) const {
    return elidedTextLines(m_text, font(), width, m_maxLines);
}

QStringList elidedTextLines(const QString& source, const QFont& font, int width, int maxLines) {
    const QFontMetrics metrics(font);
    QString text = source;
    // QTextLayout breaks lines at the separator character and not at a newline. The swap is one
    // for one, so positions in the text stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text and not just what fits, so the
        // ellipsis shows that something was cut. With two lines allowed, the first is added as
        // wrapped and the second gets the elided rest. Separators become spaces there because the
        // rest must stay on one line.
        if (lines.size() + 1 == std::max(1, maxLines)) {
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    // There is at least one line in the result, so even an empty text has the height of a line.
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics metrics(font());
    // The preferred size is the whole text on one line; minimumSizeHint() lets a layout squeeze it
    // down to the width of an ellipsis.
    return {metrics.horizontalAdvance(m_text), metrics.lineSpacing()};
}

QSize ElidedText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("\u2026")), metrics.lineSpacing()};
}

int ElidedText::heightForWidth(int width) const {
    // Wraps the text at the given width with the same rules as painting, so three visible lines
    // give three line spacings.
    return static_cast<int>(visibleLines(width).size()) * QFontMetrics(font()).lineSpacing();
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    // Until a valid colour is set the text follows the palette.
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    int top = 0;
    for (const QString& line : visibleLines(width())) {
        // Lines are stacked from the top, so the vertical centring applies within each line's box
        // and not to the whole block.
        painter.drawText(QRect(0, top, width(), lineHeight), static_cast<int>(m_alignment | Qt::AlignVCenter), line);
        top += lineHeight;
    }
}

void ElidedText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

SectionHeading::SectionHeading(QWidget* parent)
    : QWidget(parent), m_title(new ElidedText(1, this)), m_subtitle(new ElidedText(1, this)) {
    auto* texts = new QVBoxLayout(this);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    // Equal stretches above and below keep the two lines centred in the height available.
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch();
}

void SectionHeading::setTexts(const QString& title, const QString& subtitle) {
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

QColor accentTint(Brightness brightness) {
    QColor tint = QColor::fromRgba(AppColors::kAccent);
    // A translucent accent lets the card's own fill show through; the dark look gets the stronger
    // share.
    tint.setAlphaF(brightness == Brightness::dark ? 0.22F : 0.12F);
    return tint;
}

} // namespace vantrel

#include "screens/desktop/shell/desktop_top_bar_search_box.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr int kGlyphBox = 20;
constexpr qreal kGlyphSize = 20;
constexpr int kSidePadding = 14;

// The search glyph in the hint's colour.
class SearchGlyph final : public QWidget {
public:
    explicit SearchGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(kGlyphBox, kGlyphBox); }

    void setColor(const QColor& color) {
        if (color != m_color) {
            m_color = color;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialGlyph(painter, rect(), QStringLiteral("search"), kGlyphSize, m_color);
    }

private:
    QColor m_color = Qt::gray;
};

} // namespace

DesktopSearchBox::DesktopSearchBox(QWidget* parent) : QFrame(parent), m_field(new QLineEdit(this)) {
    setObjectName("desktopSearchBox");
    setMaximumWidth(kMaxWidth);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field->setObjectName("desktopSearchField");
    // The box draws the capsule; the field sits on it without a background of its own.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_field->setFrame(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    layout->setSpacing(8);
    m_glyph = new SearchGlyph(this);
    layout->addWidget(m_glyph);
    layout->addWidget(m_field, 1);
}

void DesktopSearchBox::setHint(const QString& hint) {
    if (m_field->placeholderText() != hint) {
        m_field->setPlaceholderText(hint);
    }
}

void DesktopSearchBox::setColors(const QColor& fill, const QColor& border, const QColor& hint) {
    static_cast<SearchGlyph*>(m_glyph)->setColor(hint);
    if (fill == m_fill && border == m_border && m_field->palette().color(QPalette::PlaceholderText) == hint) {
        return;
    }
    m_fill = fill;
    m_border = border;
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, hint);
    m_field->setPalette(palette);
    update();
}

void DesktopSearchBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_fill);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

} // namespace vantrel

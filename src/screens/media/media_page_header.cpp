/*
 * Lays out the fixed-height bar of a media page and paints the glyph of its search fields. The
 * back and close buttons share one place, and setClosing() swaps them; the bar leaves their clicks
 * to the page, which reaches them through the accessors. Colours are applied by setColors(), not
 * by the constructor.
 */
#include "screens/media/media_page_header.h"

#include <QHBoxLayout>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/presentation/icon_button.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

MediaPageHeader::MediaPageHeader(QWidget* parent)
    : QWidget(parent), m_back(new IconButton(QStringLiteral("chevron_left"), 40, 28, this)),
      m_close(new IconButton(QStringLiteral("close"), 40, 24, this)),
      m_title(new DesktopShellElidedLabel(this)), m_actions(new QHBoxLayout) {
    setObjectName("mediaPageHeader");
    m_back->setObjectName("backButton");
    m_close->setObjectName("closeSelectButton");
    // The bar starts out of the select mode, with the back button showing.
    m_close->hide();
    m_title->setObjectName("pageTitle");
    QFont font = m_title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    m_title->setMinimumWidth(40);
    m_actions->setSpacing(4);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 16, 8);
    layout->setSpacing(6);
    layout->addWidget(m_back);
    layout->addWidget(m_close);
    layout->addWidget(m_title, 1);
    layout->addLayout(m_actions);
    setFixedHeight(64);
}

void MediaPageHeader::setTitle(const QString& title) {
    m_title->setFullText(title);
    // The label may cut a long title, so the tooltip carries all of it.
    m_title->setToolTip(plainTextToolTip(title));
}

QString MediaPageHeader::title() const { return m_title->fullText(); }

void MediaPageHeader::setColors(const AppColorSet& colors) {
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors.text).name()));
    m_back->setGlyphColor(QColor::fromRgba(AppColors::kAccent));
    m_close->setGlyphColor(QColor::fromRgba(colors.text));
}

void MediaPageHeader::setClosing(bool closing) {
    m_back->setVisible(!closing);
    m_close->setVisible(closing);
}

// Actions line up from left to right in the order of the calls.
void MediaPageHeader::addAction(QWidget* action) { m_actions->addWidget(action); }

void addSearchGlyph(QLineEdit& field, const QColor& color) {
    // Removes the glyph of an earlier call, so a colour change replaces it instead of adding a
    // second. actions() returns its own list, which lets the loop remove entries from the field.
    for (QAction* action : field.actions()) {
        if (action->objectName() == QLatin1String("searchGlyph")) {
            field.removeAction(action);
            delete action;
        }
    }
    // On a screen with ratio 2 the pixmap has 40 by 40 pixels but is still painted in 20 by 20
    // logical units, which keeps the glyph sharp.
    const qreal scale = field.devicePixelRatioF();
    QPixmap glyph(QSize(20, 20) * scale);
    glyph.setDevicePixelRatio(scale);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    paintMaterialGlyph(painter, QRectF(0, 0, 20, 20), QStringLiteral("search"), 20, color);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    QAction* action = field.addAction(QIcon(glyph), QLineEdit::LeadingPosition);
    action->setObjectName("searchGlyph");
}

} // namespace vantrel

/*
 * Sets up a flat heart button and swaps its icon when the favourite state changes. The constructor
 * fixes size and hover style but sets no icon, so the first present() is what gives the button its
 * heart.
 */
#include "screens/desktop/conversation/desktop_conversation_favorite_button.h"

#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/desktop/conversation/desktop_message_image_frame.h"

namespace vantrel {

DesktopFavoriteCornerButton::DesktopFavoriteCornerButton(bool outgoing, QWidget* parent)
    : QToolButton(parent), m_outgoing(outgoing) {
    setObjectName(QStringLiteral("favoriteCornerButton"));
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    setFixedSize(kSide, kSide);
    setIconSize(QSize(kIconSize, kIconSize));
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 17px; }"
                                 " QToolButton:hover { background: rgba(127, 127, 127, 40); }"));
}

void DesktopFavoriteCornerButton::present(bool favorite, const QString& tooltip) {
    // Set ahead of the early return, so a new tooltip gets through even when the heart stays the
    // same.
    setToolTip(tooltip);
    // m_favorite starts as false, so m_presented is what lets a first call with false through to
    // draw the outlined heart.
    if (m_presented && favorite == m_favorite) {
        return; // a transfer updates its bubble every frame: draw the icon only on a change
    }
    m_presented = true;
    m_favorite = favorite;
    setIcon(desktopConversationGlyphIcon(favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                                         kIconSize,
                                         favorite ? QColor::fromRgba(kFavoriteColor) : DesktopMediaColors::mark(m_outgoing)));
}

} // namespace vantrel

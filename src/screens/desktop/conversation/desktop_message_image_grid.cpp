/*
 * Shows a message's pictures either as one preview or as a strip of equal tiles, holding one of
 * the two forms at a time. present() rebuilds the child widgets when the form or the tile count
 * changes and otherwise passes the new message data to the existing ones, so repeated updates keep
 * their widgets.
 */
#include "screens/desktop/conversation/desktop_message_image_grid.h"

#include <algorithm>

#include "screens/desktop/conversation/desktop_message_image_preview.h"

namespace vantrel {

DesktopImagePreviewGrid::DesktopImagePreviewGrid(ConversationsFacade& conversations, bool outgoing,
                                                 QWidget* parent)
    : QWidget(parent), m_conversations(conversations), m_outgoing(outgoing) {
    setObjectName(QStringLiteral("desktopImagePreviewGrid"));
}

// Resets the pointer and the list along with deleting, because present() reads both to decide
// whether to rebuild.
void DesktopImagePreviewGrid::clear() {
    delete m_single;
    m_single = nullptr;
    for (auto* tile : m_tiles) {
        delete tile;
    }
    m_tiles.clear();
}

void DesktopImagePreviewGrid::present(const TransferMessage& message, Brightness brightness) {
    const std::vector<TransferAttachment> attachments = message.fileAttachments();
    // A message with no attachments also takes the single form, and the preview receives the whole
    // message rather than an attachment.
    if (attachments.size() < 2) {
        if (!m_single) {
            clear();
            m_single = new DesktopImagePreview(m_conversations, m_outgoing, this);
            m_single->show();
            setFixedSize(m_single->size());
        }
        m_single->present(message, brightness);
        return;
    }
    const int shown = std::min<int>(kMaxTiles, static_cast<int>(attachments.size()));
    if (m_single || static_cast<int>(m_tiles.size()) != shown) {
        clear();
        // The gaps are taken off before dividing: three tiles share the strip less two gaps.
        // Integer division can leave up to shown - 1 pixels unused at the right edge.
        const int width = (kStripWidth - kTileGap * (shown - 1)) / shown;
        for (int i = 0; i < shown; ++i) {
            auto* tile =
                new DesktopImagePreviewTile(m_conversations, m_outgoing, QSize(width, kStripHeight), this);
            tile->move(i * (width + kTileGap), 0);
            tile->show();
            m_tiles.push_back(tile);
        }
        setFixedSize(kStripWidth, kStripHeight);
    }
    for (int i = 0; i < shown; ++i) {
        // The last tile carries the number of attachments that got no tile; it is 0 when all of
        // them fit, and 0 for the tiles before it.
        const int hidden = i == shown - 1 ? static_cast<int>(attachments.size()) - shown : 0;
        m_tiles[static_cast<std::size_t>(i)]->present(message, attachments[static_cast<std::size_t>(i)],
                                                      hidden, brightness);
    }
}

} // namespace vantrel

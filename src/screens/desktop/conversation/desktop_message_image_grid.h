#pragma once

#include <vector>

#include <QWidget>

#include "models/transfer_records.h"
#include "models/appearance.h"

namespace vantrel {

class ConversationsFacade;
class DesktopImagePreview;
class DesktopImagePreviewTile;

// The pictures of an image message: one framed picture for fewer than two files, else a strip of
// the first three side by side, the last one marked with the number of pictures left out.
class DesktopImagePreviewGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopImagePreviewGrid)

public:
    static constexpr int kStripWidth = 360;
    static constexpr int kStripHeight = 118;
    static constexpr int kTileGap = 8;
    static constexpr int kMaxTiles = 3;

    DesktopImagePreviewGrid(ConversationsFacade& conversations, bool outgoing, QWidget* parent = nullptr);

    // Updates in place; the children are made again only when the number of tiles changes.
    void present(const TransferMessage& message, Brightness brightness);

    DesktopImagePreview* single() const { return m_single; }
    const std::vector<DesktopImagePreviewTile*>& tiles() const { return m_tiles; }

private:
    void clear();

    ConversationsFacade& m_conversations;
    bool m_outgoing;
    DesktopImagePreview* m_single = nullptr;
    std::vector<DesktopImagePreviewTile*> m_tiles;
};

} // namespace vantrel

#pragma once

#include <vector>

#include <QWidget>

#include "models/appearance.h"
#include "models/transfer_records.h"

namespace vantrel {

class ConversationsFacade;
class DesktopImagePreviewTile;
class ResolvedMessageImage;

// The pictures of an image message in a phone bubble: one 220 by 150 picture for fewer than two
// pictures (the message's own), else the first three side by side in a 276 by 86 strip with 6-pixel
// gaps, the last marked with the number of pictures left out.
class PhoneImagePreviewGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneImagePreviewGrid)

public:
    static constexpr QSize kSingle{220, 150};
    static constexpr QSize kStrip{276, 86};
    static constexpr int kGap = 6;
    static constexpr int kMaxTiles = 3;

    PhoneImagePreviewGrid(ConversationsFacade& conversations, bool outgoing, QWidget* parent = nullptr);

    // Updates in place; the children are made again only when the number of tiles changes.
    void present(const TransferMessage& message, Brightness brightness);

    ResolvedMessageImage* single() const { return m_single; }
    const std::vector<DesktopImagePreviewTile*>& tiles() const { return m_tiles; }

private:
    void clear();

    ConversationsFacade& m_conversations;
    bool m_outgoing;
    ResolvedMessageImage* m_single = nullptr;
    std::vector<DesktopImagePreviewTile*> m_tiles;
};

// A video's thumbnail, 220 by 150 with corners of 8, under a 30-pixel dark disc with a play mark;
// without a thumbnail a tinted box with a play mark.
class PhoneVideoPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneVideoPreview)

public:
    PhoneVideoPreview(ConversationsFacade& conversations, bool outgoing, QWidget* parent = nullptr);

    void present(const TransferMessage& message);
    ResolvedMessageImage& image() const { return *m_image; }

private:
    ResolvedMessageImage* m_image;
};

} // namespace vantrel

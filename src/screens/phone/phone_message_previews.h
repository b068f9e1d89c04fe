#pragma once

#include <vector>

#include <QWidget>

class QLabel;

#include "models/transfer_records.h"

namespace vantrel {

class ConversationsFacade;
class ResolvedMessageImage;

// One picture of an image group in a phone bubble: cut to cover the tile on a light tint, corners of 8,
// a photo icon of 30 while it loads and a warning triangle of 30 when it cannot be shown; the last
// shown tile carries a dark veil with "+N" for the pictures left out.
class PhoneImagePreviewTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneImagePreviewTile)

public:
    static constexpr qreal kTileMark = 30;

    PhoneImagePreviewTile(ConversationsFacade& conversations, bool outgoing, QSize size, QWidget* parent = nullptr);

    void present(const TransferMessage& message, const TransferAttachment& attachment, int hiddenCount);
    ResolvedMessageImage* image() const { return m_image; }
    int hiddenCount() const { return m_hiddenCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_outgoing;
    ResolvedMessageImage* m_image;
    QLabel* m_veil;
    int m_hiddenCount = 0;
};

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
    void present(const TransferMessage& message);

    ResolvedMessageImage* single() const { return m_single; }
    const std::vector<PhoneImagePreviewTile*>& tiles() const { return m_tiles; }

private:
    void clear();

    ConversationsFacade& m_conversations;
    bool m_outgoing;
    ResolvedMessageImage* m_single = nullptr;
    std::vector<PhoneImagePreviewTile*> m_tiles;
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

#pragma once

#include <optional>

#include <QWidget>

#include "models/transfer_records.h"
#include "models/appearance.h"

class QLabel;

namespace vantrel {

class ConversationsFacade;
class DesktopImageFrame;
class ResolvedMessageImage;

// The message picture inside a preview frame of `box`: cropped to cover, with a picture mark while it
// is looked up and a broken-picture mark when it cannot be shown (marks of `markSize`).
ResolvedMessageImage* makeDesktopMessageImage(ConversationsFacade& conversations, bool outgoing, QSize box,
                                              qreal markSize, QWidget* parent);

// The veil over the last tile of a picture group that tells how many pictures were left out ("+N"),
// over the whole of `tile`, with corners of `cornerRadius`; hidden until it has a count.
QLabel* makeHiddenCountVeil(QWidget& tile, int cornerRadius);
// Shows `hiddenCount` on the veil, or hides it for none.
void showHiddenCount(QLabel& veil, int hiddenCount);

// One framed picture: the message's own (a single picture, inline or local).
class DesktopImagePreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopImagePreview)

public:
    static constexpr qreal kMarkSize = 42;

    DesktopImagePreview(ConversationsFacade& conversations, bool outgoing, QWidget* parent = nullptr);

    void present(const TransferMessage& message, Brightness brightness);
    ResolvedMessageImage* image() const { return m_image; }

private:
    DesktopImageFrame* m_frame;
    ResolvedMessageImage* m_image;
};

// One picture of an image group in the strip; the last shown tile carries a veil with "+N" for the
// pictures that do not fit.
class DesktopImagePreviewTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopImagePreviewTile)

public:
    static constexpr qreal kMarkSize = 34;

    DesktopImagePreviewTile(ConversationsFacade& conversations, bool outgoing, QSize size,
                            QWidget* parent = nullptr);

    void present(const TransferMessage& message, const TransferAttachment& attachment, int hiddenCount,
                 Brightness brightness);
    ResolvedMessageImage* image() const { return m_image; }
    int hiddenCount() const { return m_hiddenCount; }

private:
    DesktopImageFrame* m_frame;
    ResolvedMessageImage* m_image;
    QLabel* m_veil;
    int m_hiddenCount = 0;
};

} // namespace vantrel

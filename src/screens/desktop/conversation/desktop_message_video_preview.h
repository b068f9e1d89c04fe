#pragma once

#include <QWidget>

#include "models/transfer_records.h"
#include "models/appearance.h"

namespace vantrel {

class ConversationsFacade;
class DesktopImageFrame;
class ResolvedMessageImage;

// A video's generated thumbnail in a preview frame with a play mark over it; without a thumbnail a
// dark box with a play-circle mark.
class DesktopVideoPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopVideoPreview)

public:
    DesktopVideoPreview(ConversationsFacade& conversations, bool outgoing, QWidget* parent = nullptr);

    void present(const TransferMessage& message, Brightness brightness);
    ResolvedMessageImage* image() const { return m_image; }

private:
    DesktopImageFrame* m_frame;
    ResolvedMessageImage* m_image;
};

} // namespace vantrel

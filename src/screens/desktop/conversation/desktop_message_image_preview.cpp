/*
 * Builds the framed pictures of image messages: one large frame for the message's own picture and
 * smaller tiles for the attachments of a group. Both get their image widget from the same factory,
 * so they share cropping, corners and marks, and hand it to their frame. After construction,
 * present() passes the brightness to the frame and the source to the image; a tile also updates
 * the count on its veil.
 */
#include "screens/desktop/conversation/desktop_message_image_preview.h"

#include <QLabel>

#include "screens/desktop/conversation/desktop_message_glyph.h"
#include "screens/desktop/conversation/desktop_message_image_frame.h"
#include "widgets/plain_text_label.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {

ResolvedMessageImage* makeDesktopMessageImage(ConversationsFacade& conversations, bool outgoing, QSize box,
                                              qreal markSize, QWidget* parent) {
    const QColor mark = DesktopMediaColors::mark(outgoing);
    ResolvedMessageImageStyle style;
    style.cover = true;
    style.cornerRadius = DesktopImageFrame::kRadius;
    style.box = box;
    // The factories capture colour and size by value, so they stay usable after this function
    // returns and the style has been moved away.
    style.placeholder = [mark, markSize](QWidget* into) {
        return new DesktopMessageGlyph(QStringLiteral("image"), markSize, mark, into);
    };
    style.errorView = [mark, markSize](QWidget* into) {
        return new DesktopMessageGlyph(QStringLiteral("broken_image"), markSize, mark, into);
    };
    return new ResolvedMessageImage(conversations, std::move(style), parent);
}

QLabel* makeHiddenCountVeil(QWidget& tile, int cornerRadius) {
    auto* veil = new PlainTextLabel(&tile);
    veil->setObjectName(QStringLiteral("hiddenCountVeil"));
    // The size is read once and no layout follows it, so the tile must have its final size before
    // this call.
    veil->setGeometry(tile.rect());
    veil->setAlignment(Qt::AlignCenter);
    veil->setAttribute(Qt::WA_TransparentForMouseEvents);
    veil->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 122); border-radius: %1px; color: white;"
                                       "font-size: 24px; font-weight: 800;")
                            .arg(cornerRadius));
    veil->hide();
    return veil;
}

void showHiddenCount(QLabel& veil, int hiddenCount) {
    veil.setVisible(hiddenCount > 0);
    if (hiddenCount > 0) {
        // With five pictures and three tiles, 2 are left out and the veil reads "+2".
        veil.setText(QStringLiteral("+%1").arg(hiddenCount));
        veil.raise();
    }
}

// The frame is declared before the image, so its size can already be used for the image's box
// here.
DesktopImagePreview::DesktopImagePreview(ConversationsFacade& conversations, bool outgoing, QWidget* parent)
    : QWidget(parent), m_frame(new DesktopImageFrame(
                           outgoing, QSize(DesktopImageFrame::kWidth, DesktopImageFrame::kHeight), this)),
      m_image(makeDesktopMessageImage(conversations, outgoing, m_frame->size(), kMarkSize, nullptr)) {
    setObjectName(QStringLiteral("desktopImagePreview"));
    setFixedSize(m_frame->size());
    m_frame->setContent(m_image);
}

void DesktopImagePreview::present(const TransferMessage& message, Brightness brightness) {
    m_frame->setBrightness(brightness);
    // No attachment is named, so the image works from the message itself.
    m_image->setSource(message, std::nullopt);
}

DesktopImagePreviewTile::DesktopImagePreviewTile(ConversationsFacade& conversations, bool outgoing,
                                                 QSize size, QWidget* parent)
    : QWidget(parent), m_frame(new DesktopImageFrame(outgoing, size, this)),
      m_image(makeDesktopMessageImage(conversations, outgoing, size, kMarkSize, nullptr)),
      m_veil(nullptr) {
    setObjectName(QStringLiteral("desktopImagePreviewTile"));
    setFixedSize(size);
    m_frame->setContent(m_image);
    // Made last: it needs the fixed size set above, and a later child is stacked over the frame.
    m_veil = makeHiddenCountVeil(*this, int(DesktopImageFrame::kRadius));
}

void DesktopImagePreviewTile::present(const TransferMessage& message, const TransferAttachment& attachment,
                                      int hiddenCount, Brightness brightness) {
    m_frame->setBrightness(brightness);
    m_image->setSource(message, attachment);
    m_hiddenCount = hiddenCount;
    showHiddenCount(*m_veil, hiddenCount);
}

} // namespace vantrel

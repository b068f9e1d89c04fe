/*
 * Shows a video message as a framed thumbnail under a play mark. The constructor stacks the frame
 * with its image and then the mark; present() renews only the frame's brightness and the image's
 * source, so the mark stays as built.
 */
#include "screens/desktop/conversation/desktop_message_video_preview.h"

#include "screens/desktop/conversation/desktop_message_glyph.h"
#include "screens/desktop/conversation/desktop_message_image_frame.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {
namespace {

constexpr qreal kNoThumbnailMark = 28;
constexpr qreal kPlayDisc = 32;
constexpr qreal kPlayArrow = 18;
const QColor kNoThumbnailFill(0x10, 0x12, 0x18);

ResolvedMessageImage* makeVideoImage(ConversationsFacade& conversations, bool outgoing) {
    ResolvedMessageImageStyle style;
    style.cover = true;
    style.cornerRadius = DesktopImageFrame::kRadius;
    style.box = QSize(DesktopImageFrame::kWidth, DesktopImageFrame::kHeight);
    // The same dark box while the thumbnail is looked up and when there is none.
    const QColor mark = DesktopMediaColors::mark(outgoing);
    // The colour is captured by value, so the factory stays usable after this function returns.
    const auto noThumbnail = [mark](QWidget* into) {
        auto* box =
            new DesktopMessageGlyph(QStringLiteral("play_circle_outline"), kNoThumbnailMark, mark, into);
        box->setBackground(kNoThumbnailFill, DesktopImageFrame::kRadius);
        return box;
    };
    style.placeholder = noThumbnail;
    style.errorView = noThumbnail;
    return new ResolvedMessageImage(conversations, std::move(style));
}

} // namespace

DesktopVideoPreview::DesktopVideoPreview(ConversationsFacade& conversations, bool outgoing, QWidget* parent)
    : QWidget(parent), m_frame(new DesktopImageFrame(
                           outgoing, QSize(DesktopImageFrame::kWidth, DesktopImageFrame::kHeight), this)),
      m_image(makeVideoImage(conversations, outgoing)) {
    setObjectName(QStringLiteral("desktopVideoPreview"));
    // Must come before the play mark, which takes its geometry from rect() and is not moved again.
    setFixedSize(m_frame->size());
    m_frame->setContent(m_image);
    // Created after the frame and parented to the preview itself, so it is stacked above the
    // picture.
    auto* playMark = new DesktopMessageGlyph(QStringLiteral("play_arrow"), kPlayArrow, Qt::white, this);
    playMark->setObjectName(QStringLiteral("playMark"));
    // Black at 107 of 255, about 42 percent, sets the white arrow off from bright thumbnails; the
    // disc is wider than the arrow by 7 on each side (32 against 18).
    playMark->setDisc(QColor(0, 0, 0, 107), kPlayDisc);
    playMark->setGeometry(rect());
}

void DesktopVideoPreview::present(const TransferMessage& message, Brightness brightness) {
    m_frame->setBrightness(brightness);
    m_image->setSource(message, std::nullopt);
}

} // namespace vantrel

/*
 * Draws a square preview of an image or video message, or an icon for its kind when there is no
 * picture. setMessage() starts lookUp(), which asks the conversations facade for a path and hands
 * over to loadPicture() for the decoding. Both may still be waiting when the next message arrives,
 * so they carry the generation they were started with and drop their result when it no longer
 * matches m_generation. paintEvent() chooses between picture, bare tile under the spinner and icon
 * by m_picture and m_resolving.
 */
#include "screens/phone/phone_received_thumbnail.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "screens/phone/phone_spinner.h"
#include "app/facades/conversations_facade.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/phone_look.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {
namespace {

constexpr qreal kIconSize = 0.72 * PhoneReceivedThumbnail::kSide;
constexpr int kSpinnerSize = 16;

} // namespace

PhoneReceivedThumbnail::PhoneReceivedThumbnail(ConversationsFacade& conversations, QWidget* parent)
    : QWidget(parent), m_conversations(&conversations),
      m_spinner(new PhoneSpinner(kSpinnerSize, 2, phoneColor(AppColors::kAccent), this)) {
    setObjectName("receivedThumbnail");
    setFixedSize(kSide, kSide);
    m_spinner->move((kSide - kSpinnerSize) / 2, (kSide - kSpinnerSize) / 2);
    m_spinner->hide();
}

std::string PhoneReceivedThumbnail::fallbackIconName(TransferKind kind) {
    switch (kind) {
    case TransferKind::image:
        return "file.image";
    case TransferKind::video:
        return "file.video";
    case TransferKind::audio:
        return "file.audio";
    case TransferKind::folderZip:
        return "file.zip";
    case TransferKind::text:
    case TransferKind::clipboard:
    case TransferKind::file:
        break;
    }
    return "file.text";
}

bool PhoneReceivedThumbnail::wantsPreview() const {
    return m_message.kind == TransferKind::image || m_message.kind == TransferKind::video;
}

void PhoneReceivedThumbnail::setMessage(const TransferMessage& message, Brightness brightness) {
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
    // The same message again keeps its picture and a lookup still running, so presenting a row
    // anew costs no reload. m_hasMessage is needed because the first message could equal the
    // default one.
    if (m_hasMessage && message.id == m_message.id && message.localPath == m_message.localPath &&
        message.kind == m_message.kind) {
        return;
    }
    m_hasMessage = true;
    m_message = message;
    m_resolvedPath.reset();
    m_picture = QImage();
    m_resolving = false;
    ++m_generation;
    // The old flag tells a decode still running for the former message that it is no longer
    // wanted. The new message gets a flag of its own, so the old one stays false.
    if (m_wanted) {
        m_wanted->store(false);
    }
    m_wanted = std::make_shared<std::atomic_bool>(true);
    if (wantsPreview() && m_conversations) {
        // Set before the start so that a lookup that finishes at once can clear it, and the
        // spinner is then left hidden below.
        m_resolving = true;
        m_tasks.start(lookUp(m_generation));
    }
    m_spinner->setVisible(m_resolving);
    update();
}

// A failed lookup leaves the path unset and is not tried again until the message changes.
OwnedTask<> PhoneReceivedThumbnail::lookUp(std::uint64_t generation) {
    const QPointer<ConversationsFacade> conversations = m_conversations;
    std::optional<std::string> path;
    try {
        QCoro::Task<std::optional<std::string>> looking =
            conversations->previewPathFor(m_message, std::nullopt);
        path = co_await looking;
    } catch (const std::exception&) {
        path.reset();
    }
    // A stale lookup leaves without endResolving(), because m_resolving and the spinner now belong
    // to the newer message.
    if (generation != m_generation) {
        co_return;
    }
    m_resolvedPath = path;
    if (!path || path->empty()) {
        endResolving();
        co_return;
    }
    co_await loadPicture(generation);
}

// Scaled to cover the square at the screen's pixel ratio, from the cache or decoded off this thread.
OwnedTask<> PhoneReceivedThumbnail::loadPicture(std::uint64_t generation) {
    // In device pixels: a side of 40 would give 60 at a ratio of 1.5. The size is part of the key,
    // so pictures for different ratios are cached apart.
    const int side = static_cast<int>(kSide * devicePixelRatioF());
    const QSize box(side, side);
    const QString path = QString::fromStdString(*m_resolvedPath);
    const QString key = QStringLiteral("receivedThumbnail:%1:%2").arg(side).arg(path);
    std::shared_ptr<MessageImageSource> source =
        m_conversations ? ResolvedImageCaches::of(*m_conversations).source(key) : nullptr;
    if (!source) {
        source = MessageImageSource::fromFile(path);
    }
    std::optional<QImage> picture = source->decodedPicture(box, true);
    if (!picture) {
        // Named before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
        ScaledImageRequest request = source->decodeRequest(box, true);
        // Copied before the wait, since setMessage() replaces m_wanted.
        std::shared_ptr<const std::atomic_bool> wanted = m_wanted;
        picture = co_await decodeScaledImageInBackground(std::move(request), std::move(wanted));
        if (generation != m_generation) {
            co_return;
        }
        // A picture that could not be decoded is not cached; it stays null and the icon is painted
        // instead.
        if (!picture->isNull() && m_conversations) {
            source->keep(*picture, box, true);
            ResolvedImageCaches::of(*m_conversations).storeSource(key, source);
        }
    }
    m_picture = *picture;
    endResolving();
}

void PhoneReceivedThumbnail::endResolving() {
    m_resolving = false;
    m_spinner->hide();
    update();
}

void PhoneReceivedThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, kSide, kSide);
    QPainterPath clip;
    clip.addRoundedRect(square, kRadius, kRadius);
    if (!m_picture.isNull()) {
        painter.setClipPath(clip);
        const QSizeF size = m_picture.size();
        // The larger ratio makes the picture cover the square: 200 x 100 on a side of 40 takes
        // max(0.2, 0.4) = 0.4, becomes 80 x 40 and starts at x = -20, and the clip cuts off both
        // ends.
        const QSizeF shown = size * std::max(kSide / size.width(), kSide / size.height());
        painter.drawImage(QRectF((kSide - shown.width()) / 2, (kSide - shown.height()) / 2, shown.width(), shown.height()),
                          m_picture);
        return;
    }
    painter.fillPath(clip, phoneColor(AppColors::colorSet(m_brightness).capsule));
    if (m_resolving) {
        return; // the spinner turns over the tile
    }
    AssetIconStyle style;
    style.size = kIconSize;
    style.tile = true;
    paintAssetIcon(painter, QPointF((kSide - kIconSize) / 2, (kSide - kIconSize) / 2), fallbackIconName(m_message.kind),
                   style);
}

} // namespace vantrel

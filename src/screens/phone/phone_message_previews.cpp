/*
 * Draws the pictures and video thumbnails of messages in phone bubbles, leaving the loading and
 * the choice between placeholder, picture and error view to `ResolvedMessageImage`. The grid has
 * two layouts, one large picture or a strip of tiles, and holds the widgets of just one at a time.
 * Presenting a message first makes the children match the number of pictures, then gives each
 * child its source, so a repeated presentation reuses the widgets. The video preview has one
 * layout, built once in its constructor.
 */
#include "screens/phone/phone_message_previews.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>

#include "screens/desktop/conversation/desktop_message_glyph.h"
#include "screens/desktop/conversation/desktop_message_image_preview.h"
#include "theme/app_colors.h"
#include "widgets/phone_look.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {
namespace {

constexpr qreal kRadius = 8;
constexpr qreal kSingleMark = 36;

// Icons are white on the blue outgoing bubbles and accent blue on the incoming ones.
QColor markColor(bool outgoing) { return outgoing ? QColor(Qt::white) : phoneColor(AppColors::kAccent); }

// The mark colour made faint for use as a background: alpha 46 of 255 (about 18%) for white on
// outgoing bubbles, 26 (about 10%) for blue on incoming ones.
QColor tint(bool outgoing) {
    QColor fill = markColor(outgoing);
    fill.setAlpha(outgoing ? 46 : 26);
    return fill;
}

// A picture cut to cover its box with corners of 8: a photo icon while it loads, a warning triangle when
// it cannot be shown, both of `markSize`.
ResolvedMessageImageStyle pictureStyle(bool outgoing, QSize box, qreal markSize) {
    const QColor mark = markColor(outgoing);
    ResolvedMessageImageStyle style;
    style.cover = true;
    style.cornerRadius = kRadius;
    style.box = box;
    // The callbacks outlive this function inside the returned style, so they capture the colour
    // and size by value.
    style.placeholder = [mark, markSize](QWidget* into) {
        return new DesktopMessageGlyph(QStringLiteral("photo"), markSize, mark, into);
    };
    style.errorView = [mark, markSize](QWidget* into) {
        return new DesktopMessageGlyph(QStringLiteral("warning_amber"), markSize, mark, into);
    };
    return style;
}

} // namespace

// A tile keeps its size for life; when the count of tiles changes, the grid makes new tiles
// instead of resizing these.
PhoneImagePreviewTile::PhoneImagePreviewTile(ConversationsFacade& conversations, bool outgoing, QSize size,
                                             QWidget* parent)
    : QWidget(parent), m_outgoing(outgoing),
      m_image(new ResolvedMessageImage(conversations, pictureStyle(outgoing, size, kTileMark), this)),
      m_veil(nullptr) {
    setObjectName("phoneImagePreviewTile");
    setFixedSize(size);
    // There is no layout here, so the picture is placed by hand. The fixed size has to be set
    // first, because `rect()` is read right away.
    m_image->setGeometry(rect());
    m_veil = makeHiddenCountVeil(*this, int(kRadius));
}

void PhoneImagePreviewTile::present(const TransferMessage& message, const TransferAttachment& attachment,
                                    int hiddenCount) {
    m_image->setSource(message, attachment);
    m_hiddenCount = hiddenCount;
    showHiddenCount(*m_veil, hiddenCount);
}

// Qt paints a parent before its children, so the tint lies under the picture and shows wherever
// the picture leaves the tile uncovered.
void PhoneImagePreviewTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint(m_outgoing));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

PhoneImagePreviewGrid::PhoneImagePreviewGrid(ConversationsFacade& conversations, bool outgoing,
                                             QWidget* parent)
    : QWidget(parent), m_conversations(conversations), m_outgoing(outgoing) {
    setObjectName("phoneImagePreviewGrid");
}

// Deletes the children at once and resets both members, since `present` reads them to tell which
// layout is built. The widget's own size stays as it was; the caller sets the new one.
void PhoneImagePreviewGrid::clear() {
    delete m_single;
    m_single = nullptr;
    for (PhoneImagePreviewTile* tile : m_tiles) {
        delete tile;
    }
    m_tiles.clear();
}

void PhoneImagePreviewGrid::present(const TransferMessage& message) {
    const std::vector<TransferAttachment> pictures = message.fileAttachments();
    if (pictures.size() < 2) {
        // A single picture already in place means there are no tiles, so only its source needs to
        // change.
        if (m_single == nullptr) {
            clear();
            ResolvedMessageImageStyle style = pictureStyle(m_outgoing, kSingle, kSingleMark);
            m_single = new ResolvedMessageImage(m_conversations, std::move(style), this);
            m_single->setObjectName("singlePicture");
            m_single->setFixedSize(kSingle);
            // Qt keeps a child hidden when it is added to a parent that is already showing, so it
            // must be shown explicitly; the tiles below need the same.
            m_single->setVisible(true);
            setFixedSize(kSingle);
        }
        // The message's own picture, not an attachment's.
        m_single->setSource(message, std::nullopt);
        return;
    }
    const int shown = std::min<int>(kMaxTiles, static_cast<int>(pictures.size()));
    if (m_single != nullptr || static_cast<int>(m_tiles.size()) != shown) {
        clear();
        // The gaps come off before the division: two tiles get (276 - 6) / 2 = 135 pixels, three
        // get (276 - 12) / 3 = 88. Three tiles start at 0, 94 and 188 and end exactly at 276.
        const int width = (kStrip.width() - kGap * (shown - 1)) / shown;
        for (int index = 0; index < shown; ++index) {
            auto* tile = new PhoneImagePreviewTile(m_conversations, m_outgoing, QSize(width, kStrip.height()), this);
            tile->move(index * (width + kGap), 0);
            tile->show();
            m_tiles.push_back(tile);
        }
        setFixedSize(kStrip);
    }
    for (int index = 0; index < shown; ++index) {
        // Only the last tile gets a count: with 5 pictures the third tile receives 2, with exactly
        // 3 it receives 0.
        const int notShown = index == shown - 1 ? static_cast<int>(pictures.size()) - shown : 0;
        m_tiles[static_cast<std::size_t>(index)]->present(message, pictures[static_cast<std::size_t>(index)], notShown);
    }
}

PhoneVideoPreview::PhoneVideoPreview(ConversationsFacade& conversations, bool outgoing, QWidget* parent)
    : QWidget(parent) {
    setObjectName("phoneVideoPreview");
    setFixedSize(PhoneImagePreviewGrid::kSingle);
    const QColor mark = markColor(outgoing);
    const QColor fill = tint(outgoing);
    // The same tinted box while the thumbnail is looked up and when there is none.
    const auto noThumbnail = [mark, fill](QWidget* into) {
        auto* box = new DesktopMessageGlyph(QStringLiteral("play_arrow"), 22, mark, into);
        box->setBackground(fill, kRadius);
        return box;
    };
    ResolvedMessageImageStyle style;
    style.cover = true;
    style.cornerRadius = kRadius;
    style.box = PhoneImagePreviewGrid::kSingle;
    style.placeholder = noThumbnail;
    style.errorView = noThumbnail;
    m_image = new ResolvedMessageImage(conversations, std::move(style), this);
    m_image->setGeometry(rect());
    // Made after the thumbnail, because Qt stacks later siblings above earlier ones.
    auto* play = new DesktopMessageGlyph(QStringLiteral("play_arrow"), 12, Qt::white, this);
    play->setObjectName("playMark");
    play->setDisc(QColor(0, 0, 0, 107), 30);
    play->setGeometry(rect());
    // Taps reach the bubble under it.
    play->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PhoneVideoPreview::present(const TransferMessage& message) { m_image->setSource(message, std::nullopt); }

} // namespace vantrel

/*
 * Shows the history as one scrolling list of day headers, message rows and lines of preview tiles.
 * HistoryListModel flattens the day groups into lines that hold only positions in HistoryIndex;
 * HistoryItemDelegate looks the messages up there to measure, paint and hit-test a line;
 * HistoryListView turns presses and releases into taps, menu clicks and long presses. Because
 * lines hold positions, setGroups() has to follow a change of the index's messages before the list
 * is painted again. Painting and hit-testing work out the same rectangles separately, so a change
 * to one needs the same change in the other.
 */
#include "screens/media/history_list.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QHelpEvent>
#include <QToolTip>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStringList>
#include <QTextLayout>

#include "app/facades/conversations_facade.h"
#include "models/media_format_utils.h"
#include "screens/media/media_text.h"
#include "widgets/asset_icon.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {
namespace {

constexpr QRgb kFailedTint = 0xFFFFECEC;
constexpr QRgb kVideoBase = 0xFF1C1F26;
constexpr int kRowPadding = 16;
constexpr int kMoreSide = 32;
// The right column holds the time and, under it, the status. It widens for the longest status of the
// language (a refusal in German or Hindi) up to a third of the row, so the texts on the left keep most of
// it; a status wider than that breaks between its words onto more lines, and the column widens up to three
// sevenths of the row for the longest word ("Приостановлено"), so no word is broken.
constexpr int kStatusColumn = 96;
// The 11-pixel direction icon plus a gap of 4 before the status text.
constexpr int kStatusIconRoom = 15;
constexpr int kStatusColumnShare = 3;
constexpr int kWordColumnShare = 7;
constexpr int kWordColumnShares = 3;
// Measured from the row's top; the time's box ends at 14 + 18 = 32, which leaves 8 pixels between
// the two.
constexpr int kStatusTop = 40;
constexpr int kStatusBottomMargin = 6;

struct KindLook {
    const char* icon;
    QRgb tint;
};

KindLook kindLook(TransferKind kind) {
    switch (kind) {
    case TransferKind::text:
        return {"file.text", 0xFFEAF1FF};
    case TransferKind::image:
        return {"file.image", 0xFFECEBFF};
    case TransferKind::video:
        return {"file.video", 0xFFFFECEC};
    case TransferKind::audio:
        return {"file.audio", 0xFFEAF1FF};
    case TransferKind::file:
        return {"file.pdf", 0xFFFCEDE7};
    case TransferKind::clipboard:
        return {"file.text", 0xFFEAF1FF};
    case TransferKind::folderZip:
        break;
    }
    return {"file.zip", 0xFFE4E7EF};
}

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Leaves its font and pen set on the painter. paintRow() passes painter.font() on as the next
// base, which works because pixelFont() sets size and weight anew each time.
void drawElided(QPainter& painter, const QRect& box, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, int(alignment), QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}


// Shared by measuring, line breaking and drawing: with a different font in one of them, the status
// would break elsewhere than the row height allows for.
QFont statusFont(const QFont& base) {
    return pixelFont(base, 11, QFont::DemiBold);
}

// Lays `layout`'s text out right-aligned in lines no wider than `width`, broken between words (inside a
// word only when the word alone is wider); returns the lines' height.
qreal layOutStatus(QTextLayout& layout, qreal width) {
    QTextOption option(Qt::AlignRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line's height is known only once its width is set and its text chosen, so the width
        // comes first and the height is added last, as the next line's top.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// The given alpha replaces the one in `rgb`: 0xFF000000 with 0.5 is half-transparent black.
QColor withAlpha(QRgb rgb, qreal alpha) {
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

// Rebuilds all lines inside a model reset, so the view drops its old indexes and layout. The grid
// flag changes within the same reset, since isGrid() must agree with the lines the view then
// reads.
void HistoryListModel::setGroups(const std::vector<HistoryGroup>& groups, bool grid) {
    beginResetModel();
    m_grid = grid;
    m_lines.clear();
    for (const HistoryGroup& group : groups) {
        m_lines.push_back({HistoryLine::Type::header, group.day, {}});
        if (!grid) {
            for (std::size_t message : group.messages) {
                HistoryLine line{HistoryLine::Type::row, group.day, {}};
                line.messages = {message, HistoryLine::kNoMessage, HistoryLine::kNoMessage};
                m_lines.push_back(line);
            }
            continue;
        }
        // Steps through the group one line of tiles at a time. With three columns, seven messages
        // start lines at 0, 3 and 6, and the last line keeps kNoMessage in two slots, which
        // painting and hit-testing skip.
        for (std::size_t first = 0; first < group.messages.size(); first += HistoryItemDelegate::kColumns) {
            HistoryLine line{HistoryLine::Type::tiles, group.day, {}};
            line.messages = {HistoryLine::kNoMessage, HistoryLine::kNoMessage, HistoryLine::kNoMessage};
            for (std::size_t column = 0; column < 3 && first + column < group.messages.size(); ++column) {
                line.messages[column] = group.messages[first + column];
            }
            m_lines.push_back(line);
        }
    }
    endResetModel();
}

// A flat list: Qt expects no rows below a valid parent.
int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

void HistoryListModel::setAccessibleTexts(std::function<QString(const HistoryLine&)> describe) {
    m_describe = std::move(describe);
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    // The delegate paints each line from line(); only assistive technology reads a text of it.
    if (role != Qt::AccessibleTextRole || !m_describe || !index.isValid()) {
        return {};
    }
    return m_describe(line(index.row()));
}

// Both references are kept, so the index must outlive the delegate; the view does so as its
// parent.
HistoryItemDelegate::HistoryItemDelegate(const HistoryIndex& index, QListView& view)
    : QStyledItemDelegate(&view), m_index(index), m_view(view) {}

void HistoryItemDelegate::setLook(const AppLocalizations& texts, const AppColorSet& colors,
                                  ConversationsFacade* conversations) {
    m_texts = texts;
    m_colors = colors;
    m_conversations = conversations;
    // Status texts of another language have other widths. Forgetting the font makes the next
    // measureStatuses() run in full, which also drops the cached row heights.
    m_measuredFont.reset();
}

void HistoryItemDelegate::measureStatuses() const {
    // The view's font may change after the look is set (a style sheet polishes it): measured as it is now.
    if (m_measuredFont == m_view.font()) {
        return;
    }
    m_measuredFont = m_view.font();
    // Rounded up: a room a fraction of a pixel short of a word breaks it.
    const QFontMetricsF metrics(statusFont(m_view.font()));
    // Example: a text 61.2 pixels wide counts as 62 + 1 = 63.
    const auto width = [&metrics](const QString& text) { return int(std::ceil(metrics.horizontalAdvance(text))) + 1; };
    m_widestStatus = 0;
    m_widestStatusWord = 0;
    // Walks the statuses by number, so the enumerators must run without gaps from 0 and `queued`
    // must stay the last; one placed after it would not be measured. Both directions are tried
    // because some statuses read differently for each.
    for (int status = 0; status <= int(TransferStatus::queued); ++status) {
        for (const bool outgoing : {false, true}) {
            const QString text = qText(m_texts, historyStatusKey(TransferStatus(status), outgoing));
            m_widestStatus = std::max(m_widestStatus, width(text));
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                m_widestStatusWord = std::max(m_widestStatusWord, width(word));
            }
        }
    }
    m_statusHeights.clear();
    // No row has this width, so the next rowHeight() starts its cache afresh.
    m_statusHeightsWidth = -1;
}

// Beside the text go 15 + 16 + 4 = 35 pixels. In a row of 600, a widest status of 120 gives a
// column of 155. A widest status of 220 would need 255 and is held to a third, 200; if its longest
// word takes 190, the second limit, 600 * 3 / 7 = 257, lets the column grow to 190 + 35 = 225,
// just enough for that word.
int HistoryItemDelegate::statusColumn(int rowWidth) const {
    measureStatuses();
    const int besideText = kStatusIconRoom + kRowPadding + 4;
    // The upper bound is raised to kStatusColumn for narrow rows: a third of 240 is 80, below the
    // lower bound of 96, and std::clamp must not get a low above its high.
    const int whole = std::clamp(m_widestStatus + besideText, kStatusColumn,
                                 std::max(kStatusColumn, rowWidth / kStatusColumnShare));
    return std::max(whole, std::min(m_widestStatusWord + besideText, rowWidth * kWordColumnShares / kWordColumnShare));
}

// Takes off the same parts that statusColumn() added as `besideText`; the two sums must stay equal
// or the longest word no longer fits.
int HistoryItemDelegate::statusTextRoom(int rowWidth) const {
    return statusColumn(rowWidth) - kRowPadding - 4 - kStatusIconRoom;
}

// Uses the font and width of the painted status, so the lines come out as the row shows them.
// Trimming removes the blank a break leaves at a line's end.
QStringList HistoryItemDelegate::statusLines(const QString& status, int rowWidth) const {
    QTextLayout layout(status, statusFont(m_view.font()));
    layOutStatus(layout, statusTextRoom(rowWidth));
    QStringList lines;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        lines << status.mid(line.textStart(), line.textLength()).trimmed();
    }
    return lines;
}

QRect HistoryItemDelegate::statusRect(const QRect& row, const QString& status) const {
    QTextLayout layout(status, statusFont(m_view.font()));
    const int room = statusTextRoom(row.width());
    const int height = int(std::ceil(layOutStatus(layout, room)));
    // QRect::right() is the last pixel inside, hence the + 1. For a row from 0 to 599 and a room
    // of 61, the block covers 523 to 583 and leaves 16 pixels of padding.
    return {row.right() - kRowPadding - room + 1, row.top() + kStatusTop, room, height};
}

// Heights are cached per status text, since nothing else in a message changes them, so a long
// history lays out each text once per width. measureStatuses() has to come before the lookup: it
// empties the cache when the font has changed.
int HistoryItemDelegate::rowHeight(const TransferMessage& message, int rowWidth) const {
    const TextKey status = historyStatusKey(message.status, message.direction == TransferDirection::outgoing);
    measureStatuses();
    if (rowWidth != m_statusHeightsWidth) {
        m_statusHeights.clear();
        m_statusHeightsWidth = rowWidth;
    }
    auto known = m_statusHeights.find(int(status));
    if (known == m_statusHeights.end()) {
        const QRect block = statusRect(QRect(0, 0, rowWidth, kRowHeight), qText(m_texts, status));
        // Three status lines of 14 pixels, say, need 40 + 42 + 6 = 88; the row grows to that only
        // when it is more than kRowHeight.
        known = m_statusHeights.insert(int(status), std::max(kRowHeight, block.bottom() + 1 + kStatusBottomMargin));
    }
    return *known;
}

QString HistoryItemDelegate::accessibleText(const HistoryLine& line) const {
    switch (line.type) {
    case HistoryLine::Type::header:
        return qText(m_texts, historyDayTitle(line.day));
    case HistoryLine::Type::row:
        break;
    case HistoryLine::Type::tiles: {
        // Each tile is told as its name, a comma, a blank and its status, the way a button is named.
        QStringList tiles;
        for (const std::size_t position : line.messages) {
            if (position != HistoryLine::kNoMessage) {
                tiles << tileLabel(m_index.messages()[position]);
            }
        }
        return tiles.join(QStringLiteral("; "));
    }
    }
    // Only rows get here, and setGroups() fills the first slot of each.
    const TransferMessage& message = m_index.messages()[line.messages[0]];
    return QString::fromStdString(historyTitle(m_texts, message)) + QStringLiteral(", ") +
           qText(m_texts, historyStatusKey(message.status, message.direction == TransferDirection::outgoing));
}

QString HistoryItemDelegate::tileLabel(const TransferMessage& message) const {
    // A picture group is named as its row is, in the chosen language, whatever its stored name.
    const bool group = message.kind == TransferKind::image && message.fileAttachments().size() >= 2;
    // Without a name or a group the tile is called by its kind, since an empty name would leave
    // only the status to read out.
    const QString name = group || (message.fileName && !message.fileName->empty())
                             ? QString::fromStdString(historyTitle(m_texts, message))
                             : qText(m_texts, message.kind == TransferKind::video ? TextKey::videos : TextKey::images);
    return name + QStringLiteral(", ") +
           qText(m_texts, historyStatusKey(message.status, message.direction == TransferDirection::outgoing));
}

bool HistoryItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // The cast relies on the view using a HistoryListModel directly; a proxy model in between
    // would break it, here as in sizeHint() and paint().
    const auto* model = static_cast<const HistoryListModel*>(index.model());
    const HistoryHit hit = hitAt(model->line(index.row()), option.rect, event->pos());
    if (hit.part == HistoryHit::Part::more) {
        // The button's rectangle goes along so Qt hides the tip once the pointer leaves it.
        QToolTip::showText(event->globalPos(), qText(m_texts, TextKey::more), view->viewport(), hit.anchor);
    } else {
        QToolTip::hideText();
    }
    return true;
}

QSize HistoryItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const HistoryListModel*>(index.model());
    const HistoryLine& line = model->line(index.row());
    // The viewport's width, not the option's rectangle, because the heights of rows and tiles
    // follow from it and the layout is only being made.
    const int width = m_view.viewport()->width();
    switch (line.type) {
    case HistoryLine::Type::header:
        return {width, kHeaderHeight};
    case HistoryLine::Type::row:
        return {width, rowHeight(m_index.messages()[line.messages[0]], width)};
    case HistoryLine::Type::tiles:
        break;
    }
    return {width, (width - (kColumns - 1) * kTileGap) / kColumns + kTileGap};
}

// The division rounds down, so a few pixels can stay free at the right edge; the line's gap stays
// free below the tile.
QRect HistoryItemDelegate::tileRect(const QRect& line, int column) const {
    const int side = (line.width() - (kColumns - 1) * kTileGap) / kColumns;
    return {line.left() + column * (side + kTileGap), line.top(), side, side};
}

void HistoryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const HistoryListModel*>(index.model());
    const HistoryLine& line = model->line(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (line.type) {
    case HistoryLine::Type::header:
        drawElided(*painter, option.rect.adjusted(4, 8, 0, 0), qText(m_texts, historyDayTitle(line.day)),
                   pixelFont(option.font, 12, QFont::DemiBold), QColor::fromRgba(m_colors.secondaryText));
        break;
    case HistoryLine::Type::row:
        paintRow(*painter, option.rect, m_index.messages()[line.messages[0]]);
        break;
    case HistoryLine::Type::tiles:
        for (int column = 0; column < kColumns; ++column) {
            if (line.messages[std::size_t(column)] != HistoryLine::kNoMessage) {
                paintTile(*painter, tileRect(option.rect, column), m_index.messages()[line.messages[std::size_t(column)]]);
            }
        }
        break;
    }
    painter->restore();
}

void HistoryItemDelegate::paintRow(QPainter& painter, const QRect& rect, const TransferMessage& message) const {
    const bool failed = isFailedHistoryMessage(message);
    const bool outgoing = message.direction == TransferDirection::outgoing;
    painter.fillRect(rect, QColor::fromRgba(m_colors.surface));
    painter.fillRect(QRect(rect.left() + kRowPadding + 48, rect.bottom(), rect.width(), 1),
                     QColor::fromRgba(m_colors.hairline));

    // The kind box: a preview for pictures and videos when there is one, else the kind icon on its tint.
    const KindLook look = kindLook(message.kind);
    // Centred by the actual height, since a row with a long status is taller than kRowHeight.
    const QRect box(rect.left() + kRowPadding, rect.top() + (rect.height() - 36) / 2, 36, 36);
    QPainterPath boxShape;
    boxShape.addRoundedRect(box, 7, 7);
    painter.fillPath(boxShape, QColor::fromRgba(failed ? kFailedTint : look.tint));
    // Asked for in device pixels: at a ratio of 2 the 36-pixel box wants a picture of 72 by 72, or
    // it would look blurred.
    const QImage preview = message.kind == TransferKind::image || message.kind == TransferKind::video
                               ? previewFor(message, box.size() * m_view.devicePixelRatioF())
                               : QImage();
    if (!preview.isNull()) {
        painter.save();
        painter.setClipPath(boxShape);
        painter.drawImage(box, preview, QRect(QPoint(), preview.size()));
        painter.restore();
    } else {
        paintAssetIcon(painter, QPointF(box.center()) - QPointF(10, 10), look.icon, AssetIconStyle{.size = 20});
    }

    const int textLeft = box.right() + 14;
    const int column = statusColumn(rect.width());
    // The button stands left of the status column, and the texts end 8 pixels before it. In a row
    // of 600 with a column of 155 it begins at 599 - 155 - 32 = 412, so the texts run from 65 to
    // 404. hitAt() repeats this rectangle.
    const QRect more(rect.right() - column - kMoreSide, rect.top() + (rect.height() - kMoreSide) / 2, kMoreSide,
                     kMoreSide);
    const int textRight = more.left() - 8;
    const QColor secondary = QColor::fromRgba(m_colors.secondaryText);
    drawElided(painter, QRect(textLeft, rect.top() + 10, textRight - textLeft, 20),
               QString::fromStdString(historyTitle(m_texts, message)), pixelFont(painter.font(), 15, QFont::DemiBold),
               failed ? QColor::fromRgba(AppColors::kAlertRed) : QColor::fromRgba(m_colors.text));
    drawElided(painter, QRect(textLeft, rect.top() + 32, textRight - textLeft, 16),
               QString::fromStdString(historyPeerLine(m_texts, message)), pixelFont(painter.font(), 12), secondary);
    // Asked for incoming messages only; historyDetailLine() does not read it for outgoing ones.
    const std::string saved = m_conversations && message.direction == TransferDirection::incoming
                                  ? m_conversations->savedLocationLabelFor(message)
                                  : std::string();
    drawElided(painter, QRect(textLeft, rect.top() + 50, textRight - textLeft, 16),
               QString::fromStdString(historyDetailLine(m_texts, message, saved)), pixelFont(painter.font(), 12),
               secondary);
    paintMaterialGlyph(painter, more, QStringLiteral("more_horiz"), 22, QColor::fromRgba(AppColors::kAccent));

    const QRect clock(rect.right() - column + 4, rect.top() + 14, column - kRowPadding - 4, 18);
    drawElided(painter, clock, historyClockText(message.timestamp), pixelFont(painter.font(), 12), secondary,
               Qt::AlignRight | Qt::AlignVCenter);
    const QColor statusColor = failed     ? QColor::fromRgba(AppColors::kAlertRed)
                               : outgoing ? secondary
                                          : QColor::fromRgba(AppColors::kAccent);
    // The status whole, on as many lines as it needs under the time; the direction icon before its first line.
    const QString statusText = qText(m_texts, historyStatusKey(message.status, outgoing));
    const QRect statusBlock = statusRect(rect, statusText);
    // statusRect() returns only the place, so the text is laid out once more to be drawn. The same
    // font and width give the same lines, and so the height the row was given.
    QTextLayout statusLayout(statusText, statusFont(m_view.font()));
    layOutStatus(statusLayout, statusBlock.width());
    painter.setPen(statusColor);
    statusLayout.draw(&painter, statusBlock.topLeft());
    if (!failed && statusLayout.lineCount() > 0) {
        // The lines are right-aligned, so the words may start well inside the block; the natural
        // rectangle puts the icon beside them. 5.5 is half the icon's height.
        const QRectF first = statusLayout.lineAt(0).naturalTextRect().translated(statusBlock.topLeft());
        paintAssetIcon(painter, QPointF(first.left() - kStatusIconRoom, first.center().y() - 5.5),
                       outgoing ? "transfer.upload" : "transfer.download", AssetIconStyle{.size = 11});
    }
}

void HistoryItemDelegate::paintTile(QPainter& painter, const QRect& rect, const TransferMessage& message) const {
    const bool failed = isFailedHistoryMessage(message);
    const bool video = message.kind == TransferKind::video;
    QPainterPath shape;
    shape.addRoundedRect(rect, 8, 8);
    painter.save();
    // The clip stays on for everything below, so the preview, the shaded strip and the marks are
    // all cut to the rounded corners.
    painter.setClipPath(shape);
    const KindLook look = kindLook(message.kind);
    // A failed video keeps the dark base; its failure shows in the mark at the bottom.
    painter.fillRect(rect, QColor::fromRgba(video ? kVideoBase : (failed ? kFailedTint : look.tint)));
    if (message.kind == TransferKind::image || video) {
        const QImage preview = previewFor(message, rect.size() * m_view.devicePixelRatioF());
        if (!preview.isNull()) {
            // Cover the square: the middle of the picture, cut to the tile's shape.
            const QSize shown = preview.size().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
            // Example: a picture of 400 by 200 in a 100-pixel tile is scaled to 200 by 100 and
            // centred, and the clip cuts 50 pixels from either side.
            QRect target(QPoint(), shown);
            target.moveCenter(rect.center());
            painter.drawImage(target, preview);
        } else if (video) {
            paintMaterialGlyph(painter, rect, QStringLiteral("play_arrow"), 26, withAlpha(0xFFFFFFFF, 0.88));
        } else {
            paintMaterialGlyph(painter, rect, QStringLiteral("photo"), 26, QColor::fromRgba(AppColors::kAccent));
        }
    } else {
        // The grid chips go by the effective kind while this goes by the stored one, so a message
        // of kind file can end up here as a tile.
        paintMaterialGlyph(painter, rect, QStringLiteral("play_arrow"), 28, withAlpha(0xFFFFFFFF, 0.88));
    }
    if (video) {
        QRectF circle(0, 0, 34, 34);
        circle.moveCenter(QRectF(rect).center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(0xFF000000, 0.45));
        painter.drawEllipse(circle);
        paintMaterialGlyph(painter, circle, QStringLiteral("play_arrow"), 16, Qt::white);
    }
    // The shade darkens towards the bottom so the white time stays readable on a bright picture.
    const QRect strip(rect.left(), rect.bottom() - 26, rect.width(), 27);
    QLinearGradient shade(strip.topLeft(), strip.bottomLeft());
    shade.setColorAt(0, withAlpha(0xFF000000, 0));
    shade.setColorAt(1, withAlpha(0xFF000000, 0.55));
    painter.fillRect(strip, shade);
    drawElided(painter, strip.adjusted(8, 4, -24, 0), historyClockText(message.timestamp),
               pixelFont(painter.font(), 11, QFont::DemiBold), Qt::white);
    // The direction mark: a red exclamation circle when failed, else an arrow in a white ring.
    const QRectF mark(strip.right() - 20.5, strip.top() + 8.5, 13, 13);
    if (failed) {
        paintMaterialGlyph(painter, mark.toAlignedRect(), QStringLiteral("error"), 14,
                           QColor::fromRgba(AppColors::kAlertRed));
    } else {
        const QColor white = withAlpha(0xFFFFFFFF, 0.92);
        painter.setPen(QPen(white, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(mark);
        paintMaterialGlyph(painter, mark.toAlignedRect(),
                           message.direction == TransferDirection::outgoing ? QStringLiteral("arrow_upward")
                                                                            : QStringLiteral("arrow_downward"),
                           9, white);
    }
    // The touch area hitAt() tests; the visible disc is 2 pixels smaller on each side.
    const QRect more(rect.right() - 30, rect.top() + 2, 28, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(0xFF000000, 0.5));
    painter.drawEllipse(more.adjusted(2, 2, -2, -2));
    paintMaterialGlyph(painter, more, QStringLiteral("more_horiz"), 18, Qt::white);
    painter.restore();
}

// Called from painting, so it returns what is there now and an empty image otherwise. The shared
// cache is asked first, then the local file of a picture, and last a lookup that ends later,
// stores its source under the same key and asks for a repaint, which then finds it in the cache.
QImage HistoryItemDelegate::previewFor(const TransferMessage& message, QSize box) const {
    // The pictures share the caches of the conversations, which the message bubbles fill too.
    // Part of a file is no picture: nothing is read from it, or kept.
    if (m_conversations == nullptr || ResolvedMessageImage::fileIncomplete(message)) {
        return {};
    }
    ResolvedImageCaches& caches = ResolvedImageCaches::of(*m_conversations);
    const QString key = ResolvedMessageImage::sourceKeyFor(message, std::nullopt);
    std::shared_ptr<MessageImageSource> source = caches.source(key);
    // Pictures only: a video's file is not an image to decode, so videos go on to the preview
    // lookup.
    if (!source && message.kind == TransferKind::image && message.localPath &&
        QFileInfo(QString::fromStdString(*message.localPath)).isFile()) {
        source = MessageImageSource::fromFile(QString::fromStdString(*message.localPath));
        caches.storeSource(key, source);
    }
    if (source) {
        return source->picture(box, true);
    }
    // Keys are not taken out again here, so a lookup that found nothing is not started anew at
    // each repaint.
    if (m_lookups.contains(key)) {
        return {};
    }
    // One lookup per picture; what it finds is painted at the next repaint of the line.
    m_lookups.insert(key);
    // The lookup may end after the caches or the view are gone. The callback therefore holds
    // guarded pointers, which turn null by then, and does not capture the delegate.
    QPointer<ResolvedImageCaches> stored(&caches);
    QPointer<QWidget> viewport(m_view.viewport());
    m_tasks.start(m_conversations->previewPathFor(message, std::nullopt), [stored, viewport, key](std::optional<std::string> path) {
        if (!path || !stored || !viewport) {
            return;
        }
        stored->storeSource(key, MessageImageSource::fromFile(QString::fromStdString(*path)));
        viewport->update();
    });
    return {};
}

HistoryHit HistoryItemDelegate::hitAt(const HistoryLine& line, const QRect& rect, QPoint point) const {
    switch (line.type) {
    case HistoryLine::Type::header:
        return {};
    case HistoryLine::Type::row: {
        const QRect more(rect.right() - statusColumn(rect.width()) - kMoreSide,
                         rect.top() + (rect.height() - kMoreSide) / 2, kMoreSide, kMoreSide);
        // The button answers 4 pixels beyond its edges, 40 by 40 in all, but the anchor handed out
        // is the plain rectangle.
        if (more.adjusted(-4, -4, 4, 4).contains(point)) {
            return {HistoryHit::Part::more, line.messages[0], more};
        }
        return {HistoryHit::Part::body, line.messages[0], rect};
    }
    case HistoryLine::Type::tiles:
        break;
    }
    for (int column = 0; column < kColumns; ++column) {
        const QRect tile = tileRect(rect, column);
        const std::size_t message = line.messages[std::size_t(column)];
        // Empty slots and the gaps between tiles match nothing and end in the empty hit below.
        if (!tile.contains(point) || message == HistoryLine::kNoMessage) {
            continue;
        }
        const QRect more(tile.right() - 30, tile.top() + 2, 28, 28);
        if (more.contains(point)) {
            return {HistoryHit::Part::more, message, more};
        }
        return {HistoryHit::Part::body, message, tile};
    }
    return {};
}

// The model and the delegate are children of the view, so the callback capturing `this` does not
// outlive it. The index is only referenced and has to live longer than the view.
HistoryListView::HistoryListView(const HistoryIndex& index, QWidget* parent)
    : QListView(parent), m_index(index), m_model(new HistoryListModel(this)),
      m_delegate(new HistoryItemDelegate(index, *this)) {
    setObjectName("historyList");
    m_model->setAccessibleTexts([this](const HistoryLine& line) { return m_delegate->accessibleText(line); });
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Lines differ in height, and scrolling by whole items would jump by a full line of tiles.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(false);
    // Lines are laid out in batches, so a long history shows its first screen at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item:hover { background: transparent; }"));
    connect(&m_longPress, &LongPressDetector::longPressed, this, &HistoryListView::reportLongPress);
}

// Looks the message up by contact and id, not by position: the history may have been set again
// while the button was held, and positions shift then. If the message is gone, nothing is
// reported. The loop ends with the signal, as a slot may replace the messages it walks.
void HistoryListView::reportLongPress() {
    if (!m_pressedMessage) {
        return;
    }
    const auto& [contactId, messageId] = *m_pressedMessage;
    for (const TransferMessage& message : m_index.messages()) {
        if (message.contactId == contactId && message.id == messageId) {
            Q_EMIT longPressed(message);
            return;
        }
    }
}

HistoryHit HistoryListView::hitAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        return {};
    }
    return m_delegate->hitAt(m_model->line(index.row()), visualRect(index), point);
}

void HistoryListView::mousePressEvent(QMouseEvent* event) {
    m_pressed = hitAt(event->position().toPoint());
    m_pressedMessage.reset();
    if (m_pressed.message != HistoryLine::kNoMessage) {
        const TransferMessage& pressed = m_index.messages().at(m_pressed.message);
        m_pressedMessage.emplace(pressed.contactId, pressed.id);
    }
    // Only the tiles answer a held press.
    m_longPress.press(event->button() == Qt::LeftButton && m_model->isGrid() &&
                      m_pressed.part == HistoryHit::Part::body);
    QListView::mousePressEvent(event);
}

void HistoryListView::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasLongPress = m_longPress.release();
    QListView::mouseReleaseEvent(event);
    const HistoryHit hit = hitAt(event->position().toPoint());
    // A click counts only when press and release meet the same part of the same message: pressing
    // a tile's body and letting go on its button does nothing, nor does the release that ends a
    // long press.
    if (wasLongPress || event->button() != Qt::LeftButton || hit.part == HistoryHit::Part::none ||
        hit.message != m_pressed.message || hit.part != m_pressed.part) {
        return;
    }
    if (hit.part == HistoryHit::Part::more) {
        Q_EMIT moreClicked(hit.message, hit.anchor);
    } else if (hit.part == HistoryHit::Part::body) {
        Q_EMIT tapped(hit.message);
    }
}

void HistoryListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Tile rows are as high as a third of the width, and a row as high as its status's lines at the
    // width: their heights change with it.
    if (m_model->isGrid() || event->size().width() != event->oldSize().width()) {
        scheduleDelayedItemsLayout();
    }
}

} // namespace vantrel

/*
 * Shows the drive items of a folder as a list and turns taps, held presses and right clicks into
 * signals. The model owns the items and answers roles, the delegate paints each row from those
 * roles and the list's palette, and the view looks items up in the same model. Painting is what
 * starts thumbnail loading: asking for the decoration role requests a missing picture, and its
 * arrival marks the matching rows as changed so that they are painted again. Delegate and view
 * cast the model to CloudItemModel without a check, so the view needs one set before rows are
 * clicked or looked up.
 */
#include "screens/cloud/cloud_item_list.h"

#include <algorithm>
#include <utility>

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/facades/cloud_browser_model.h"
#include "screens/cloud/cloud_format.h"
#include "screens/cloud/cloud_look.h"
#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/kinetic_scrolling.h"

namespace vantrel {
namespace {

// A thumbnail of 40 in a row of 72 leaves 16 pixels above and below it. The decoded pixmaps are
// scaled to this side too, so a change affects both the painting and what the cache keeps.
constexpr int kThumbSide = 40;
constexpr int kSubtitleGap = 3;
constexpr qreal kThumbRadius = 8;

} // namespace

CloudItemModel::CloudItemModel(CloudBrowserModel& browser, QObject* parent)
    : QAbstractListModel(parent), m_browser(browser), m_texts(browser.texts()) {
    connect(&browser, &CloudBrowserModel::thumbnailArrived, this, &CloudItemModel::thumbnailArrived);
}

// The move replaces the whole vector, so pointers and references into the old items end here. The
// reset signals around it make the view drop its old indexes.
void CloudItemModel::setItems(std::vector<CloudDriveItem> items) {
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

// Keeps the caller's pointer, not a copy: the set must live as long as the model uses it, and null
// means that nothing is selected. No change is signalled here, so rows already on screen need
// selectionChanged() or another update to be drawn anew.
void CloudItemModel::setSelection(const std::set<std::string>* selection, bool showsCheckboxes) {
    m_selection = selection;
    m_showsCheckboxes = showsCheckboxes;
}

void CloudItemModel::setEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    // With no items, rowCount() - 1 would be -1 and give an invalid index, so an empty list
    // signals nothing.
    if (!m_items.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

// To be called after the set given to setSelection() has changed, since the model has no way to
// notice that by itself.
void CloudItemModel::selectionChanged() {
    if (!m_items.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {selectedRole});
    }
}

// The key leaves m_fetching first, so a later draw may ask again if the cache has lost the entry.
// The scan does not stop at a match: every row with this key is redrawn. If the folder was left
// meanwhile, no row matches and nothing is signalled.
void CloudItemModel::thumbnailArrived(const std::string& key) {
    m_fetching.erase(key);
    for (int row = 0; row < rowCount(); ++row) {
        if (m_browser.thumbnailKey(m_items[static_cast<std::size_t>(row)]) == key) {
            Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
        }
    }
}

int CloudItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

// The cache lookup has three outcomes: no entry (null pointer) starts a fetch, an entry without
// bytes means the answer held no picture, and an entry with bytes is decoded. A null pixmap comes
// back wherever there is nothing to show yet or at all, and paint() then draws the kind glyph.
QPixmap CloudItemModel::thumbnailFor(const CloudDriveItem& item) const {
    if (!CloudBrowserModel::wantsThumbnail(item)) {
        return {};
    }
    const std::string key = m_browser.thumbnailKey(item);
    const std::optional<QByteArray>* cached = m_browser.cachedThumbnail(key);
    if (cached == nullptr) {
        // Asked once while its fetch runs; once answered, the run's cache holds the answer until it is
        // emptied, and a row drawn after that asks again.
        if (m_fetching.insert(key).second) {
            // The key is in m_fetching before the request goes out, so an answer given during this
            // very call would still find it there and remove it.
            m_browser.requestThumbnail(item, key);
        }
        return {};
    }
    if (!cached->has_value()) {
        return {};
    }
    const QString decodedKey = QString::fromStdString(key);
    // The lookup also counts as a use, which keeps rows on screen from being the next to go. The
    // pixmap is copied out because the cache owns the object and may delete it at a later insert.
    // Each insert has the default cost of 1, so the bound counts pictures, not bytes.
    if (const QPixmap* decoded = m_decoded.object(decodedKey)) {
        return *decoded;
    }
    QPixmap pixmap;
    if (pixmap.loadFromData(**cached)) {
        // The shorter side becomes 40 and the longer one runs over: a picture of 400 x 300 becomes
        // 53 x 40. The overhang is cut when the row is painted.
        pixmap = pixmap.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    // Undecodable bytes are remembered as a null pixmap: the glyph is drawn.
    m_decoded.insert(decodedKey, new QPixmap(pixmap));
    return pixmap;
}

// Reading the decoration role is not free of effects: through thumbnailFor() it may start a fetch
// or decode a picture, so it should be read for rows that are really shown.
QVariant CloudItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const CloudDriveItem& item = m_items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(item.name);
    case subtitleRole:
        return cloudItemSubtitle(m_texts, item);
    case glyphRole:
        return cloudKindGlyph(item.kind());
    case glyphColorRole:
        // Uses the model's own brightness, which is set apart from the view's. Setting it signals
        // no change.
        return cloudKindColor(item.kind(), m_brightness);
    case isFolderRole:
        return item.isFolder;
    case selectedRole:
        return m_selection != nullptr && m_selection->contains(item.id);
    case Qt::DecorationRole:
        return thumbnailFor(item);
    default:
        return {};
    }
}

// Works from left to right: hover background, picture or glyph, name and subtitle, end glyph, then
// the divider. The painter is shared with the other rows, so save() and restore() keep this row's
// pen, font and hints from leaking into them.
void CloudItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect;
    const QPalette& palette = option.palette;
    // Valid only while the index comes straight from a CloudItemModel; a proxy model in between
    // would make this cast wrong.
    const auto* model = static_cast<const CloudItemModel*>(index.model());
    const bool enabled = model->isEnabled();
    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(box, palette.color(QPalette::AlternateBase));
    }
    const QRect thumb(box.left() + 16, box.top() + (box.height() - kThumbSide) / 2, kThumbSide, kThumbSide);
    const QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!pixmap.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(thumb, kThumbRadius, kThumbRadius);
        painter->setClipPath(clip);
        // Takes the middle 40 x 40 of the scaled picture: at 53 x 40 the cut starts at x = (53 -
        // 40) / 2 = 6 and y = 0.
        painter->drawPixmap(thumb, pixmap, QRect((pixmap.width() - kThumbSide) / 2, (pixmap.height() - kThumbSide) / 2,
                                                 kThumbSide, kThumbSide));
        // Without this the texts and the end glyph would be clipped to the rounded thumbnail and
        // vanish.
        painter->setClipping(false);
    } else {
        paintMaterialGlyph(*painter, thumb, index.data(CloudItemModel::glyphRole).toString(), kThumbSide * 0.72,
                           index.data(CloudItemModel::glyphColorRole).value<QColor>());
    }
    const bool isFolder = index.data(CloudItemModel::isFolderRole).toBool();
    // QRect::right() is the last pixel inside, so a row from 0 to 359 has its thumbnail at 16 to
    // 55, its texts from 69 and their end at 311, which leaves 242 pixels for the name.
    const int textLeft = thumb.right() + 14;
    const int textRight = box.right() - kTrailingWidth;
    const QString subtitle = index.data(CloudItemModel::subtitleRole).toString();
    QFont titleFont = option.font;
    titleFont.setPixelSize(15);
    painter->setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    QColor text = palette.color(QPalette::Text);
    if (!enabled) {
        text.setAlphaF(0.5);
    }
    painter->setPen(text);
    // The name on at most two lines, cut with an ellipsis at its end; the texts centred in the row.
    const QStringList titleLines =
        titleLinesFor(index.data(Qt::DisplayRole).toString(), titleFont, textRight - textLeft);
    QFont small = option.font;
    small.setPixelSize(12);
    const QFontMetrics smallMetrics(small);
    const int titleHeight = static_cast<int>(titleLines.size()) * titleMetrics.lineSpacing();
    const int textsHeight = titleHeight + (subtitle.isEmpty() ? 0 : kSubtitleGap + smallMetrics.lineSpacing());
    // Name and subtitle are centred as one block. With line spacings of 18 and 14, two name lines
    // and a subtitle take 36 + 3 + 14 = 53 pixels, so the block starts (72 - 53) / 2 = 9 below the
    // row's top.
    int top = box.top() + (box.height() - textsHeight) / 2;
    for (const QString& line : titleLines) {
        painter->drawText(QRect(textLeft, top, textRight - textLeft, titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        top += titleMetrics.lineSpacing();
    }
    if (!subtitle.isEmpty()) {
        painter->setFont(small);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(textLeft, top + kSubtitleGap, textRight - textLeft, smallMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(subtitle, Qt::ElideRight, textRight - textLeft));
    }
    // The end area has the width that onTrailing() tests, so the drawn glyph and the place that
    // reacts to it move together when the constant changes.
    const QRect trailing(box.right() - kTrailingWidth, box.top(), kTrailingWidth, box.height());
    const QColor muted = palette.color(QPalette::PlaceholderText);
    // Folders are tested first, so they keep their chevron in the pick mode and get no check box.
    if (isFolder) {
        paintMaterialGlyph(*painter, trailing, QStringLiteral("chevron_right"), 20, muted);
    } else if (model->showsCheckboxes()) {
        const bool selected = index.data(CloudItemModel::selectedRole).toBool();
        paintMaterialGlyph(*painter, trailing, selected ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                           22, selected ? QColor::fromRgba(0xFF2F7DFF) : muted);
    } else {
        paintMaterialGlyph(*painter, trailing, QStringLiteral("more_vert"), 20, muted);
    }
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(QPoint(textLeft, box.bottom()), QPoint(box.right(), box.bottom()));
    painter->restore();
}

QStringList CloudItemDelegate::titleLinesFor(const QString& name, const QFont& font, int width) {
    return elidedTextLines(name, font, width, 2);
}

// The height is the same for each row, which setUniformItemSizes() in the view relies on: it lets
// the list measure one item and use that size for the rest.
QSize CloudItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    static_cast<void>(option);
    static_cast<void>(index);
    return {200, kRowHeight};
}

CloudItemListView::CloudItemListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("cloudItemList"));
    setUniformItemSizes(true);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // Qt's own selection stays off because the picked items are the set of ids held by the model
    // and shown as check boxes.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A view does not take ownership of its delegate; the parent given here is what frees it.
    setItemDelegate(new CloudItemDelegate(this));
    connect(&m_longPress, &LongPressDetector::longPressed, this, &CloudItemListView::reportLongPress);
}

// Fills the palette roles that paint() reads: Text for the name, PlaceholderText for the subtitle
// and end glyphs, AlternateBase for hover and Mid for the divider. The kind colours do not come
// from here but from the model's brightness, so both must be set when the look changes.
void CloudItemListView::setBrightness(Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    QPalette look = palette();
    look.setColor(QPalette::Base, QColor::fromRgba(colors.background));
    look.setColor(QPalette::Window, QColor::fromRgba(colors.background));
    look.setColor(QPalette::Text, QColor::fromRgba(colors.text));
    look.setColor(QPalette::PlaceholderText, QColor::fromRgba(colors.secondaryText));
    look.setColor(QPalette::AlternateBase, QColor::fromRgba(colors.capsule));
    look.setColor(QPalette::Mid, QColor::fromRgba(colors.divider));
    setPalette(look);
    // A style sheet above would paint the viewport in its own colour.
    setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }")
                      .arg(QColor::fromRgba(colors.background).name(QColor::HexArgb)));
}

// Emits the signal directly, without mouse events, so neither a press under way nor the long press
// detector is touched. A row out of range is ignored.
void CloudItemListView::clickRow(int row, bool trailing) {
    const std::vector<CloudDriveItem>& items = shownItems();
    if (row < 0 || row >= static_cast<int>(items.size())) {
        return;
    }
    const QRect box = visualRect(model()->index(row, 0));
    const QPoint at = trailing ? QPoint(box.right() - CloudItemDelegate::kTrailingWidth / 2, box.center().y())
                               : box.center();
    const CloudDriveItem clicked = items[static_cast<std::size_t>(row)];
    Q_EMIT itemActivated(clicked, trailing, viewport()->mapToGlobal(at));
}

const std::vector<CloudDriveItem>& CloudItemListView::shownItems() const {
    return static_cast<const CloudItemModel*>(model())->items();
}

// The pointer leads into the model's vector and is valid until the next setItems(). Callers
// therefore copy the item before they emit a signal. Null means that no row lies at the point.
const CloudDriveItem* CloudItemListView::itemAt(QPoint inViewport) const {
    const QModelIndex index = indexAt(inViewport);
    if (!index.isValid()) {
        return nullptr;
    }
    return &shownItems()[static_cast<std::size_t>(index.row())];
}

const CloudDriveItem* CloudItemListView::itemWithId(const std::string& id) const {
    const std::vector<CloudDriveItem>& items = shownItems();
    const auto found = std::ranges::find(items, id, &CloudDriveItem::id);
    return found == items.end() ? nullptr : &*found;
}

bool CloudItemListView::onTrailing(QPoint inViewport) const {
    return inViewport.x() >= viewport()->width() - CloudItemDelegate::kTrailingWidth;
}

void CloudItemListView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    // Any new press replaces the old one, so pressing a second button during a left press ends the
    // chance of a tap.
    m_press.reset();
    const CloudDriveItem* pressed = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : nullptr;
    if (pressed != nullptr) {
        // The id is kept rather than a row or pointer, because the folder may be listed again
        // before the release.
        m_press = Press{pressed->id, event->globalPosition()};
    }
    // Only files have a menu to hold a press for.
    m_longPress.press(pressed != nullptr && !pressed->isFolder);
}

void CloudItemListView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    // Moves also arrive with no button down, hence the test for a press. Once set, the flag stays:
    // a finger that returns to its starting point still makes no tap.
    if (m_press && !m_press->moved && movedBeyondTap(m_press->at, event->globalPosition())) {
        m_press->moved = true;
        m_longPress.cancel();
    }
}

void CloudItemListView::mouseReleaseEvent(QMouseEvent* event) {
    // Called before any of the early returns, so the detector learns of the end of each press.
    const bool wasLongPress = m_longPress.release();
    QListView::mouseReleaseEvent(event);
    // Taken out before anything is emitted, so every way out of this method leaves no press
    // behind.
    const std::optional<Press> press = std::exchange(m_press, std::nullopt);
    // The release that ends a long press, a scroll (also the one a scroller sends far away to end the
    // press it took over) or a drag is no tap.
    if (wasLongPress || event->button() != Qt::LeftButton || !press || press->moved ||
        movedBeyondTap(press->at, event->globalPosition())) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const CloudDriveItem* item = itemAt(at);
    // The row under the finger may hold another item by now (the folder was listed again).
    if (item == nullptr || item->id != press->itemId) {
        return;
    }
    // A copy: what the tap starts may list the folder again, which replaces the items.
    const CloudDriveItem tapped = *item;
    Q_EMIT itemActivated(tapped, onTrailing(at), event->globalPosition().toPoint());
}

// Looks the item up again by id, since the list may have changed while the press was held. The
// menu is placed where the press began.
void CloudItemListView::reportLongPress() {
    if (!m_press) {
        return;
    }
    if (const CloudDriveItem* item = itemWithId(m_press->itemId)) {
        const CloudDriveItem held = *item;
        Q_EMIT menuRequested(held, m_press->at.toPoint());
    }
}

// Unlike the long press, this also reports folders; a point with no row under it reports nothing.
void CloudItemListView::contextMenuEvent(QContextMenuEvent* event) {
    if (const CloudDriveItem* item = itemAt(event->pos())) {
        const CloudDriveItem clicked = *item;
        Q_EMIT menuRequested(clicked, event->globalPos());
    }
}

} // namespace vantrel

#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "app/facades/cloud_browser_texts.h"
#include "cloud/cloud_drive_item.h"
#include "models/appearance.h"
#include "widgets/long_press_detector.h"

namespace vantrel {

class CloudBrowserModel;

// The rows of the browser's list: one drive item each. Thumbnails come from the browser's thumbnail
// cache; an image or video without a cached entry is asked for once, and its row is drawn again when
// the browser reports it arrived.
class CloudItemModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudItemModel)

public:
    enum Role { subtitleRole = Qt::UserRole + 1, glyphRole, glyphColorRole, isFolderRole, selectedRole };
    CloudItemModel(CloudBrowserModel& browser, QObject* parent = nullptr);

    void setItems(std::vector<CloudDriveItem> items);
    const std::vector<CloudDriveItem>& items() const { return m_items; }
    void setSelection(const std::set<std::string>* selection, bool showsCheckboxes);
    void setBrightness(Brightness brightness) { m_brightness = brightness; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool showsCheckboxes() const { return m_showsCheckboxes; }
    void selectionChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QPixmap thumbnailFor(const CloudDriveItem& item) const;
    void thumbnailArrived(const std::string& key);

    CloudBrowserModel& m_browser;
    const CloudTexts& m_texts;
    std::vector<CloudDriveItem> m_items;
    const std::set<std::string>* m_selection = nullptr;
    bool m_showsCheckboxes = false;
    bool m_enabled = true;
    Brightness m_brightness = Brightness::light;
    // The thumbnails asked for and not answered yet.
    mutable std::set<std::string> m_fetching;
    // Decoded thumbnails by key, the least recently drawn going first past the bound: a folder of
    // thousands of pictures scrolled through would otherwise keep every one decoded for as long as
    // the browser is open. The run's cache holds fewer bytes (200 entries) than this keeps pictures,
    // so every thumbnail it still holds stays decoded; one drawn again after it went is decoded again.
    static constexpr qsizetype kMaxDecoded = 256;
    mutable QCache<QString, QPixmap> m_decoded{kMaxDecoded};
};

// Draws a row: the thumbnail or kind glyph (40 px), the name (at most two lines) over the size and
// kind words, and at the end a chevron (folders), a "more" glyph (files) or a check box (files in the
// pick mode). Rows are tall enough for a two-line name over its subtitle.
class CloudItemDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 72;
    // The lines of a name as a row shows them in `font` at `width`: at most two, the second cut
    // with an ellipsis at its end when the name goes on.
    static QStringList titleLinesFor(const QString& name, const QFont& font, int width);
    static constexpr int kTrailingWidth = 48;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list of the browser. A press acts on the item it began on, and only when it stayed where it
// began: a press that moves (a finger's scroll or pull, a mouse dragged to another row) acts on
// nothing. A tap reports the item and whether it hit the row's end (the "more" button or the check
// box); a right click, or a press on a file held for a long press, reports a menu request for the
// item pressed, as the list holds it then (none when it went meanwhile).
class CloudItemListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudItemListView)

public:
    explicit CloudItemListView(QWidget* parent = nullptr);
    // The page's colours in the look: the rows are drawn from the list's palette.
    void setBrightness(Brightness brightness);
    // Clicks the row as a user would (`trailing`: on its end).
    void clickRow(int row, bool trailing);

Q_SIGNALS:
    void itemActivated(const vantrel::CloudDriveItem& item, bool trailing, QPoint globalPosition);
    void menuRequested(const vantrel::CloudDriveItem& item, QPoint globalPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The press under way: the item it began on (by id), where (in screen coordinates), and whether it
    // has gone too far to be a tap.
    struct Press {
        std::string itemId;
        QPointF at;
        bool moved = false;
    };

    const std::vector<CloudDriveItem>& shownItems() const;
    const CloudDriveItem* itemAt(QPoint inViewport) const;
    const CloudDriveItem* itemWithId(const std::string& id) const;
    bool onTrailing(QPoint inViewport) const;
    void reportLongPress();

    LongPressDetector m_longPress;
    std::optional<Press> m_press;
};

} // namespace vantrel

#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "screens/media/file_actions/media_import_flow.h"
#include "screens/media/media_file_list.h"
#include "screens/media/media_stack_page.h"
#include "models/appearance.h"
#include "utils/task_lifetime.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class AppLocalizations;
class MediaFacade;
class MediaPageHeader;

// The frame the favourites and playlist pages share: the header, a list of file rows on the grouped
// background or, when there is none, a centred text, and a select mode with its ordered selection
// (the files in the order they were selected). A long press turns the select mode on and selects the
// row; in the select mode a tap toggles a row and a move is ignored, and the header's share button
// shares the selected files in list order. Out of the select mode the header's import button (and, on
// an empty list, a filled one below its text) imports files into what the page shows. Subclasses say
// what is shown, where imports go, and what a tap, a move, the pin and the ellipsis do.
class MediaFileListPage : public MediaStackPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFileListPage)

public:
    void present(const AppFacades& facades) override;

    bool isSelectMode() const { return m_selectMode; }
    const std::vector<std::string>& selectedIds() const { return m_selected; }
    void setSelectMode(bool on);
    MediaFileList& list() const { return *m_list; }
    MediaPageHeader& header() const { return *m_header; }
    // The text shown in place of an empty list.
    QLabel& emptyText() const { return *m_emptyText; }
    IconButton& shareButton() const { return *m_share; }
    QPushButton& importButton() const { return *m_import; }
    QPushButton& emptyImportButton() const { return *m_emptyImport; }

protected:
    // What the page shows now.
    struct Content {
        QString title;
        std::vector<MediaFileListRow> rows;
        QString emptyText;
        // False: the page has nothing to import into (its playlist is gone).
        bool offersImport = true;
    };

    explicit MediaFileListPage(QWidget* parent = nullptr);

    virtual Content content(MediaFacade& media, const AppLocalizations& texts) = 0;
    // Out of the select mode: the row's tap, a move (`to` counts the row as still in place), its pin
    // and its ellipsis.
    virtual void open(int index) = 0;
    virtual void move(int from, int to) = 0;
    virtual void pin(int) {}
    virtual void showMenu(int index) = 0;
    // Enables the header's actions for the number of shown rows and selected ids.
    virtual void updateActions(const AppLocalizations& texts) = 0;
    // What imported files are added to.
    virtual MediaImportOptions importOptions() const = 0;
    // Puts the import button among the header's actions (each page orders its actions).
    void addImportAction();
    // Shows the state again now (after a change of the page's own state).
    void refresh();

    QPointer<MediaFacade> m_media;
    TaskLifetime m_tasks;
    // The rows shown now, in list order.
    std::vector<MediaFileListRow> m_rows;
    QVBoxLayout* m_belowHeader;

private:
    // Shows what the media facade holds now.
    void presentFrom(MediaFacade& media);
    void tap(int index);
    void longPress(int index);
    void check(int index, bool checked);
    void toggle(const std::string& id, bool selected);
    void updateSharedActions(const AppLocalizations& texts, bool offersImport);
    void shareSelected();
    void runImport();

    MediaPageHeader* m_header;
    MediaFileList* m_list;
    QStackedWidget* m_body;
    QScrollArea* m_scroll;
    QWidget* m_empty;
    QLabel* m_emptyText;
    IconButton* m_share;
    QPushButton* m_import;
    QPushButton* m_emptyImport;
    bool m_selectMode = false;
    std::vector<std::string> m_selected;
    // What the rows show was built from this; equal content is not built again.
    QString m_shownKey;
};

} // namespace vantrel

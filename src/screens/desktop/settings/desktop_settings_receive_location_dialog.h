#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "storage/receive_locations.h"
#include "utils/task_lifetime.h"
#include "widgets/app_dialog.h"

namespace vantrel {

class AppLocalizations;
class ClickTracker;
class ElidedText;
class CardGlyph;
class SettingsFacade;

// What one receive location shows: the common one (no category) or a category's, its label, the path
// in use (the category's own, else the common one, else the default receive folder) and whether the
// user chose a folder for exactly this entry.
struct ReceiveLocationRow {
    std::optional<ReceiveSaveCategory> category;
    QString label;
    QString path;
    bool custom = false;
};

// The common location, then photos, videos, audio, files and folders.
std::vector<ReceiveLocationRow> receiveLocationRows(const SettingsFacade& settings, const AppLocalizations& texts);

// One row of the receive-location dialog: a folder icon, the label over the path (two lines at most),
// a reset button while the location is the user's own, and a chevron. A click on the row runs
// `choose`; when that does not complete with true and the row still exists, the notice
// `chooseFolderCanceled` shows. An error of the folder dialog itself shows nothing.
class DesktopReceiveLocationTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopReceiveLocationTile)

public:
    // Which location the row stands for: none for the common one.
    DesktopReceiveLocationTile(std::optional<ReceiveSaveCategory> category, Brightness brightness,
                               QWidget* parent = nullptr);

    QString label() const;
    QString path() const;
    bool isCustom() const { return m_custom; }
    void present(SettingsFacade& settings, const QString& label, const QString& path, bool custom);

    // The row's click: asks the settings for a folder.
    QCoro::Task<> choose();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reset();

    std::optional<ReceiveSaveCategory> m_category;
    QPointer<SettingsFacade> m_settings;
    ElidedText* m_label;
    ElidedText* m_path;
    QWidget* m_reset;
    ClickTracker* m_click;
    bool m_custom = false;
    TaskLifetime m_tasks;
};

// The receive-location dialog: the common location, then one row per category, and `done`. It
// follows the settings while open: the page presents it on every notification.
class DesktopReceiveLocationDialog final : public AppDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopReceiveLocationDialog)

public:
    static constexpr int kListWidth = 620;

    DesktopReceiveLocationDialog(QWidget* parent, SettingsFacade& settings);

    void present(SettingsFacade& settings);
    const std::vector<DesktopReceiveLocationTile*>& tiles() const { return m_tiles; }

private:
    std::vector<DesktopReceiveLocationTile*> m_tiles;
};

// Opens the receive-location dialog over `parent` without waiting; it deletes itself when closed.
DesktopReceiveLocationDialog* openDesktopReceiveLocationDialog(QWidget* parent, SettingsFacade& settings);

} // namespace vantrel

#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "models/media_records.h"
#include "screens/media/player/media_player_palette.h"

namespace vantrel {

// The "now playing" sheet over the player: a scrim and, at the bottom, a panel 55 % of the player's
// height listing the queue as it was when the sheet opened, the then current file bold in the accent
// colour with a play mark. A tap on a row closes the sheet and reports that file; a tap on the scrim
// closes it.
class QueueSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueSheet)

public:
    QueueSheet(const std::vector<MediaFileRef>& queue, const std::string& currentId, const QString& title,
               const MediaPlayerPalette& palette, QWidget* parent);

Q_SIGNALS:
    // A row was tapped: the file to play.
    void fileChosen(const MediaFileRef& file);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_panel;
};

} // namespace vantrel

#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "screens/media/player/media_player_screen.h"

namespace vantrel {

class MediaFacade;
class PlayerButton;

// The desktop player as a panel inside the main window, shown when the host could not open the
// detached player window. It sits over every page, follows the state hub's desktop session, starts
// beside the sidebar, and moves when its handle is dragged, never leaving the window. The size chosen
// for the first file stays for later ones; a new file puts the panel back at its start.
class DesktopFloatingPlayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopFloatingPlayer)

public:
    static constexpr int kRadius = 14;

    // Placed over `host`, following its size.
    DesktopFloatingPlayer(MediaFacade& media, QWidget* host);

    MediaPlayerScreen* screen() const { return m_screen.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void place();
    void dropScreen();

    MediaFacade& m_media;
    QPointer<QWidget> m_host;
    std::optional<QPointF> m_position;
    std::optional<QSizeF> m_size;
    std::optional<std::string> m_placedFileId;
    QPointer<MediaPlayerScreen> m_screen;
    QWidget* m_handle;
    PlayerButton* m_close;
    QPointF m_dragStart;
    QPointF m_positionAtDragStart;
};

} // namespace vantrel

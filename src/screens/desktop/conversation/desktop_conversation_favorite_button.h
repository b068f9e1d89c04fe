#pragma once

#include <QToolButton>

namespace vantrel {

// The heart in the top right corner of an openable file message: a filled pink-red heart while the
// message's file is a favourite, else an outlined one (white on the accent-filled outgoing bubble,
// accent on an incoming one). Named "favoriteCornerButton"; its click is the bubble's to connect.
class DesktopFavoriteCornerButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopFavoriteCornerButton)

public:
    static constexpr int kSide = 34;
    static constexpr int kIconSize = 18;
    static constexpr int kEdgeGap = 4;
    static constexpr QRgb kFavoriteColor = 0xFFFF2D55;

    DesktopFavoriteCornerButton(bool outgoing, QWidget* parent = nullptr);

    // The heart for `favorite`, with its tooltip.
    void present(bool favorite, const QString& tooltip);
    bool isFavoriteShown() const { return m_favorite; }

private:
    bool m_outgoing;
    bool m_favorite = false;
    bool m_presented = false;
};

} // namespace vantrel

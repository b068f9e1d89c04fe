#pragma once

#include <memory>

#include <QWidget>

#include "models/peer_records.h"
#include "models/appearance.h"

class QToolButton;

namespace vantrel {

class AppLocalizations;
class AvatarImageCache;
class DesktopShellElidedLabel;
class DesktopSmallAvatar;

// The bar above a conversation: the back chevron (narrow layout only), the peer's avatar, its name
// and a subtitle: device name and last-message preview while the peer is online, otherwise
// "offlineCannotSend". A rule under it.
class DesktopConversationHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversationHeader)

public:
    static constexpr int kHeight = 72;
    static constexpr int kAvatarSize = 42;

    explicit DesktopConversationHeader(QWidget* parent = nullptr);
    ~DesktopConversationHeader() override;

    // `showsBack`: the back button is shown; it emits `backRequested`.
    void present(const Contact& contact, const AppLocalizations& texts, Brightness brightness, bool showsBack);

Q_SIGNALS:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<AvatarImageCache> m_avatars;
    QToolButton* m_back;
    DesktopSmallAvatar* m_avatar;
    DesktopShellElidedLabel* m_name;
    DesktopShellElidedLabel* m_subtitle;
    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel

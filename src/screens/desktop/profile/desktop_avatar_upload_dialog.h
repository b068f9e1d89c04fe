#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "localization/text_key.h"
#include "models/peer_records.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"
#include "widgets/app_dialog.h"

class QPushButton;

namespace vantrel {

class AppLocalizations;
class AvatarImageCache;
class DesktopAvatarBusyRing;
class CardGlyph;
class DesktopProfileAvatar;

// The dialog that replaces the avatar by a picture from disk. The panel (and its button) picks a
// picture through the conversations' profile (a 96-pixel PNG of the picked image's centred square), shown
// in the round avatar; save hands the profile with that picture to it and closes; saving without a picture,
// or a pick that gives nothing, shows `noAvatarSelected` and keeps the dialog open. While the picker is
// open the dialog is busy: the panel takes no clicks and the button shows a progress ring.
class DesktopAvatarUploadDialog final : public AppDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopAvatarUploadDialog)

public:
    static constexpr int kWidth = 760;
    static constexpr int kPanelHeight = 210;
    // Bounds the dialog's own coroutines: none runs on after the dialog is gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    DesktopAvatarUploadDialog(QWidget* parent, const AppFacades& facades, AvatarImageCache& avatars,
                              UserProfile profile);

    bool isBusy() const { return m_busy; }
    const std::optional<std::string>& chosenPicture() const { return m_chosen; }

    // The panel's action: runs the picker unless busy.
    OwnedTask<> pickImage();
    // Saves the chosen picture and closes, or shows the notice when there is none.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBusy(bool busy);
    QString text(TextKey key) const;

    DesktopFacades m_facades;
    UserProfile m_profile;
    std::optional<std::string> m_chosen;
    bool m_busy = false;
    QWidget* m_panel;
    DesktopProfileAvatar* m_avatar;
    QPushButton* m_chooseButton;
    CardGlyph* m_chooseGlyph;
    DesktopAvatarBusyRing* m_busyRing;
    TaskLifetime m_tasks;
};

// Opens the avatar dialog over `parent` for `profile` and waits until it closes (it saves itself).
QCoro::Task<> showDesktopAvatarUploadDialog(QWidget* parent, const AppFacades& facades, AvatarImageCache& avatars,
                                            UserProfile profile);

} // namespace vantrel

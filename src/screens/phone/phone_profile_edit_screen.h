#pragma once

#include <memory>
#include <optional>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "screens/phone/phone_page.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

class QLabel;
class QPushButton;

namespace vantrel {

class ConversationsFacade;
class SettingsFacade;

class AvatarImage;
class AvatarImageCache;
class ElidedText;
class PhonePageHeader;
class PhoneSettingsRow;

// The profile edit page of the phone layout, pushed from the profile tab: the avatar (a picture of
// the user's own through the avatar sheet), the nickname and the signature, each applied to the
// state at once; `done` and the back button only close the page. Once an edit was made the page shows
// its own draft of the profile until it closes.
class PhoneProfileEditScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneProfileEditScreen)

public:
    // Bounds the screen's own coroutines: none runs on after the screen is gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }
    explicit PhoneProfileEditScreen(QWidget* parent = nullptr);
    ~PhoneProfileEditScreen() override;

    void present(const AppFacades& facades) override;

    PhoneSettingsRow& avatarRow() const { return *m_avatarRow; }
    PhoneSettingsRow& nicknameRow() const { return *m_nicknameRow; }
    PhoneSettingsRow& signatureRow() const { return *m_signatureRow; }
    QPushButton& doneButton() const { return *m_done; }
    const std::optional<UserProfile>& draft() const { return m_draft; }

    // The rows' flows, awaited by tests.
    OwnedTask<> editNickname();
    OwnedTask<> editSignature();
    OwnedTask<> changeAvatar();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The profile shown: the draft once an edit was made, else the state's.
    UserProfile shownProfile() const;
    // Shows the profile as the facades of the last presentation hold it.
    void refresh();
    // Makes `profile` the draft and applies it to the profile.
    void applyDraft(const UserProfile& profile);

    std::unique_ptr<AvatarImageCache> m_avatars;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    std::optional<UserProfile> m_draft;
    PhonePageHeader* m_header;
    QPushButton* m_done;
    ElidedText* m_tapToChange;
    AvatarImage* m_avatar;
    PhoneSettingsRow* m_avatarRow;
    PhoneSettingsRow* m_nicknameRow;
    PhoneSettingsRow* m_signatureRow;
    TaskLifetime m_tasks;
};

} // namespace vantrel

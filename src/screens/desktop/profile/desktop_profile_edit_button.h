#pragma once

#include "models/peer_records.h"
#include "screens/presentation/content_button.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

class QLabel;

namespace vantrel {


// The filled "edit profile" button (a pencil and the `editProfile` text): opens the profile dialog for
// the profile it was last presented with.
class DesktopEditProfileButton final : public ContentButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopEditProfileButton)

public:
    explicit DesktopEditProfileButton(QWidget* parent = nullptr);

    // Takes the current language and profile; cheap when they did not change.
    void present(const AppFacades& facades);

private:
    DesktopFacades m_facades;
    UserProfile m_profile;
    QLabel* m_text;
    TaskLifetime m_tasks;
};

} // namespace vantrel

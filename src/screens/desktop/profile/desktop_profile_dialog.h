#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/appearance.h"
#include "widgets/app_dialog.h"

namespace vantrel {

class AppLocalizations;
struct AppFacades;
class DesktopProfileInputField;

// The profile as the profile dialog saves it: the trimmed name (an empty result keeps the profile's
// name) and the trimmed signature (may be empty); every other field stays.
UserProfile desktopEditedProfile(const UserProfile& profile, const QString& name, const QString& signature);

// The dialog that edits the name and the signature of the profile it was opened with: a header with
// a badge, the title and a close button, the two fields, then cancel and save. Save closes it
// accepted; cancel, close and a click beside it reject it.
class DesktopProfileDialog final : public AppDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileDialog)

public:
    static constexpr int kWidth = 500;

    DesktopProfileDialog(QWidget* parent, const AppLocalizations& texts, Brightness brightness, UserProfile profile);

    // The profile with the fields' current texts (desktopEditedProfile).
    UserProfile editedProfile() const;

private:
    UserProfile m_profile;
    DesktopProfileInputField* m_name;
    DesktopProfileInputField* m_signature;
};

// Opens the profile dialog over `parent` for `profile` and waits; a saved dialog hands the edited
// profile to the conversations' profile (updateProfile); a closed one changes nothing.
QCoro::Task<> showDesktopProfileDialog(QWidget* parent, const AppFacades& facades, UserProfile profile);

} // namespace vantrel

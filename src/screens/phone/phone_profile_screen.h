#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "branding/community_links.h"
#include "localization/text_key.h"
#include "models/peer_records.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/phone/phone_page.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class ConversationsFacade;
class SettingsFacade;

class AppLocalizations;
class AvatarImage;
class AvatarImageCache;
class ElidedText;
class DesktopShellElidedLabel;
class HiddenDiagnosticsUnlock;
class PhoneIconButton;
class PhonePageHeader;

// The card at the top of the profile tab: the avatar, the name (cut with an ellipsis) and the link id
// with its copy button, and a chevron. A tap on the card (not on the copy button) asks for the profile edit page.
class PhoneProfileHeader final : public PhoneTappableRow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneProfileHeader)

public:
    explicit PhoneProfileHeader(QWidget* parent = nullptr);
    ~PhoneProfileHeader() override;

    void present(const UserProfile& profile, const std::string& avatarAsset, Brightness brightness);
    PhoneIconButton& copyButton() const { return *m_copy; }
    QString name() const;
    QString linkIdText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<AvatarImageCache> m_avatars;
    Brightness m_brightness = Brightness::light;
    AvatarImage* m_avatar;
    DesktopShellElidedLabel* m_name;
    ElidedText* m_linkId;
    PhoneIconButton* m_copy;
    PhoneChevronSlot* m_chevron;
};

// The three receive preferences of the profile as switch rows (receive confirmation, automatic photo
// and video imports). Flipping one hands the state's profile with that one field changed to the state.
class PhoneProfilePreferences final : public PhoneGroupedSection {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneProfilePreferences)

public:
    explicit PhoneProfilePreferences(QWidget* parent = nullptr);

    void present(ConversationsFacade& conversations, const AppLocalizations& texts, Brightness brightness);
    PhonePreferenceSwitchTile& receiveConfirmation() const { return *m_receiveConfirmation; }
    PhonePreferenceSwitchTile& autoImportPhotos() const { return *m_autoImportPhotos; }
    PhonePreferenceSwitchTile& autoImportVideos() const { return *m_autoImportVideos; }

private:
    void change(bool UserProfile::*field, bool value);

    QPointer<ConversationsFacade> m_conversations;
    PhonePreferenceSwitchTile* m_receiveConfirmation;
    PhonePreferenceSwitchTile* m_autoImportPhotos;
    PhonePreferenceSwitchTile* m_autoImportVideos;
};

// The last tab of the phone layout: the profile card, the receive preferences, the history, feedback
// and review rows, the community entry, the product's web pages, the about dialog and the version
// label that toggles diagnostics after seven quick taps. Settings, the profile edit page, the history
// and the community page open as pages over the tabs. Rows whose address (web page or feedback mailbox)
// this build leaves empty are not shown. It keeps nothing: everything comes from the state at each present.
class PhoneProfileScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneProfileScreen)

public:
    explicit PhoneProfileScreen(QWidget* parent = nullptr, CommunityLinks links = {});

    void present(const AppFacades& facades) override;

    PhoneProfileHeader& header() const { return *m_header; }
    PhoneProfilePreferences& preferences() const { return *m_preferences; }
    // The row titled by `title`, or nullptr when this build does not show it.
    PhoneListTile* row(TextKey title) const;

    void openSettings();
    void openProfileEdit();
    void openHistory();
    void openCommunity();
    void copyLinkId();
    QCoro::Task<> openFeedbackMail();
    void showAbout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct RowSpec {
        TextKey title;
        const char* objectName;
        const char* iconName;
        bool shown;
        std::function<void()> onTap;
    };
    struct LinkRow {
        TextKey title;
        PhoneListTile* tile;
    };
    // A section of the shown rows, dividers under all but the last; null when none is shown.
    PhoneGroupedSection* rowSection(const std::vector<RowSpec>& rows);
    // Opens `address` in the browser (`linkUnavailable` when it cannot be).
    void openLink(std::string_view address);
    void push(PhonePage* page);

    CommunityLinks m_links;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    PhonePageHeader* m_title;
    PhoneProfileHeader* m_header;
    PhoneProfilePreferences* m_preferences;
    std::vector<PhoneGroupedSection*> m_sections;
    std::vector<LinkRow> m_rows;
    HiddenDiagnosticsUnlock* m_version;
    TaskLifetime m_tasks;
};

} // namespace vantrel

/*
 * Lets the user edit the name and signature of a profile and hands the result to the conversations
 * facade. showDesktopProfileDialog creates the dialog and waits for it; acceptance copies the
 * edited profile into a shared optional, and the facade is updated only when that optional was
 * filled. The dialog keeps the profile it was opened with as its base, and desktopEditedProfile
 * lays the trimmed field texts over it.
 */
#include "screens/desktop/profile/desktop_profile_dialog.h"

#include <memory>
#include <optional>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/presentation/card_parts.h"
#include "screens/desktop/profile/desktop_profile_dialog_chrome.h"
#include "screens/desktop/profile/desktop_profile_input_field.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kBadgeSide = 38;
// QRgb is written 0xAARRGGBB, so the leading FF makes both badge fills opaque.
constexpr QRgb kLightBadge = 0xFFE8F1FF;
constexpr QRgb kDarkBadge = 0xFF24344C;
constexpr int kSignatureLines = 3;

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace

UserProfile desktopEditedProfile(const UserProfile& profile, const QString& name, const QString& signature) {
    // Trimming comes before the empty test, so a name of spaces counts as empty: for a profile
    // named "Ann", "   " keeps "Ann" and " Bob " gives "Bob".
    const QString trimmedName = name.trimmed();
    UserProfile::Changes changes;
    changes.name = trimmedName.isEmpty() ? profile.name : trimmedName.toStdString();
    changes.signature = signature.trimmed().toStdString();
    return profile.copyWith(changes);
}

DesktopProfileDialog::DesktopProfileDialog(QWidget* parent, const AppLocalizations& texts, Brightness brightness,
                                           UserProfile profile)
    : AppDialog(parent, textOf(texts, TextKey::editProfile)), m_profile(std::move(profile)),
      m_name(new DesktopProfileInputField(textOf(texts, TextKey::nickname), 1, brightness, this)),
      m_signature(new DesktopProfileInputField(textOf(texts, TextKey::signature), kSignatureLines, brightness, this)) {
    setObjectName("desktopProfileDialog");
    setClosesOnClickBeside(true);
    setFixedWidth(kWidth);
    hideDialogTitleLine(*this);

    auto* badge = new CardGlyph(QStringLiteral("person_outline"), kBadgeSide, 22, this);
    badge->setTile(QColor::fromRgba(brightness == Brightness::dark ? kDarkBadge : kLightBadge), 10);
    auto* title = new PlainTextLabel(textOf(texts, TextKey::editProfile), this);
    title->setObjectName("profileDialogTitle");
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(badge);
    // The stretch of 1 gives the title the spare width, which pushes the close button to the right
    // edge.
    header->addWidget(title, 1);
    header->addWidget(makeDialogCloseButton(*this, textOf(texts, TextKey::close), brightness));
    contentLayout().addLayout(header);
    contentLayout().addSpacing(8);

    m_name->setObjectName("nicknameField");
    // Reads m_profile, since the `profile` argument was moved from in the initializer list.
    m_name->setText(QString::fromStdString(m_profile.name));
    m_signature->setObjectName("signatureField");
    m_signature->setText(QString::fromStdString(m_profile.signature));
    contentLayout().addWidget(m_name);
    contentLayout().addSpacing(14);
    contentLayout().addWidget(m_signature);
    contentLayout().addSpacing(6);

    addClosingAction(textOf(texts, TextKey::cancel), QStringLiteral("cancelButton"), QDialog::Rejected);
    QPushButton* save =
        addClosingAction(textOf(texts, TextKey::save), QStringLiteral("saveButton"), QDialog::Accepted);
    save->setStyleSheet(desktopFilledButtonStyle(11));
}

UserProfile DesktopProfileDialog::editedProfile() const {
    return desktopEditedProfile(m_profile, m_name->text(), m_signature->text());
}

QCoro::Task<> showDesktopProfileDialog(QWidget* parent, const AppFacades& facades, UserProfile profile) {
    // The facade can go away while the dialog is open; the QPointer then turns null. `facades`
    // itself is a reference and is not read again after the wait.
    const QPointer<ConversationsFacade> hub(&facades.conversations);
    auto* dialog = new DesktopProfileDialog(parent, facades.settings.texts(), facades.settings.effectiveBrightness(),
                                            std::move(profile));
    // The dialog deletes itself once closed: take the edited profile when it is accepted.
    auto edited = std::make_shared<std::optional<UserProfile>>();
    // Runs while the dialog and its fields still exist. The shared_ptr lets the result outlive the
    // dialog; a rejected dialog does not emit accepted, so the optional stays empty.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, edited] { *edited = dialog->editedProfile(); });
    co_await dialog->run();
    // The first star of `**edited` goes through the shared_ptr, the second through the optional,
    // which is why the optional is tested before.
    if (hub && *edited) {
        hub->updateProfile(**edited);
    }
}

} // namespace vantrel

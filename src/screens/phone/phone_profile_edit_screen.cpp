/*
 * Lets the user change avatar, nickname and signature, each through a coroutine started by a tap
 * on its row. A flow asks in a dialog or sheet, waits, and on a positive answer stores a draft and
 * refreshes the rows. From then on `shownProfile` prefers the draft to the facade's profile, so
 * later presentations keep showing the edit. The facades are held in `QPointer`s that turn null
 * when their object is destroyed, which is why they are checked before use.
 */
#include "screens/phone/phone_profile_edit_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "screens/presentation/scroll_page.h"
#include "screens/media/playlist_name_dialog.h"
#include "screens/phone/phone_bottom_sheet.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/phone/phone_page_header.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/avatar_image.h"
#include "widgets/avatar_image_cache.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/notice.h"
#include "widgets/phone_look.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// The page shows one avatar: the profile's.
constexpr std::size_t kAvatarCacheCapacity = 2;
constexpr int kAvatarSize = 70;
constexpr int kAvatarRowHeight = 108;
constexpr int kTextRowHeight = 64;
constexpr int kCustomAvatarAnswer = 1;

PhoneSettingsRow* textRow(const char* name) {
    auto* row = new PhoneSettingsRow(kTextRowHeight);
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

// The avatar sheet: the title and one button that answers with a picture of the user's own.
QCoro::Task<bool> askForCustomAvatar(QWidget* anchor, const AppLocalizations& texts, Brightness brightness) {
    auto* sheet = new PhoneBottomSheet(anchor, brightness);
    sheet->setObjectName("avatarPickerSheet");
    auto* title = new PlainTextLabel(phoneText(texts, TextKey::changeAvatar));
    title->setObjectName("sheetTitle");
    title->setContentsMargins(20, 4, 20, 14);
    stylePhoneLabel(*title, phoneColor(AppColors::colorSet(brightness).text), 17, QFont::DemiBold);
    auto* choose = new QPushButton;
    choose->setObjectName("chooseFromAlbumButton");
    choose->setFixedHeight(50);
    choose->setCursor(Qt::PointingHandCursor);
    choose->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 14px; }")
                              .arg(cssColor(phoneColor(AppColors::kAccent))));
    auto* icon = new CardGlyph(QStringLiteral("photo_library"), 24, 21);
    icon->setColor(Qt::white);
    auto* label = new PlainTextLabel(phoneText(texts, TextKey::chooseFromAlbum));
    stylePhoneLabel(*label, Qt::white, 16, QFont::Bold);
    auto* inside = new QHBoxLayout(choose);
    inside->setSpacing(8);
    inside->addStretch(1);
    inside->addWidget(icon);
    inside->addWidget(label);
    inside->addStretch(1);
    // The icon and label lie on top of the button as child widgets; letting the mouse through
    // makes a click on them count as a click on the button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(choose, &QPushButton::clicked, sheet, [sheet] { sheet->finish(kCustomAvatarAnswer); });
    auto* buttonBox = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttonBox);
    buttonRow->setContentsMargins(20, 0, 20, 24);
    buttonRow->addWidget(choose);
    sheet->contentLayout().addWidget(title);
    sheet->contentLayout().addWidget(buttonBox);
    // `texts` is a reference and is read only before this wait; afterwards only the answer is
    // needed.
    const std::optional<int> answer = co_await sheet->run();
    // An empty optional never equals a number, so a sheet that ends without an answer counts as
    // no.
    co_return answer == kCustomAvatarAnswer;
}

} // namespace

PhoneProfileEditScreen::PhoneProfileEditScreen(QWidget* parent)
    : PhonePage(parent), m_avatars(std::make_unique<AvatarImageCache>(kAvatarCacheCapacity)),
      m_header(new PhonePageHeader), m_done(new QPushButton), m_tapToChange(new ElidedText(1)),
      m_avatar(new AvatarImage(*m_avatars, kAvatarSize)), m_avatarRow(nullptr), m_nicknameRow(textRow("nicknameRow")),
      m_signatureRow(textRow("signatureRow")) {
    setObjectName("phoneProfileEditScreen");
    m_done->setObjectName("doneButton");
    m_done->setCursor(Qt::PointingHandCursor);
    // Back and `done` do the same thing: edits were applied when they were made, so nothing is
    // left to save or discard here.
    connect(m_header, &PhonePageHeader::backRequested, this, &PhonePage::closeRequested);
    connect(m_done, &QPushButton::clicked, this, &PhonePage::closeRequested);
    m_header->addTrailing(m_done);

    m_tapToChange->setObjectName("tapToChangePhoto");
    m_tapToChange->setAlignment(Qt::AlignRight);
    m_tapToChange->setTextStyle(13, QFont::Normal);
    m_avatar->setObjectName("profileAvatar");
    m_avatar->setCornerRadius(8);
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    trailingRow->addWidget(m_tapToChange, 1, Qt::AlignVCenter);
    trailingRow->addSpacing(10);
    trailingRow->addWidget(m_avatar);
    trailingRow->addSpacing(8);
    trailingRow->addWidget(new PhoneChevronSlot);
    // The attribute covers the children too, so a tap on the hint, the picture or the chevron
    // reaches the row beneath.
    trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatarRow = new PhoneSettingsRow(kAvatarRowHeight, trailing);
    m_avatarRow->setObjectName("avatarRow");
    m_avatarRow->setTappable(true);
    // The flow is started through `m_tasks`, which ties it to the screen's lifetime; the other two
    // rows do the same.
    connect(m_avatarRow, &PhoneTappableRow::tapped, this, [this] { m_tasks.start(changeAvatar()); });
    m_nicknameRow->setTappable(true);
    connect(m_nicknameRow, &PhoneTappableRow::tapped, this, [this] { m_tasks.start(editNickname()); });
    m_signatureRow->setTappable(true);
    connect(m_signatureRow, &PhoneTappableRow::tapped, this, [this] { m_tasks.start(editSignature()); });

    auto* column = new QWidget;
    column->setObjectName("profileEditColumn");
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 14, 0, 28);
    rows->setSpacing(0);
    rows->addWidget(m_avatarRow);
    rows->addWidget(m_nicknameRow);
    rows->addWidget(m_signatureRow);
    rows->addStretch(1);
    enableKineticScrolling(layOutScrollPage(*this, m_header, column, QStringLiteral("profileEditScroll")));
}

// Defined here because the header only declares `AvatarImageCache`, and the `unique_ptr` needs the
// complete type to delete it. `m_tasks` is declared last and so is destroyed first, while the
// other members still exist.
PhoneProfileEditScreen::~PhoneProfileEditScreen() = default;

// Returns a copy, so a flow can hold it across a wait while the draft or the state changes. Before
// the first presentation it is an empty profile.
UserProfile PhoneProfileEditScreen::shownProfile() const {
    if (m_draft) {
        return *m_draft;
    }
    return m_conversations ? m_conversations->profile() : UserProfile{};
}

void PhoneProfileEditScreen::present(const AppFacades& facades) {
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    refresh();
}

// Rebuilds every text, colour and picture from the current settings and `shownProfile`, so it can
// be called at any time and repeatedly. It does nothing until a presentation has supplied both
// facades.
void PhoneProfileEditScreen::refresh() {
    if (!m_conversations || !m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    const Brightness brightness = m_settings->effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    const UserProfile profile = shownProfile();
    m_header->present(phoneText(texts, TextKey::profileInfo), QString(), brightness);
    m_done->setText(phoneText(texts, TextKey::done));
    m_done->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " font-size: 17px; padding: 0 8px; }")
                              .arg(cssColor(phoneColor(AppColors::kAccent))));
    m_tapToChange->setText(phoneText(texts, TextKey::tapToChangePhoto));
    m_tapToChange->setColor(phoneColor(colors.secondaryText));
    // The preset always comes from the local profile; the picture from the profile shown.
    m_avatar->setSource({m_conversations->localAvatarAsset(), QString::fromStdString(profile.avatarImageBase64), {}});
    m_avatarRow->present(phoneText(texts, TextKey::avatar), QString(), QString(), brightness);
    m_nicknameRow->present(phoneText(texts, TextKey::nickname), QString::fromStdString(profile.name), QString(),
                           brightness);
    m_signatureRow->present(phoneText(texts, TextKey::signature), QString::fromStdString(profile.signature), QString(),
                            brightness);
    // The page background is painted by `paintEvent` from the brightness, so it needs a repaint of
    // its own.
    update();
}

void PhoneProfileEditScreen::applyDraft(const UserProfile& profile) {
    // The draft is set before the facade is told, so any refresh from here on already finds the
    // new values.
    m_draft = profile;
    if (m_conversations) {
        m_conversations->updateProfile(profile);
        refresh();
    }
}

// Takes the profile and texts before the dialog opens and changes one field of that copy. With
// name "Ann" and signature "Hi", the answer "Bea" is applied as name "Bea" with the signature
// still "Hi".
OwnedTask<> PhoneProfileEditScreen::editNickname() {
    if (!m_settings) {
        co_return;
    }
    const UserProfile profile = shownProfile();
    const AppLocalizations texts = m_settings->texts();
    const QString label = phoneText(texts, TextKey::nickname);
    QCoro::Task<std::optional<std::string>> asking =
        PlaylistNameDialog::ask(this, texts, label, label, QString::fromStdString(profile.name));
    const std::optional<std::string> name = co_await asking;
    // Without an answer neither the draft nor the state is touched. An empty string would still be
    // an answer, since the test is for presence and not for length.
    if (name) {
        applyDraft(profile.copyWith({.name = *name}));
    }
}

// Follows the same steps as `editNickname`, with the signature as the starting text and as the
// field replaced.
OwnedTask<> PhoneProfileEditScreen::editSignature() {
    if (!m_settings) {
        co_return;
    }
    const UserProfile profile = shownProfile();
    const AppLocalizations texts = m_settings->texts();
    const QString label = phoneText(texts, TextKey::signature);
    QCoro::Task<std::optional<std::string>> asking =
        PlaylistNameDialog::ask(this, texts, label, label, QString::fromStdString(profile.signature));
    const std::optional<std::string> signature = co_await asking;
    if (signature) {
        applyDraft(profile.copyWith({.signature = *signature}));
    }
}

// A host error of the picker itself is not caught here: the task's failure is logged and nothing
// changes.
OwnedTask<> PhoneProfileEditScreen::changeAvatar() {
    // A local `QPointer` is tested again after each wait, because the facade can be destroyed
    // while the sheet or the picker is open.
    const QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_settings) {
        co_return;
    }
    // Kept for the whole flow, so the notice at the end uses the language that was set when the
    // sheet opened.
    const AppLocalizations texts = m_settings->texts();
    QCoro::Task<bool> asking = askForCustomAvatar(this, texts, m_settings->effectiveBrightness());
    const bool wanted = co_await asking;
    if (!wanted || !conversations) {
        co_return;
    }
    QCoro::Task<bool> picking = conversations->pickCustomAvatar();
    const bool picked = co_await picking;
    // Tested before the result, so a facade that has gone ends the flow without a notice.
    if (!conversations) {
        co_return;
    }
    if (!picked) {
        showNotice(this, phoneText(texts, TextKey::noAvatarSelected));
        co_return;
    }
    // The profile is read back from the facade, not sent to it as in `applyDraft`. The draft must
    // be replaced here: one left by an earlier nickname edit would otherwise keep hiding the new
    // picture, since `shownProfile` prefers it.
    m_draft = conversations->profile();
    refresh();
}

void PhoneProfileEditScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A paint can come before the first presentation, when there are no settings to ask; the light
    // background is used until then.
    const Brightness brightness = m_settings ? m_settings->effectiveBrightness() : Brightness::light;
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(brightness).groupedBackground));
}

} // namespace vantrel

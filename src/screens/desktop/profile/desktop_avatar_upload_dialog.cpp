/*
 * Builds the dialog for choosing a new avatar and runs its pick and save steps. A click on the
 * panel or on its button starts pickImage, which waits for the picker and keeps the result in
 * m_chosen while the round avatar previews it. The profile itself stays as it was until save hands
 * over a changed copy, so cancelling needs no undo. The busy flag, set through setBusy, ties these
 * together: it blocks a second pick and switches the button between glyph and ring.
 */
#include "screens/desktop/profile/desktop_avatar_upload_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/profile/desktop_avatar_busy_ring.h"
#include "screens/presentation/card_parts.h"
#include "screens/desktop/profile/desktop_profile_avatar.h"
#include "screens/desktop/profile/desktop_profile_dialog_chrome.h"
#include "platform/host_call_error.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kAvatarSize = 86;
constexpr QRgb kLightPanelFill = 0xFFF4F8FF;
constexpr QRgb kDarkPanelFill = 0xFF24344C;
constexpr QRgb kLightPanelBorder = 0xFF9FC4FF;
constexpr QRgb kLightButtonFill = 0xFFE8F1FF;
constexpr QRgb kDarkButtonFill = 0xFF2C405C;
constexpr qreal kDarkPanelBorderOpacity = 0.45;

// Size and weight go through the font, the colour through a style sheet whose transparent
// background lets the panel's fill show behind the text.
QLabel* styledLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new PlainTextLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

QFrame* divider(Brightness brightness, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(cssColor(QColor::fromRgba(AppColors::colorSet(brightness).divider))));
    return line;
}

} // namespace

// The base class takes its title straight from `facades`, because text() reads m_facades, which is
// not constructed at that point. m_panel has to be declared before m_avatar and m_chooseButton,
// since it is passed to them as parent.
DesktopAvatarUploadDialog::DesktopAvatarUploadDialog(QWidget* parent, const AppFacades& facades,
                                                     AvatarImageCache& avatars,
                                                     UserProfile profile)
    : AppDialog(parent, QString::fromStdString(facades.settings.texts().text(TextKey::avatarUploadTitle))),
      m_profile(std::move(profile)), m_panel(new QFrame(this)),
      m_avatar(new DesktopProfileAvatar(avatars, kAvatarSize, true, m_panel)), m_chooseButton(new QPushButton(m_panel)),
      m_chooseGlyph(new CardGlyph(QStringLiteral("image"), 20, 20)),
      m_busyRing(new DesktopAvatarBusyRing(16, 2, QColor::fromRgba(AppColors::kAccent))) {
    setObjectName("desktopAvatarUploadDialog");
    setFixedWidth(kWidth);
    hideDialogTitleLine(*this);
    // Has to come before the first call of text(), which would otherwise use its fallback
    // localisation.
    m_facades.reset(facades);
    // Read once: the colours and style sheets below are fixed from it when the dialog is built.
    const Brightness brightness = facades.settings.effectiveBrightness();
    const bool dark = brightness == Brightness::dark;
    const AppColorSet& colors = AppColors::colorSet(brightness);
    const QColor secondary = QColor::fromRgba(colors.secondaryText);
    const QColor text = QColor::fromRgba(colors.text);
    const QColor accent = QColor::fromRgba(AppColors::kAccent);

    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    headerTexts->addWidget(styledLabel(this->text(TextKey::avatar), 15, QFont::Bold, secondary, this));
    QLabel* title = styledLabel(this->text(TextKey::avatarUploadTitle), 30, QFont::ExtraBold, text, this);
    title->setObjectName("avatarDialogTitle");
    headerTexts->addWidget(title);
    auto* header = new QHBoxLayout;
    header->addLayout(headerTexts, 1);
    header->addWidget(makeDialogCloseButton(*this, this->text(TextKey::close), brightness), 0, Qt::AlignTop);
    contentLayout().addLayout(header);
    contentLayout().addWidget(divider(brightness, this));

    QColor panelBorder = dark ? accent : QColor::fromRgba(kLightPanelBorder);
    // Only the dark border is translucent, the accent at 45 %; the light one is an opaque colour
    // of its own.
    if (dark) {
        panelBorder.setAlphaF(kDarkPanelBorderOpacity);
    }
    m_panel->setObjectName("avatarPickPanel");
    // The style sheet selects by this property because QLabel is a QFrame as well: a bare QFrame
    // rule would draw the border and fill around the labels inside the panel too.
    m_panel->setProperty("avatarPickPanel", true);
    m_panel->setFixedHeight(kPanelHeight);
    m_panel->setCursor(Qt::PointingHandCursor);
    m_panel->setStyleSheet(
        QStringLiteral("QFrame[avatarPickPanel=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(cssColor(QColor::fromRgba(dark ? kDarkPanelFill : kLightPanelFill)))
            .arg(cssColor(panelBorder)));
    // A QFrame has no clicked signal, so eventFilter watches the panel's mouse releases.
    m_panel->installEventFilter(this);
    m_avatar->setProfile(m_profile);

    m_chooseButton->setObjectName("chooseFromAlbumButton");
    m_chooseButton->setCursor(Qt::PointingHandCursor);
    // Otherwise Enter in the dialog could press this button and open the picker.
    m_chooseButton->setAutoDefault(false);
    // The disabled rule repeats the fill, so the button keeps its colour while busy; the single
    // arg replaces both %1 markers.
    m_chooseButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; padding: 0px; min-height: 0px; }"
                       "QPushButton:disabled { background: %1; }")
            .arg(cssColor(QColor::fromRgba(dark ? kDarkButtonFill : kLightButtonFill))));
    m_chooseGlyph->setParent(m_chooseButton);
    m_busyRing->setParent(m_chooseButton);
    // Hidden explicitly, or it would appear together with its parent and start to spin.
    m_busyRing->hide();
    QLabel* chooseText = styledLabel(this->text(TextKey::chooseFromAlbum), 15, QFont::Bold, accent, m_chooseButton);
    chooseText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* buttonRow = new QHBoxLayout(m_chooseButton);
    buttonRow->setContentsMargins(16, 9, 18, 9);
    buttonRow->setSpacing(8);
    buttonRow->addWidget(m_chooseGlyph, 0, Qt::AlignVCenter);
    buttonRow->addWidget(m_busyRing, 0, Qt::AlignVCenter);
    buttonRow->addWidget(chooseText, 0, Qt::AlignVCenter);
    // Measured while the ring is hidden, as layouts skip hidden widgets. The size is that of glyph
    // and text, and fixing it keeps the button steady when the ring takes the glyph's place.
    m_chooseButton->setFixedSize(buttonRow->sizeHint());
    connect(m_chooseButton, &QPushButton::clicked, this, [this] { m_tasks.start(pickImage()); });

    auto* panelLayout = new QVBoxLayout(m_panel);
    // Everything fits the panel's fixed height: the two lines get tight boxes (the fallback font of the
    // Chinese texts would otherwise add a lot of leading).
    panelLayout->setContentsMargins(16, 10, 16, 10);
    // The height adds up as 20 for margins, 86 for the avatar, 30 + 20 for the lines and 3 * 4 for
    // gaps, 168 in all; that leaves at most 42 of the panel's 210 px for the button. Check this
    // sum before changing any of them.
    panelLayout->setSpacing(4);
    QLabel* panelTitle = styledLabel(this->text(TextKey::avatarDropOrChoose), 22, QFont::ExtraBold, text, m_panel);
    panelTitle->setFixedHeight(30);
    QLabel* panelHint = styledLabel(this->text(TextKey::avatarSaveHint), 15, QFont::DemiBold, secondary, m_panel);
    panelHint->setFixedHeight(20);
    panelLayout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    panelLayout->addWidget(panelTitle, 0, Qt::AlignHCenter);
    panelLayout->addWidget(panelHint, 0, Qt::AlignHCenter);
    panelLayout->addWidget(m_chooseButton, 0, Qt::AlignHCenter);
    contentLayout().addWidget(m_panel);
    contentLayout().addWidget(divider(brightness, this));

    QPushButton* cancel = addClosingAction(this->text(TextKey::cancel), QStringLiteral("cancelButton"), QDialog::Rejected);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                         " padding: 8px 14px; min-height: 0px; font-weight: 600; }")
                              .arg(cssColor(secondary)));
    QPushButton* saveButton = addAction(this->text(TextKey::saveAvatar), QStringLiteral("saveAvatarButton"));
    saveButton->setStyleSheet(desktopFilledButtonStyle(12));
    // Save closes the dialog itself, and only once a picture has been chosen.
    connect(saveButton, &QPushButton::clicked, this, &DesktopAvatarUploadDialog::save);
}

OwnedTask<> DesktopAvatarUploadDialog::pickImage() {
    // Disabling the button does not stop clicks on the panel, which start this task as well, so
    // the flag has to be checked here.
    if (m_busy || !m_facades) {
        co_return;
    }
    // Set before the wait, so a click that arrives while the picker is open meets the check above.
    setBusy(true);
    // Stays empty after a HostCallError, so a failure and a cancelled pick end in the same notice.
    std::optional<std::string> picture;
    try {
        picture = co_await m_facades->conversations.pickAvatarImageBase64();
    } catch (const HostCallError&) {
        // A failing picker counts as nothing picked.
    }
    // The dialog may have been closed while the picker was open; then neither the notice nor the
    // preview is wanted.
    if (!isVisible()) {
        co_return;
    }
    setBusy(false);
    // m_chosen is left alone here, so a picture from an earlier pick can still be saved.
    if (!picture) {
        showNotice(this, text(TextKey::noAvatarSelected));
        co_return;
    }
    m_chosen = std::move(picture);
    // Changes the preview only; m_profile keeps the old picture.
    m_avatar->setAvatar(m_profile.avatarAsset, *m_chosen);
}

void DesktopAvatarUploadDialog::save() {
    if (!m_chosen) {
        showNotice(this, text(TextKey::noAvatarSelected));
        return;
    }
    if (m_facades) {
        // Only the two avatar fields are listed as changes, applied to the profile the dialog was
        // opened with.
        UserProfile::Changes changes;
        changes.avatarAsset = m_profile.avatarAsset;
        changes.avatarImageBase64 = *m_chosen;
        m_facades->conversations.updateProfile(m_profile.copyWith(changes));
    }
    accept();
}

bool DesktopAvatarUploadDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only a left release on the panel is consumed; everything else goes on to the base class.
    if (watched == m_panel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_tasks.start(pickImage());
        return true;
    }
    return AppDialog::eventFilter(watched, event);
}

// Showing the ring starts its animation and hiding it stops it, through its show and hide events,
// so nothing else has to drive it. Glyph and ring are switched together so that exactly one takes
// up room in the row.
void DesktopAvatarUploadDialog::setBusy(bool busy) {
    m_busy = busy;
    m_chooseButton->setEnabled(!busy);
    m_chooseGlyph->setVisible(!busy);
    m_busyRing->setVisible(busy);
    m_panel->setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QString DesktopAvatarUploadDialog::text(TextKey key) const {
    const AppLocalizations texts = m_facades ? m_facades->settings.texts() : AppLocalizations::forLanguageCode({});
    return QString::fromStdString(texts.text(key));
}

// Finishes without a result however the dialog was closed; a caller that needs the new avatar has
// to read it from the profile.
QCoro::Task<> showDesktopAvatarUploadDialog(QWidget* parent, const AppFacades& facades, AvatarImageCache& avatars,
                                            UserProfile profile) {
    auto* dialog = new DesktopAvatarUploadDialog(parent, facades, avatars, std::move(profile));
    co_await dialog->run();
}

} // namespace vantrel

/*
 * Shows the user's avatar, with the name and a status line beside it when not compact. Both avatar
 * sizes are built up front and present fills both, so setCompact only switches visibility and
 * needs no data. The name, the status text and its colour come from the facades at each present
 * call.
 */
#include "screens/desktop/shell/desktop_sidebar_profile_block.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/desktop/profile/desktop_profile_avatar.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/desktop_shell_look.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kDotSide = 8;
constexpr int kNamePixelSize = 16;
constexpr int kStatusPixelSize = 12;
constexpr QRgb kConnectedGreen = 0xFF34C759;

// A fixed 8 px disc that paints itself, independent of the theme's colours.
class GreenDot final : public QWidget {
public:
    explicit GreenDot(QWidget* parent) : QWidget(parent) { setFixedSize(kDotSide, kDotSide); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kConnectedGreen));
        painter.drawEllipse(rect());
    }
};

} // namespace

DesktopSidebarProfileBlock::DesktopSidebarProfileBlock(QWidget* parent)
    : QWidget(parent), m_avatar(new DesktopProfileAvatar(m_avatars, kAvatarSize, false, this)),
      m_compactAvatar(new DesktopProfileAvatar(m_avatars, kCompactAvatarSize, false, this)),
      m_details(new QWidget(this)), m_name(new DesktopShellElidedLabel(m_details)),
      m_connected(new PlainTextLabel(m_details)) {
    setObjectName("sidebarProfileBlock");
    // Mouse events pass through the block and its children to whatever lies beneath, so it never
    // acts as a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setObjectName("sidebarProfileName");
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(kNamePixelSize);
    nameFont.setWeight(QFont::Bold);
    m_name->setFont(nameFont);
    m_connected->setObjectName("sidebarConnectedLabel");

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(new GreenDot(m_details));
    // The stretch gives the text the spare width and keeps the dot at the left edge.
    status->addWidget(m_connected, 1);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(3);
    details->addWidget(m_name);
    details->addLayout(status);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_avatar);
    layout->addWidget(m_compactAvatar, 0, Qt::AlignHCenter);
    // The details take all the width the avatar leaves. The name label ignores its own width hint,
    // so a long name is cut instead of widening the block.
    layout->addWidget(m_details, 1);
    // The block starts in the wide form, matching the sidebar's initial state; setCompact returns
    // early when the mode is unchanged and would not hide this avatar.
    m_compactAvatar->hide();
}

void DesktopSidebarProfileBlock::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    // A hidden widget takes no room in the layout, so the compact avatar stands alone and its
    // alignment centres it.
    m_avatar->setVisible(!compact);
    m_details->setVisible(!compact);
    m_compactAvatar->setVisible(compact);
}

void DesktopSidebarProfileBlock::present(const AppFacades& facades) {
    const UserProfile& profile = facades.conversations.profile();
    m_avatar->setProfile(profile);
    m_compactAvatar->setProfile(profile);
    m_name->setFullText(QString::fromStdString(profile.name));
    m_connected->setText(desktopShellText(desktopShellTexts(facades.settings), TextKey::connected));
    // The colour is part of the string, so a change of theme yields a different style and passes
    // the check below.
    const QString style = QStringLiteral("color: %1; font-size: %2px;")
                              .arg(cssColor(desktopShellColor(desktopShellColors(facades.settings).secondaryText)))
                              .arg(kStatusPixelSize);
    // Setting a style sheet makes Qt restyle the label even when the text is the same, so an equal
    // one is skipped.
    if (m_connected->styleSheet() != style) {
        m_connected->setStyleSheet(style);
    }
}

} // namespace vantrel

/*
 * Lays out the bar above a conversation once and refills it through present(), which takes the
 * contact, the texts and the brightness together. The labels get their text and colour there,
 * while the rule at the bottom is painted by hand from the brightness that present() stored. The
 * back button does nothing itself beyond emitting a signal.
 */
#include "screens/desktop/conversation/desktop_conversation_header.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/chats/desktop_chats_small_avatar.h"
#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/avatar_image_cache.h"

namespace vantrel {
namespace {

// The header shows one avatar at a time.
constexpr std::size_t kAvatarCacheCapacity = 4;
constexpr int kBackIconSize = 26;

// Style sheets re-polish the label: set only when the colour changes.
void setTextColor(QLabel* label, const QColor& color) {
    const QString style =
        QStringLiteral("color: %1; background: transparent;").arg(cssColor(color));
    if (label->styleSheet() != style) {
        label->setStyleSheet(style);
    }
}

} // namespace

// The avatar widget takes a reference to the cache, so m_avatars has to be declared, and thereby
// constructed, before m_avatar.
DesktopConversationHeader::DesktopConversationHeader(QWidget* parent)
    : QWidget(parent), m_avatars(std::make_unique<AvatarImageCache>(kAvatarCacheCapacity)),
      m_back(new QToolButton(this)), m_avatar(new DesktopSmallAvatar(*m_avatars, kAvatarSize, this)),
      m_name(new DesktopShellElidedLabel(this)), m_subtitle(new DesktopShellElidedLabel(this)) {
    setObjectName(QStringLiteral("conversationHeader"));
    setFixedHeight(kHeight);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setAutoRaise(true);
    // The platform's own word for "back", translated with the toolkit.
    m_back->setToolTip(QKeySequence(Qt::Key_Back).toString(QKeySequence::NativeText));
    m_back->setIcon(desktopConversationGlyphIcon(QStringLiteral("chevron_left"), kBackIconSize,
                                                 QColor::fromRgba(AppColors::kAccent)));
    m_back->setIconSize(QSize(kBackIconSize, kBackIconSize));
    m_back->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    // Hidden until a present() call asks for it.
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, &DesktopConversationHeader::backRequested);
    m_name->setObjectName(QStringLiteral("conversationName"));
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(18);
    nameFont.setWeight(QFont::Bold);
    m_name->setFont(nameFont);
    m_subtitle->setObjectName(QStringLiteral("conversationSubtitle"));
    QFont subtitleFont = m_subtitle->font();
    subtitleFont.setPixelSize(13);
    m_subtitle->setFont(subtitleFont);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    // The stretches above and below keep the name and subtitle centred together in the fixed
    // height.
    texts->addStretch();
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    texts->addStretch();
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the pixel row where paintEvent() draws the
    // rule.
    row->setContentsMargins(22, 0, 22, 1);
    row->setSpacing(0);
    // A hidden back button takes no room, but the spacing after it stays: without the button the
    // avatar starts at 22 + 4 = 26 pixels.
    row->addWidget(m_back);
    row->addSpacing(4);
    row->addWidget(m_avatar);
    row->addSpacing(12);
    row->addLayout(texts, 1);
}

// Defined here because the header only forward-declares AvatarImageCache, and the unique_ptr needs
// the complete type to delete it.
DesktopConversationHeader::~DesktopConversationHeader() = default;

void DesktopConversationHeader::present(const Contact& contact, const AppLocalizations& texts,
                                        Brightness brightness, bool showsBack) {
    m_brightness = brightness;
    m_back->setVisible(showsBack);
    m_avatar->setContact(contact);
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_name->setFullText(QString::fromStdString(contact.name));
    setTextColor(m_name, QColor::fromRgba(colors.text));
    if (contact.isOnline) {
        QStringList parts;
        // Empty parts are left out so that no separator dangles: a device name with an empty
        // signature shows the name alone, and two empty parts give an empty subtitle.
        for (const std::string& part : {contact.deviceName, contact.signature}) {
            if (!part.empty()) {
                parts << QString::fromStdString(part);
            }
        }
        m_subtitle->setFullText(parts.join(QStringLiteral(" · ")));
        setTextColor(m_subtitle, QColor::fromRgba(AppColors::kAccent));
    } else {
        m_subtitle->setFullText(QString::fromStdString(texts.text(TextKey::offlineCannotSend)));
        setTextColor(m_subtitle, QColor::fromRgba(colors.secondaryText));
    }
    // The labels repaint themselves, but the rule is this widget's own drawing and needs a repaint
    // when the brightness changes.
    update();
}

void DesktopConversationHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The last pixel row: y = 71 at the fixed height of 72.
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     QColor::fromRgba(AppColors::colorSet(m_brightness).divider));
}

} // namespace vantrel

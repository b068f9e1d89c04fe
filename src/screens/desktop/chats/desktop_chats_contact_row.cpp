/*
 * Shows one conversation as a row of child widgets with a menu button. Data enters through
 * present(), which stores the contact data, language and brightness, fills the children and then
 * calls applyColors(), which reads those stored values. The selected background is painted by the
 * row itself, behind its children. User input leaves only as signals, clicked() and
 * actionChosen(), so the row never changes a conversation itself.
 */
#include "screens/desktop/chats/desktop_chats_contact_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/chats/desktop_chats_small_avatar.h"
#include "screens/presentation/click_tracker.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/unread_badge.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/asset_icon.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// The row's right margin is a third of this, so keep it divisible by 3.
constexpr int kRowPadding = 12;
constexpr int kMenuButtonSide = 32;
constexpr qreal kRowRadius = 18;
constexpr qreal kDotsGlyphSize = 22;
// Alphas out of 255: the accent fill is about 8 % opaque, its outline about 27 %.
constexpr int kSelectedFillAlpha = 20;
constexpr int kSelectedOutlineAlpha = 70;

// fromRgba keeps the alpha byte, which the QColor(QRgb) constructor would ignore.
QColor color(QRgb value) {
    return QColor::fromRgba(value);
}

// Sets a label's colour, size and weight through its own style sheet (the window's sheet colours
// every label), touching it only when the style differs.
void styleLabel(QLabel& label, const QColor& textColor, int pixelSize, bool bold) {
    const QString sheet = QStringLiteral("background: transparent; color: %1; font-size: %2px; font-weight: %3;")
                              .arg(cssColor(textColor))
                              .arg(pixelSize)
                              .arg(bold ? 700 : 400);
    // Setting a style sheet makes Qt polish the widget again even when the text is the same, so
    // equal sheets are skipped.
    if (label.styleSheet() != sheet) {
        label.setStyleSheet(sheet);
    }
}

QString text(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace

// The badge is a child of the button and sits in no layout, so setUnreadCount() and resizeEvent()
// have to position it by hand.
DesktopChatsMenuButton::DesktopChatsMenuButton(QWidget* parent)
    : QAbstractButton(parent), m_badge(new UnreadBadge(this)) {
    setObjectName("contactMenuButton");
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kMenuButtonSide, kMenuButtonSide);
}

void DesktopChatsMenuButton::setUnreadCount(int count) {
    if (count == m_badge->count()) {
        return;
    }
    // The order matters: the size hint follows the new count, and centring needs the new size. A
    // badge 20 px wide lands at x = (32 - 20) / 2 = 6.
    m_badge->setCount(count);
    m_badge->resize(m_badge->sizeHint());
    m_badge->move((width() - m_badge->width()) / 2, (height() - m_badge->height()) / 2);
    // Repaints the button as well as the badge, because the dots appear or vanish when the count
    // crosses zero.
    update();
}

void DesktopChatsMenuButton::setDotsColor(const QColor& color) {
    if (color != m_dotsColor) {
        m_dotsColor = color;
        update();
    }
}

// Depends on the badge's count alone, so dots and number cannot both be painted; zero and negative
// counts give dots.
bool DesktopChatsMenuButton::showsDots() const {
    return m_badge->count() < 1;
}

QSize DesktopChatsMenuButton::sizeHint() const {
    return {kMenuButtonSide, kMenuButtonSide};
}

void DesktopChatsMenuButton::paintEvent(QPaintEvent*) {
    if (!showsDots()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintMaterialGlyph(painter, QRectF(rect()), QStringLiteral("more_horiz"), kDotsGlyphSize, m_dotsColor);
}

void DesktopChatsMenuButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    m_badge->move((width() - m_badge->width()) / 2, (height() - m_badge->height()) / 2);
}

// Widgets created here without a parent get the row as parent once their layouts are attached to
// it. The menu is in no layout, so it is given its parent directly.
DesktopChatContact::DesktopChatContact(AvatarImageCache& avatars, QWidget* parent)
    : QWidget(parent), m_avatar(new DesktopSmallAvatar(avatars, kAvatarSize)),
      m_name(new DesktopShellElidedLabel), m_preview(new DesktopShellElidedLabel), m_time(new PlainTextLabel),
      m_linkState(new PlainTextLabel), m_menuButton(new DesktopChatsMenuButton), m_menu(new QMenu(this)) {
    setObjectName("desktopChatContact");
    setCursor(Qt::PointingHandCursor);
    connect(new ClickTracker(this), &ClickTracker::clicked, this, &DesktopChatContact::clicked);
    m_name->setObjectName("contactName");
    m_preview->setObjectName("contactPreview");
    m_time->setObjectName("contactTime");
    m_linkState->setObjectName("contactLinkState");
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_linkState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_name);
    texts->addWidget(m_preview);

    auto* status = new QVBoxLayout;
    status->setSpacing(4);
    status->addWidget(m_time);
    status->addWidget(m_linkState);

    auto* row = new QHBoxLayout(this);
    // The right margin is 12 / 3 = 4; the 32 px menu button leaves another 5 px or so around its
    // 22 px glyph.
    row->setContentsMargins(kRowPadding, kRowPadding, kRowPadding / 3, kRowPadding);
    row->setSpacing(10);
    row->addWidget(m_avatar);
    // Only the name and preview column stretches; time, link state and button keep their own
    // widths, and the elided labels take what is left.
    row->addLayout(texts, 1);
    row->addLayout(status);
    row->addWidget(m_menuButton);

    m_menu->setObjectName("contactMenu");
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 14px 28px 14px 20px; }"));
    // Both actions start without text: the wording depends on language and trust, which present()
    // supplies.
    m_toggleTrust = m_menu->addAction(QString());
    m_toggleTrust->setObjectName("toggleTrust");
    m_delete = m_menu->addAction(QString());
    m_delete->setObjectName("deleteConversation");
    connect(m_toggleTrust, &QAction::triggered, this,
            [this] { Q_EMIT actionChosen(DesktopContactAction::toggleTrust); });
    connect(m_delete, &QAction::triggered, this,
            [this] { Q_EMIT actionChosen(DesktopContactAction::deleteConversation); });
    // popup() returns at once instead of running a nested event loop as exec() would, so present()
    // can go on updating the row while the menu is open. The menu opens at the button's lower left
    // corner.
    connect(m_menuButton, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
}

void DesktopChatContact::present(const DesktopChatContactData& data, const AppLocalizations& texts,
                                 Brightness brightness) {
    // The language is compared too, because the link state and menu texts are looked up here and
    // are not part of the data. m_brightness is empty until the first call, so that call always
    // fills the row, even with data equal to the defaults.
    const std::string languageCode(texts.code());
    if (data == m_data && languageCode == m_languageCode && m_brightness == brightness) {
        return;
    }
    // Stored before applyColors() and the next paint, which both read the members and not the
    // arguments.
    m_data = data;
    m_languageCode = languageCode;
    m_brightness = brightness;

    m_avatar->setContact(data.contact);
    m_name->setFullText(QString::fromStdString(data.contact.name));
    m_preview->setFullText(data.preview);
    m_time->setText(data.timeText);
    // A failed link reads "not connected" just like a closed one; only the red preview set in
    // applyColors() tells them apart.
    m_linkState->setText(text(texts, data.linkState == PeerLinkState::connected    ? TextKey::connected
                                     : data.linkState == PeerLinkState::connecting ? TextKey::connecting
                                                                                    : TextKey::notConnected));
    m_menuButton->setUnreadCount(data.unreadCount);
    // The label names the state the choice switches to.
    m_toggleTrust->setText(text(texts, data.contact.isTrusted ? TextKey::confirmReceive : TextKey::autoReceive));
    m_delete->setText(text(texts, TextKey::deleteConversation));
    applyColors();
    // The children repaint themselves, but the selected background belongs to the row and needs
    // its own repaint.
    update();
}

void DesktopChatContact::applyColors() {
    const AppColorSet& colors = AppColors::colorSet(m_brightness.value_or(Brightness::light));
    const bool online = m_data.contact.isOnline;
    const QColor accent = color(AppColors::kAccent);
    styleLabel(*m_name, color(online ? colors.text : colors.secondaryText), 15, true);

    // The first matching case wins: failed link, then offline, then selected. A selected contact
    // that is offline with a failed link therefore gets a red preview in normal weight, not a bold
    // accent one.
    QColor previewColor = color(colors.secondaryText);
    bool previewBold = false;
    if (m_data.linkState == PeerLinkState::failed) {
        previewColor = color(AppColors::kAlertRed);
    } else if (!online) {
        previewColor = color(colors.disabledText);
    } else if (m_data.selected) {
        previewColor = accent;
        previewBold = true;
    }
    styleLabel(*m_preview, previewColor, 13, previewBold);
    styleLabel(*m_time, color(colors.secondaryText), 12, false);
    styleLabel(*m_linkState, m_data.linkState == PeerLinkState::connected ? accent : color(colors.secondaryText), 12,
               false);
    m_menuButton->setDotsColor(color(colors.secondaryText));
}

void DesktopChatContact::paintEvent(QPaintEvent*) {
    if (!m_data.selected) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color(AppColors::kAccent);
    fill.setAlpha(kSelectedFillAlpha);
    QColor outline = color(AppColors::kAccent);
    outline.setAlpha(kSelectedOutlineAlpha);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    // A 1 px pen is centred on its path, so the rectangle is inset by half a pixel to keep the
    // whole outline inside the widget: a row 300 px wide is outlined from 0.5 to 299.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
}

} // namespace vantrel

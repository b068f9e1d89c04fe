/*
 * Draws one conversation as a card and turns taps on it into signals. The widgets are built once
 * in the row's constructor; `present` then copies the contact's data into the row and pushes it on
 * to the avatar, the labels and the menu button, so a row can be given another contact at any
 * time. The avatar and the button keep their own small state and repaint themselves. The menu
 * works from an id captured apart from the shown data, which is why `openMenu` and `present` both
 * take part in setting it.
 */
#include "screens/phone/phone_chat_list_row.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/unread_badge.h"
#include "widgets/phone_look.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/avatar_image.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

// The side of the dot with its white ring. The coloured circle is inset by 3 px on each side, so
// it is 20 - 6 = 14 px wide.
constexpr int kDotSide = 20;
// The widest the link state gets beside the menu button.
constexpr int kLinkStateMaxWidth = 120;
constexpr int kDotReach = 3;
constexpr QRgb kEllipsisColor = 0xFFC7CAD7;
constexpr QSize kEllipsisTarget{30, 26};

// The "symbol.wifi" icon on its tile, faded unless connected.
class WifiMark final : public QWidget {
public:
    explicit WifiMark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(15, 15); }
    // The row calls this on each `present`, so an unchanged state is filtered out here and causes
    // no repaint.
    void setConnected(bool connected) {
        if (connected != m_connected) {
            m_connected = connected;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        AssetIconStyle style;
        style.size = 15;
        style.tile = true;
        style.opacity = m_connected ? 1.0 : 0.4;
        paintAssetIcon(painter, QPointF(0, 0), "symbol.wifi", style);
    }

private:
    bool m_connected = false;
};

// The link dot: a white disc with, 3 px in, a filled circle of the link's colour.
class LinkDot final : public QWidget {
public:
    explicit LinkDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(kDotSide, kDotSide);
        // Mouse events pass through the dot to what lies beneath it, as if it were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::white);
        // The 2 px pen is centred on the outline, so an inset of half its width keeps the ring
        // whole: the ellipse runs from 1 to 19 and the ring's outer edge from 0 to 20.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
    }

private:
    QColor m_color;
};

} // namespace

PhoneChatAvatar::PhoneChatAvatar(AvatarImageCache& cache, QWidget* parent)
    : QWidget(parent), m_image(new AvatarImage(cache, kSize, this)), m_dot(new LinkDot(this)) {
    // A child is clipped to its parent, so the widget has to be larger than the image by the dot's
    // reach: 64 + 3 = 67 px each way, with the image at 0 to 64 and the dot at 47 to 67.
    setFixedSize(kSize + kDotReach, kSize + kDotReach);
    m_image->setCornerRadius(12);
    m_image->move(0, 0);
    // Over the avatar's bottom-right corner, reaching 3 px beyond it.
    m_dot->move(kSize + kDotReach - kDotSide, kSize + kDotReach - kDotSide);
    // Siblings paint in stacking order, and the dot must stay above the image it overlaps.
    m_dot->raise();
}

void PhoneChatAvatar::present(const Contact& contact, bool connected, Brightness brightness) {
    m_image->setSource(AvatarSource{contact.avatarAsset, QString::fromStdString(contact.avatarImageBase64),
                                    contact.platform});
    // Kept here as well as in the dot, because `dotColor` answers from this member and `LinkDot`
    // has no getter.
    m_dotColor = connected ? phoneColor(AppColors::kAccent) : phoneColor(AppColors::colorSet(brightness).disabledText);
    // The cast holds because the constructor puts nothing but a `LinkDot` in this pointer. That
    // type is local to this source file, so the member is declared as a plain QWidget.
    static_cast<LinkDot*>(m_dot)->setColor(m_dotColor);
}

PhoneChatMenuButton::PhoneChatMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("contactMenuButton");
    setCursor(Qt::PointingHandCursor);
}

void PhoneChatMenuButton::setUnreadCount(int count) {
    if (count != m_count) {
        m_count = count;
        // The badge's width follows its text, so the layout has to read `sizeHint` again. A
        // repaint alone would draw a wider badge in the room of the previous one.
        updateGeometry();
        update();
    }
}

QString PhoneChatMenuButton::badgeText() const { return showsEllipsis() ? QString() : UnreadBadge::textForCount(m_count); }

QSize PhoneChatMenuButton::badgeSize() const {
    if (showsEllipsis()) {
        return {};
    }
    const int textWidth = QFontMetrics(phoneFont(11, QFont::ExtraBold)).horizontalAdvance(badgeText());
    // Adds 6 px on either side of the text but keeps at least a square: a 6 px wide text gives 18
    // and so 20, which the corner radius of 10 turns into a circle, while a 22 px wide text gives
    // 34.
    return {std::max(20, textWidth + 12), 20};
}

QSize PhoneChatMenuButton::sizeHint() const {
    // Each dimension takes the larger value on its own. A 34 by 20 badge gives 34 by 26; for the
    // ellipsis `badgeSize` is a default QSize with both sides -1, so the target size of 30 by 26
    // remains.
    return badgeSize().expandedTo(kEllipsisTarget);
}

void PhoneChatMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsEllipsis()) {
        paintMaterialGlyph(painter, QRectF(rect()), QStringLiteral("more_horiz"), 26, phoneColor(kEllipsisColor));
        return;
    }
    const QSize badge = badgeSize();
    // The box is centred in whatever size the layout gave: in a 26 px high button the 20 px high
    // badge starts at y = 3.
    const QRectF box((width() - badge.width()) / 2.0, (height() - badge.height()) / 2.0, badge.width(), badge.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(phoneColor(AppColors::kAlertRed));
    painter.drawRoundedRect(box, 10, 10);
    painter.setFont(phoneFont(11, QFont::ExtraBold));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, badgeText());
}

// The child widgets start without a parent and become the row's when their layouts are joined to
// its own. The menu enters no layout, so it gets the row as its parent here.
PhoneChatRow::PhoneChatRow(AvatarImageCache& avatars, QWidget* parent)
    : PhoneTappableRow(parent), m_avatar(new PhoneChatAvatar(avatars)), m_name(new DesktopShellElidedLabel),
      m_wifi(new WifiMark), m_preview(new DesktopShellElidedLabel), m_time(new PlainTextLabel),
      m_linkState(new DesktopShellElidedLabel), m_menuButton(new PhoneChatMenuButton), m_menu(new QMenu(this)) {
    setObjectName("phoneChatRow");
    setTappable(true);
    connect(this, &PhoneTappableRow::tapped, this, &PhoneChatRow::clicked);
    m_name->setObjectName("contactName");
    m_preview->setObjectName("contactPreview");
    m_time->setObjectName("contactTime");
    m_linkState->setObjectName("contactLinkState");
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_linkState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_linkState->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_linkState->setMaximumWidth(kLinkStateMaxWidth);

    // Two lines beside the avatar: the name with the time at its end, then the preview with the link
    // state and the menu at its end. The name reaches to the time, so on a phone's narrow screen the
    // link state takes its width from the preview only.
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    nameLine->addWidget(m_name, 1);
    nameLine->addWidget(m_time);

    auto* previewLine = new QHBoxLayout;
    previewLine->setSpacing(6);
    previewLine->addWidget(m_wifi);
    previewLine->addWidget(m_preview, 1);
    previewLine->addWidget(m_linkState);
    previewLine->addWidget(m_menuButton);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Equal stretches above and below the two lines keep them centred against the avatar.
    texts->addStretch(1);
    texts->addLayout(nameLine);
    texts->addLayout(previewLine);
    texts->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    row->addWidget(m_avatar);
    row->addLayout(texts, 1);

    m_menu->setObjectName("contactMenu");
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 28px 0 20px; }"));
    // Both actions start without text. `nameMenuChoices` fills it in, since the wording depends on
    // the language and, for the first, on the contact.
    m_toggleTrust = m_menu->addAction(QString());
    m_toggleTrust->setObjectName("toggleTrust");
    m_delete = m_menu->addAction(QString());
    m_delete->setObjectName("deleteConversation");
    // The id is read when the item is chosen, not when the connection is made, and comes from
    // `m_menuContact` because `m_data` may hold another contact by then.
    connect(m_toggleTrust, &QAction::triggered, this,
            [this] { Q_EMIT actionChosen(PhoneContactAction::toggleTrust, m_menuContact); });
    connect(m_delete, &QAction::triggered, this,
            [this] { Q_EMIT actionChosen(PhoneContactAction::deleteConversation, m_menuContact); });
    connect(m_menuButton, &QAbstractButton::clicked, this, &PhoneChatRow::openMenu);
}

void PhoneChatRow::openMenu() {
    m_menuContact = m_data.contact.id;
    nameMenuChoices();
    // `popup` returns without waiting for a choice, so `present` can run while the menu is open.
    // If the row goes from contact A to B meanwhile, the choice still reports A.
    m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

void PhoneChatRow::nameMenuChoices() {
    // The item names the state that choosing it leads to.
    m_toggleTrust->setText(phoneText(m_texts, m_data.contact.isTrusted ? TextKey::confirmReceive : TextKey::autoReceive));
    m_delete->setText(phoneText(m_texts, TextKey::deleteConversation));
}

void PhoneChatRow::present(const DesktopChatContactData& data, const AppLocalizations& texts, Brightness brightness) {
    // The data and the texts are kept because `openMenu` words the choices from them later,
    // outside this call.
    m_data = data;
    m_texts = texts;
    m_brightness = brightness;
    const AppColorSet& colors = AppColors::colorSet(brightness);
    // Two separate inputs: being offline fades the card and greys the name, while the link state
    // drives the dot, the wifi mark and the link text.
    const bool offline = !data.contact.isOnline;
    const bool connected = data.linkState == PeerLinkState::connected;
    const QColor secondary = phoneColor(colors.secondaryText);
    const QColor disabled = phoneColor(colors.disabledText);

    m_avatar->present(data.contact, connected, brightness);
    m_name->setFullText(QString::fromStdString(data.contact.name));
    stylePhoneLabel(*m_name, offline ? disabled : phoneColor(colors.text), 17, QFont::DemiBold);
    static_cast<WifiMark*>(m_wifi)->setConnected(connected);
    m_preview->setFullText(data.preview);
    stylePhoneLabel(*m_preview, connected ? disabled : secondary, 13, QFont::Normal);
    m_time->setText(data.timeText);
    stylePhoneLabel(*m_time, secondary, 12, QFont::Medium);
    m_linkState->setFullText(desktopConnectionSubtitle(texts, data.linkState));
    stylePhoneLabel(*m_linkState, connected ? phoneColor(AppColors::kAccent) : secondary, 12, QFont::Medium);
    m_menuButton->setUnreadCount(data.unreadCount);
    // An open menu keeps acting on, and naming the choices of, the contact it was opened on.
    if (!m_menu->isVisible()) {
        m_menuContact = data.contact.id;
        nameMenuChoices();
    }

    if (offline) {
        // The effect is reused from call to call. `setGraphicsEffect` makes the row its owner, so
        // no member is needed to keep it.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(kOfflineOpacity);
    } else if (graphicsEffect() != nullptr) {
        // Passing null deletes the installed effect, after which `rowOpacity` reports 1.0.
        setGraphicsEffect(nullptr);
    }
    update();
}

qreal PhoneChatRow::rowOpacity() const {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

void PhoneChatRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Paints the card only; the children draw themselves on top, and an offline row's effect fades
    // card and children together.
    paintPhoneCard(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, m_brightness, false);
}

} // namespace vantrel

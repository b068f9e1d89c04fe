/*
 * Draws one message of a phone conversation as a rounded bubble and turns presses on it into
 * opening, a request for the actions menu or a button's action. Each present stores the message
 * and the look, then refreshes preview, texts and controls; widgets that depend on the kind or
 * status are made on first need and afterwards shown or hidden. Buttons start coroutines through
 * m_tasks, and the facades are checked before use. A left press starts a timer, and whether the
 * release, a movement or the timeout comes first decides between a tap, nothing and a long press.
 */
#include "screens/phone/phone_message_bubble.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleHints>
#include <QVBoxLayout>

#include "models/media_format_utils.h"
#include "screens/desktop/conversation/bubble_main_text.h"
#include "screens/desktop/conversation/desktop_conversation_file_action_row.h"
#include "screens/desktop/conversation/desktop_conversation_message_actions.h"
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "screens/desktop/progress/desktop_transfer_progress_panel.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_image_viewer.h"
#include "screens/phone/phone_message_previews.h"
#include "screens/phone/phone_navigator.h"
#include "widgets/phone_look.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/accent_text_colors.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/asset_icon.h"
#include "widgets/breakable_text_label.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kInset = 13;
// The heart takes the 34 px at the right edge, its 32 px side and a gap of 2 (see resizeEvent), so
// this inset keeps the column 2 px clear of it.
constexpr int kHeartInset = 36;
constexpr int kHeartSide = 32;

QLabel* bubbleLabel(const char* name) {
    auto* label = new PlainTextLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // With this policy Qt leaves the context menu to the parent, so a right click on the text
    // reaches the bubble's contextMenuEvent.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

QString kindGlyph(TransferKind kind) {
    switch (kind) {
    case TransferKind::text:
        return QStringLiteral("text_fields");
    case TransferKind::image:
        return QStringLiteral("photo");
    case TransferKind::video:
        return QStringLiteral("videocam");
    case TransferKind::audio:
        return QStringLiteral("music_note");
    case TransferKind::clipboard:
        return QStringLiteral("content_paste");
    case TransferKind::folderZip:
        return QStringLiteral("archive");
    // Plain files share the glyph after the switch with any value that has no case of its own.
    case TransferKind::file:
        break;
    }
    return QStringLiteral("description");
}

QString actionButtonStyle(const QColor& color, bool filled) {
    // The outline is the text colour at 38 % opacity, so one colour argument serves both forms of
    // the button.
    QColor outline = color;
    outline.setAlphaF(0.38F);
    return filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px; "
                                   "min-height: 30px; padding: 0 12px; font-size: 12px; font-weight: 700; }")
                        .arg(cssColor(color))
                  : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                   "border-radius: 7px; min-height: 30px; padding: 0 10px; font-size: 12px; "
                                   "font-weight: 700; }")
                        .arg(cssColor(color), cssColor(outline));
}

void applyStyle(QWidget& widget, const QString& style) {
    // Setting a style sheet makes Qt work out the widget's style again, even if the text is the
    // same. present may run often for one bubble, so an unchanged sheet is skipped.
    if (widget.styleSheet() != style) {
        widget.setStyleSheet(style);
    }
}

} // namespace

// 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". MB is the largest unit, so
// 5 GB reads "5120.0 MB". Rounding comes after the unit is chosen: one byte below a megabyte reads
// "1024.0 KB". QString::number ignores the locale, so the decimal sign is a point in all
// languages.
QString phoneFormatBytes(std::int64_t bytes) {
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1024 * 1024) {
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    }
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString phoneKindLabel(const AppLocalizations& texts, const TransferMessage& message) {
    QString label = desktopKindName(texts, effectiveTransferKind(message));
    // An unknown size leaves just the kind's name; a known size of zero is still written, as "0
    // B".
    if (message.bytes) {
        label += QStringLiteral(" · ") + phoneFormatBytes(*message.bytes);
    }
    return label;
}

PhoneMessageBubble::PhoneMessageBubble(const AppFacades& facades, QWidget* anchor, QWidget* parent)
    : QWidget(parent), m_anchor(anchor), m_column(new QVBoxLayout(this)), m_kindIcon(new PlainTextLabel),
      m_subtitle(bubbleLabel("messageSubtitle")), m_saved(new BreakableTextLabel),
      m_progress(
          new DesktopTransferProgressPanel(nullptr, DesktopTransferProgressPanel::ZipExport::notOffered)),
      m_pending(new QWidget), m_receive(new QPushButton), m_reject(new QPushButton),
      m_resend(new QPushButton), m_heart(new PhoneIconButton(kHeartSide, 20, this)) {
    // The heart is the one control created with the bubble as its parent: it floats in the corner
    // outside the column, while the layouts adopt the others.
    m_facades.reset(facades);
    setObjectName("phoneMessageBubble");
    setMaximumWidth(kMaxWidth);
    m_kindIcon->setObjectName("messageKindIcon");
    m_saved->setObjectName("savedLocation");
    m_saved->setContextMenuPolicy(Qt::NoContextMenu);
    // The icon font draws a glyph for the name set as the label's text, so without this font the
    // label would show the bare word.
    QFont glyphFont(kMaterialIconsFamily);
    glyphFont.setPixelSize(30);
    m_kindIcon->setFont(glyphFont);
    m_receive->setObjectName("receiveButton");
    m_reject->setObjectName("rejectButton");
    m_resend->setObjectName("resendButton");
    m_heart->setObjectName("favoriteButton");
    for (QPushButton* button : {m_receive, m_reject, m_resend}) {
        button->setCursor(Qt::PointingHandCursor);
    }
    auto* pendingRow = new QHBoxLayout(m_pending);
    pendingRow->setContentsMargins(0, 4, 0, 0);
    pendingRow->setSpacing(8);
    pendingRow->addWidget(m_receive);
    pendingRow->addWidget(m_reject);
    pendingRow->addStretch(1);

    // This is the fixed part of the column. Widgets made later are placed relative to it: a
    // preview at the top, the title before the subtitle, the file row before the pending buttons.
    // Changing the order here moves them too.
    m_column->setSpacing(6);
    m_column->addWidget(m_kindIcon);
    m_column->addWidget(m_subtitle);
    m_column->addWidget(m_saved);
    m_column->addWidget(m_progress);
    m_column->addWidget(m_pending);
    m_column->addWidget(m_resend, 0, Qt::AlignLeft);

    // The handlers read m_message at the click, so they act on the message as last presented, not
    // as it was when the bubble was made.
    connect(m_receive, &QPushButton::clicked, this, [this] {
        if (m_facades) {
            m_tasks.start(m_facades->conversations.accept(m_message));
        }
    });
    connect(m_reject, &QPushButton::clicked, this, [this] {
        if (m_facades) {
            m_tasks.start(m_facades->conversations.reject(m_message));
        }
    });
    connect(m_resend, &QPushButton::clicked, this, [this] { m_tasks.start(resend()); });
    // A favourite stops being one; anything else becomes one, with an undo on the notice.
    connect(m_heart, &QAbstractButton::clicked, this, [this] {
        if (m_facades) {
            // Asked at the press rather than read off the drawn heart, which shows the state of
            // the last present.
            const bool wasFavorite = m_facades->media.isFavoriteFile(m_message.id);
            m_tasks.start(desktopToggleMessageFavorite(*m_facades, m_anchor, m_message, wasFavorite));
        }
    });

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Set before the signal, so the release that ends this press is not taken for a tap,
        // whatever the receiver does meanwhile.
        m_longPressed = true;
        Q_EMIT actionsRequested(m_message, m_pressGlobal);
    });
}

bool PhoneMessageBubble::showsFileControls() const {
    // The right inset, the file row and the heart all depend on this one answer; if they differed,
    // the heart could lie over the text or leave an empty strip.
    return desktopCanOpen(m_message) && m_message.status != TransferStatus::pending;
}

QColor PhoneMessageBubble::textColor() const {
    // An outgoing bubble has the same blue gradient in light and dark, so its text ignores the
    // brightness; an incoming one takes both surface and text from the theme.
    return isOutgoing() ? QColor(Qt::white) : phoneColor(AppColors::colorSet(m_look.brightness).text);
}

QColor PhoneMessageBubble::mutedColor() const {
    return isOutgoing() ? secondaryTextOnAccent() : phoneColor(AppColors::colorSet(m_look.brightness).secondaryText);
}

void PhoneMessageBubble::present(const TransferMessage& message, const PhoneBubbleLook& look) {
    // Stored first, because the steps below and paintEvent read the members rather than these
    // arguments.
    m_message = message;
    m_look = look;
    setProperty("messageId", QString::fromStdString(message.id));
    const AppLocalizations texts = AppLocalizations::forLanguageCode(look.languageCode);
    presentPreview();
    presentTexts(texts);
    presentControls(texts);
    // With file controls the right margin is 36, otherwise 13. It is set on each call because a
    // change of status can bring the controls in or take them away.
    m_column->setContentsMargins(kInset, 11, showsFileControls() ? kHeartInset : kInset, 11);
    // The background is painted by the bubble itself from the stored message and look, so changes
    // to the child widgets alone would not redraw it.
    update();
}

void PhoneMessageBubble::presentPreview() {
    const bool image = m_message.kind == TransferKind::image;
    const bool video = m_message.kind == TransferKind::video;
    // Made once and then reused. Without facades no preview is made, and a later present tries
    // again.
    if (image && m_imagePreview == nullptr && m_facades) {
        m_imagePreview = new PhoneImagePreviewGrid(m_facades->conversations, isOutgoing());
        m_column->insertWidget(0, m_imagePreview);
    }
    if (video && m_videoPreview == nullptr && m_facades) {
        m_videoPreview = new PhoneVideoPreview(m_facades->conversations, isOutgoing());
        m_column->insertWidget(0, m_videoPreview);
    }
    if (m_imagePreview != nullptr) {
        m_imagePreview->setVisible(image);
        if (image) {
            m_imagePreview->present(m_message);
        }
    }
    if (m_videoPreview != nullptr) {
        m_videoPreview->setVisible(video);
        if (video) {
            m_videoPreview->present(m_message);
        }
    }
    // Pictures and videos have a preview, and text and clipboard messages show their own words, so
    // the icon is left for the other kinds.
    const bool iconShown = !image && !video && m_message.kind != TransferKind::text &&
                           m_message.kind != TransferKind::clipboard;
    m_kindIcon->setVisible(iconShown);
    if (iconShown) {
        // The glyph follows the effective kind, while the choice between icon and preview follows
        // the stored one. A message stored as a file but effectively a video therefore gets the
        // video glyph and no preview.
        m_kindIcon->setText(kindGlyph(effectiveTransferKind(m_message)));
        applyStyle(*m_kindIcon, QStringLiteral("QLabel { background: transparent; color: %1; }")
                                    .arg(cssColor(isOutgoing() ? QColor(Qt::white) : phoneColor(AppColors::kAccent))));
    }
}

void PhoneMessageBubble::presentTexts(const AppLocalizations& texts) {
    const auto value = [](const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); };
    QString title;
    switch (m_message.kind) {
    case TransferKind::text:
        title = value(m_message.text);
        break;
    case TransferKind::clipboard:
        // A clipboard message without text gets a standing title; one whose text is present but
        // empty keeps the empty text.
        title = m_message.text ? value(m_message.text) : phoneText(texts, TextKey::clipboardContent);
        break;
    default: {
        // Three pictures give the group title with the number 3; a single picture falls back to
        // its file name like any other file, or to the "unnamed" text if it has none.
        const std::size_t pictures = m_message.kind == TransferKind::image ? m_message.fileAttachments().size() : 0;
        title = pictures >= 2 ? desktopImageGroupTitle(texts, static_cast<int>(pictures))
                              : (m_message.fileName ? value(m_message.fileName) : phoneText(texts, TextKey::unnamed));
    }
    }
    // Message text is set in normal weight, file names and group titles in semi-bold.
    const bool isText = m_message.kind == TransferKind::text || m_message.kind == TransferKind::clipboard;
    if (m_title == nullptr) {
        // A bubble shows one message for its whole life, so its kind decides the title once.
        m_title = makeBubbleMainText(m_message.kind, "messageTitle");
        m_column->insertWidget(m_column->indexOf(m_subtitle), m_title);
    }
    setBubbleMainText(*m_title, title);
    applyStyle(*m_title, QStringLiteral("QLabel { background: transparent; color: %1; font-size: 15px; "
                                        "font-weight: %2; }")
                             .arg(cssColor(textColor()))
                             .arg(isText ? 400 : 600));

    const bool outgoing = isOutgoing();
    QString subtitle;
    // A plain text message needs no line below it unless it failed. Other kinds read like "kind ·
    // 1.5 KB · status".
    if (m_message.kind != TransferKind::text) {
        subtitle = phoneKindLabel(texts, m_message) + QStringLiteral(" · ") +
                   statusTextLocalized(texts, m_message.status, outgoing);
    } else if (m_message.status == TransferStatus::failed) {
        subtitle = statusTextLocalized(texts, m_message.status, outgoing);
    }
    subtitle = statusWithFailureReason(texts, m_message, subtitle);
    m_subtitle->setText(subtitle);
    // A hidden label takes neither height nor spacing in the column, so an empty subtitle leaves
    // no gap.
    m_subtitle->setVisible(!subtitle.isEmpty());
    const QString small = QStringLiteral("QLabel { background: transparent; color: %1; font-size: 12px; }")
                              .arg(cssColor(mutedColor()));
    applyStyle(*m_subtitle, small);

    QString saved;
    if (m_facades && desktopShowsSavedLocation(m_message)) {
        const std::string location = m_facades->conversations.savedLocationLabelFor(m_message);
        // A pending file's label is already a sentence ("Will save to ... after receiving"): "Saved to"
        // in front of it would misstate where the file is.
        saved = QString::fromStdString(m_message.status == TransferStatus::pending ? location
                                                                                   : texts.savedTo(location));
    }
    m_saved->setFullText(saved);
    m_saved->setVisible(!saved.isEmpty());
    applyStyle(*m_saved, small);
}

void PhoneMessageBubble::presentControls(const AppLocalizations& texts) {
    const bool outgoing = isOutgoing();
    // White stands out on the blue of an outgoing bubble; an incoming one uses the accent colour.
    const QColor control = outgoing ? QColor(Qt::white) : phoneColor(AppColors::kAccent);

    const bool progress = m_facades && desktopShowsTransferProgress(m_message);
    m_progress->setVisible(progress);
    if (progress) {
        m_progress->present(*m_facades, m_message, outgoing);
    }

    const bool fileControls = showsFileControls();
    if (fileControls && m_fileRow == nullptr) {
        // The library actions make the message a library record first, as on the desktop.
        const auto action = [this](QCoro::Task<> (*run)(const AppFacades&, QWidget*, TransferMessage)) {
            // The handler outlives this block, so it holds its own copy of the function pointer.
            // Facades, anchor and message are read at the click instead.
            return [this, run] {
                if (m_facades) {
                    m_tasks.start(run(*m_facades, m_anchor, m_message));
                }
            };
        };
        m_fileRow = new DesktopConversationFileActionRow(outgoing);
        connect(m_fileRow, &DesktopConversationFileActionRow::openClicked, this, [this] { open(); });
        connect(m_fileRow, &DesktopConversationFileActionRow::revealClicked, this,
                action(&desktopRevealMessageFile));
        connect(m_fileRow, &DesktopConversationFileActionRow::addToPlaylistClicked, this,
                action(&desktopAddMessageToPlaylist));
        connect(m_fileRow, &DesktopConversationFileActionRow::moreClicked, this,
                action(&desktopShowMessageFileMenu));
        // Placed above the pending buttons, whose position is looked up because the title and a
        // preview may have shifted the indexes.
        m_column->insertWidget(m_column->indexOf(m_pending), m_fileRow);
    }
    // A row made earlier is kept and hidden when the controls no longer apply. The labels are set
    // each time, so a change of language reaches it.
    if (m_fileRow != nullptr) {
        m_fileRow->setVisible(fileControls);
        m_fileRow->setLabels(phoneText(texts, TextKey::open), phoneText(texts, TextKey::folder),
                             phoneText(texts, TextKey::addToPlaylist), phoneText(texts, TextKey::more));
    }

    // The receiving side is the one that answers an offer, so an outgoing pending message shows no
    // buttons here.
    const bool pending = !outgoing && m_message.status == TransferStatus::pending;
    m_pending->setVisible(pending);
    m_receive->setText(phoneText(texts, TextKey::receive));
    m_reject->setText(phoneText(texts, TextKey::reject));
    // The filled form has white text, and for outgoing messages the control colour is white as
    // well. That pair stays unseen, because the pending row is hidden for them.
    applyStyle(*m_receive, actionButtonStyle(control, true));
    applyStyle(*m_reject, actionButtonStyle(control, false));

    // The facades are tested before the call, so without them the button is hidden and nothing is
    // asked.
    const bool resendable = outgoing && m_facades && m_facades->conversations.canResendMessage(m_message);
    m_resend->setVisible(resendable);
    m_resend->setText(phoneText(texts, TextKey::resend));
    applyStyle(*m_resend, actionButtonStyle(control, false));

    m_heart->setVisible(fileControls);
    if (fileControls && m_facades) {
        const bool favorite = m_facades->media.isFavoriteFile(m_message.id);
        m_heart->present(favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                         favorite ? phoneColor(AppColors::kAlertRed) : control);
        m_heart->setToolTip(phoneText(texts, favorite ? TextKey::removeFromFavorites : TextKey::addToFavorites));
        // Child widgets made later, such as the title, a preview or the file row, stack above
        // earlier ones. Raising the heart keeps it on top and lets it receive its presses.
        m_heart->raise();
    }
}

void PhoneMessageBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Outside the layout, the heart has to be placed by hand. In a bubble 300 wide it starts at x
    // = 266 and ends at 298.
    m_heart->move(width() - kHeartSide - 2, 2);
}

// A resend that cannot find the file (or may not run) says so; success shows as the new record.
QCoro::Task<> PhoneMessageBubble::resend() {
    const QPointer<PhoneMessageBubble> self(this);
    // Anchor and facades are copied before the wait, and the code after it uses these copies
    // instead of the bubble's members.
    const QPointer<QWidget> anchor = m_anchor;
    const DesktopFacades facades = m_facades;
    if (!facades) {
        co_return;
    }
    QCoro::Task<bool> resending = facades->conversations.resend(m_message);
    const bool resent = co_await resending;
    // The notice needs both the widget it is shown on and the texts, so it is dropped if either
    // went away during the wait.
    if (!resent && anchor && facades) {
        const AppLocalizations texts = facades->settings.texts();
        showNotice(anchor, phoneText(texts, TextKey::cannotOpenFile));
    }
}

void PhoneMessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path. Half a pixel inwards, the border fills whole pixels and
    // is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isOutgoing()) {
        // Running from corner to corner of the box, the gradient stretches with the bubble's size.
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, phoneColor(0xFF65B7FF));
        fill.setColorAt(0.45, phoneColor(0xFF2F7DFF));
        fill.setColorAt(1, phoneColor(0xFF1667F2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
    } else {
        const AppColorSet& colors = AppColors::colorSet(m_look.brightness);
        painter.setPen(QPen(phoneColor(colors.softBorder), 1));
        painter.setBrush(phoneColor(colors.surface));
    }
    painter.drawRoundedRect(box, kRadius, kRadius);
}

void PhoneMessageBubble::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_longPressed = false;
    // Kept in global coordinates: a long press hands this point out as the place for the actions,
    // and a move is compared with it even if the bubble has shifted under the pointer.
    m_pressGlobal = event->globalPosition().toPoint();
    m_longPress.start();
}

void PhoneMessageBubble::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && movedBeyondTap(m_pressGlobal, event->globalPosition())) {
        // Once the pointer has moved too far the press is given up for good; coming back to the
        // start makes it neither a tap nor a long press.
        m_pressed = false;
        m_longPress.stop();
    }
    // The base class ignores the event, which lets Qt offer the move to the parent widgets.
    QWidget::mouseMoveEvent(event);
}

void PhoneMessageBubble::mouseReleaseEvent(QMouseEvent* event) {
    // Stopped first, so the timeout cannot follow a finished press.
    m_longPress.stop();
    // A tap needs a press that did not wander off or become a long press, and a left release
    // inside the bubble. Pressing and letting go outside therefore opens nothing.
    const bool tap = m_pressed && !m_longPressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    if (tap && desktopCanOpen(m_message)) {
        open();
    }
}

void PhoneMessageBubble::open() {
    if (!m_facades) {
        return;
    }
    if (m_message.kind == TransferKind::image) {
        // The viewer gets its own copy of the message, so later calls of present do not alter it.
        // With no navigator around the anchor, a picture message opens nothing.
        if (PhoneNavigator* navigator = PhoneNavigator::of(m_anchor)) {
            navigator->push(new PhoneImageViewer(m_message));
        }
        return;
    }
    // Other kinds go to the shared open routine, told to judge what is playable by the effective
    // kind rather than the stored one.
    m_tasks.start(openMessageFile(*m_facades, m_anchor, m_message, PlayableMessageRule::effectiveKind));
}

void PhoneMessageBubble::contextMenuEvent(QContextMenuEvent* event) {
    // The same signal as a long press, but sent at once and with the event's own position.
    Q_EMIT actionsRequested(m_message, event->globalPos());
}

} // namespace vantrel

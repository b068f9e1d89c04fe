/*
 * Shows one message as a vertical stack of child widgets and turns clicks, long presses and menu
 * requests into actions on it. present() stores the message and the look and updates the parts,
 * creating the optional ones when first needed and hiding them when they no longer apply.
 * layoutFor() has to follow, since it measures and places whatever is then visible. Whether a
 * child is hidden is the state the two share: it decides the stack, the gaps and the right inset.
 * Tasks started from the bubble are handed to m_tasks.
 */
#include "screens/desktop/conversation/desktop_conversation_chat_bubble.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleHints>

#include "screens/desktop/conversation/bubble_main_text.h"
#include "screens/desktop/conversation/desktop_conversation_favorite_button.h"
#include "screens/desktop/conversation/desktop_conversation_file_action_row.h"
#include "screens/desktop/conversation/desktop_conversation_message_actions.h"
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "screens/desktop/conversation/desktop_message_image_grid.h"
#include "screens/desktop/conversation/desktop_message_video_preview.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/desktop/progress/desktop_transfer_progress_panel.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/media_facade.h"
#include "theme/accent_text_colors.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/breakable_text_label.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kMinWidth = 120;
constexpr int kGapAfterPreview = 10;
constexpr int kGapStatus = 8;
constexpr int kGapSaved = 8;
constexpr int kGapProgress = 10;
constexpr int kGapActions = 12;
constexpr int kGapPending = 14;
constexpr int kPendingButtonGap = 10;
constexpr int kMainTextSize = 15;
constexpr int kSmallTextSize = 12;

QLabel* makeLabel(const char* name, QWidget* parent) {
    auto* label = new PlainTextLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // A right click goes to the bubble (the message action menu), also over selectable text.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

QString labelStyle(const QColor& color, int pixelSize, int weight) {
    return QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; font-weight: %3; }")
        .arg(cssColor(color))
        .arg(pixelSize)
        .arg(weight);
}

// Style sheets re-polish the widget: a transfer updates its bubble every frame, so only on a change.
void applyStyle(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style) {
        widget->setStyleSheet(style);
    }
}

// Defined by exclusion, so a kind added to the enum later counts as a file unless it is named
// here.
bool isFileKind(TransferKind kind) {
    return kind != TransferKind::text && kind != TransferKind::clipboard;
}

} // namespace

// The main label's class is picked from the kind once, here. present() can change its text and
// style but not its class, so a bubble must not be reused for a message that needs the other
// class.
ChatBubble::ChatBubble(const AppFacades& facades, QWidget* anchor, const TransferMessage& message,
                       QWidget* parent)
    : QWidget(parent), m_anchor(anchor), m_message(message), m_mainText(makeBubbleMainText(message.kind, "messageText")),
      m_status(makeLabel("messageStatus", this)), m_saved(new BreakableTextLabel(this)) {
    // The label comes without a parent; this gives it an owner and keeps it from becoming a window
    // of its own when shown.
    m_mainText->setParent(this);
    m_saved->setObjectName(QStringLiteral("savedLocation"));
    m_saved->setContextMenuPolicy(Qt::NoContextMenu);
    m_facades.reset(facades);
    setObjectName(QStringLiteral("chatBubble"));
    setProperty("messageId", QString::fromStdString(message.id));
    setAttribute(Qt::WA_StyledBackground, false);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    // The flag is set before the menu opens, so the release that ends this press is not taken for
    // a click as well.
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        showActionsAtCentre();
    });
}

QColor ChatBubble::textColor() const {
    return isOutgoing() ? QColor(Qt::white) : QColor::fromRgba(AppColors::colorSet(m_look.brightness).text);
}

QColor ChatBubble::mutedColor() const {
    return isOutgoing() ? secondaryTextOnAccent()
                        : QColor::fromRgba(AppColors::colorSet(m_look.brightness).secondaryText);
}

// The message and the look are stored first because the steps below read them through
// isOutgoing(), textColor() and mutedColor(). No geometry changes here: texts and visible parts
// may differ afterwards, so the owner has to call layoutFor() again.
void ChatBubble::present(const TransferMessage& message, const DesktopBubbleLook& look) {
    m_message = message;
    m_look = look;
    presentPreview(look);
    presentTexts(look);
    presentControls(look);
    update();
}

void ChatBubble::presentPreview(const DesktopBubbleLook& look) {
    if (!m_facades) {
        return;
    }
    const bool image = m_message.kind == TransferKind::image;
    const bool video = m_message.kind == TransferKind::video;
    // Previews are built only for the kinds that need them and then kept; if the kind changes, the
    // old one is hidden below and no longer updated.
    if (image && !m_imagePreview) {
        m_imagePreview = new DesktopImagePreviewGrid(m_facades->conversations, isOutgoing(), this);
    }
    if (video && !m_videoPreview) {
        m_videoPreview = new DesktopVideoPreview(m_facades->conversations, isOutgoing(), this);
    }
    if (m_imagePreview) {
        m_imagePreview->setVisible(image);
        if (image) {
            m_imagePreview->present(m_message, look.brightness);
        }
    }
    if (m_videoPreview) {
        m_videoPreview->setVisible(video);
        if (video) {
            m_videoPreview->present(m_message, look.brightness);
        }
    }
}

QString ChatBubble::savedLocationText() const {
    if (!m_facades || !desktopShowsSavedLocation(m_message)) {
        return {};
    }
    const std::string label = m_facades->conversations.savedLocationLabelFor(m_message);
    // A pending item's label is already a sentence ("Will save to ... after receiving"): "Saved to"
    // in front of it would misstate where the file is.
    if (m_message.status == TransferStatus::pending) {
        return QString::fromStdString(label);
    }
    return QString::fromStdString(desktopShellTexts(m_facades->settings).savedTo(label));
}

// Compares against the text stored by the last presentTexts(), so it stays true until the bubble
// is presented again.
bool ChatBubble::savedLocationChanged() const {
    return savedLocationText() != m_savedLocation;
}

// A missing or hidden heart counts as unchanged. isHidden() looks only at the heart's own flag, so
// the check also works while the conversation itself is off screen.
bool ChatBubble::favoriteChanged() const {
    return m_facades && m_favorite && !m_favorite->isHidden() &&
           m_facades->media.isFavoriteFile(m_message.id) != m_favorite->isFavoriteShown();
}

void ChatBubble::presentTexts(const DesktopBubbleLook& look) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(look.languageCode);
    const auto textOrEmpty = [](const std::optional<std::string>& value) {
        return QString::fromStdString(value.value_or(std::string()));
    };
    QString main;
    const bool selectable = !isFileKind(m_message.kind);
    switch (m_message.kind) {
    case TransferKind::text:
        main = textOrEmpty(m_message.text);
        break;
    case TransferKind::clipboard:
        main =
            m_message.text ? textOrEmpty(m_message.text) : desktopShellText(texts, TextKey::clipboardContent);
        break;
    default: {
        // Only images count their attachments. An image message with 3 files is titled as a group
        // of 3; with 1 file, or for any other file kind, the file name is used.
        const std::size_t files =
            m_message.kind == TransferKind::image ? m_message.fileAttachments().size() : 0;
        if (files >= 2) {
            main = desktopImageGroupTitle(texts, static_cast<int>(files));
        } else {
            main = m_message.fileName ? textOrEmpty(m_message.fileName)
                                      : desktopShellText(texts, TextKey::unnamed);
        }
    }
    }
    setBubbleMainText(*m_mainText, main);
    m_mainText->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                   : Qt::NoTextInteraction);
    m_mainText->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    applyStyle(m_mainText, labelStyle(textColor(), kMainTextSize, selectable ? 400 : 600));

    const bool outgoing = isOutgoing();
    QString status;
    // A text message gets its status only when it failed; every other kind always names the kind
    // and the status. A text that went through thus has an empty string here, and its line stays
    // hidden unless a failure reason is added below.
    if (m_message.kind != TransferKind::text) {
        status = desktopKindName(texts, m_message.kind) + QStringLiteral(" · ") +
                 statusTextLocalized(texts, m_message.status, outgoing);
    } else if (m_message.status == TransferStatus::failed) {
        status = statusTextLocalized(texts, m_message.status, outgoing);
    }
    status = statusWithFailureReason(texts, m_message, status);
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    applyStyle(m_status, labelStyle(mutedColor(), kSmallTextSize, 400));

    // Kept so that savedLocationChanged() can tell later whether the shown line is out of date.
    m_savedLocation = savedLocationText();
    m_saved->setFullText(m_savedLocation);
    m_saved->setVisible(!m_savedLocation.isEmpty());
    applyStyle(m_saved, labelStyle(mutedColor(), kSmallTextSize, 400));
}

void ChatBubble::presentControls(const DesktopBubbleLook& look) {
    if (!m_facades) {
        return;
    }
    const AppLocalizations texts = AppLocalizations::forLanguageCode(look.languageCode);
    const bool outgoing = isOutgoing();

    // The panel is created on the first message state that shows progress and fed only while
    // visible, so finished or plain messages cost nothing here.
    const bool progress = desktopShowsTransferProgress(m_message);
    if (progress && !m_progress) {
        m_progress = new DesktopTransferProgressPanel(this);
    }
    if (m_progress) {
        m_progress->setVisible(progress);
        if (progress) {
            m_progress->present(*m_facades, m_message, outgoing);
        }
    }

    const bool openable = desktopCanOpen(m_message);
    // The action row and the heart are created together, so the code below may use m_favorite
    // whenever m_actions is set.
    if (openable && !m_actions) {
        m_actions = new DesktopConversationFileActionRow(outgoing, this);
        connect(m_actions, &DesktopConversationFileActionRow::openClicked, this,
                [this] { startAction(&desktopOpenMessageFile); });
        connect(m_actions, &DesktopConversationFileActionRow::revealClicked, this,
                [this] { startAction(&desktopRevealMessageFile); });
        connect(m_actions, &DesktopConversationFileActionRow::addToPlaylistClicked, this,
                [this] { startAction(&desktopAddMessageToPlaylist); });
        connect(m_actions, &DesktopConversationFileActionRow::moreClicked, this,
                [this] { startAction(&desktopShowMessageFileMenu); });
        m_favorite = new DesktopFavoriteCornerButton(outgoing, this);
        connect(m_favorite, &QToolButton::clicked, this, [this] {
            // Taken from the heart as shown at the click and captured by value, so the toggle
            // works from the state the user saw, even if the library changes while the task runs.
            const bool wasFavorite = m_favorite->isFavoriteShown();
            startAction(
                [wasFavorite](const AppFacades& facades, QWidget* anchor, const TransferMessage& message) {
                    return desktopToggleMessageFavorite(facades, anchor, message, wasFavorite);
                });
        });
    }
    if (m_actions) {
        m_actions->setVisible(openable);
        m_actions->setLabels(desktopShellText(texts, TextKey::open), desktopShellText(texts, TextKey::folder),
                             desktopShellText(texts, TextKey::addToPlaylist), desktopShellText(texts, TextKey::more));
        m_favorite->setVisible(openable);
        const bool favorite = m_facades->media.isFavoriteFile(m_message.id);
        m_favorite->present(favorite, desktopShellText(texts, favorite ? TextKey::removeFromFavorites
                                                                       : TextKey::addToFavorites));
    }

    // Only the receiving side can accept or reject, so an outgoing pending message gets no
    // buttons.
    const bool pending = !outgoing && m_message.status == TransferStatus::pending;
    if (pending && !m_pendingButtons) {
        m_pendingButtons = new QWidget(this);
        m_pendingButtons->setObjectName(QStringLiteral("pendingButtons"));
        auto* row = new QHBoxLayout(m_pendingButtons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kPendingButtonGap);
        m_receive = new QPushButton(m_pendingButtons);
        m_receive->setObjectName(QStringLiteral("receive"));
        m_receive->setCursor(Qt::PointingHandCursor);
        m_receive->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                                "border-radius: 10px; padding: 8px 18px; font-size: 14px;"
                                                "font-weight: 600; min-height: 18px; }")
                                     .arg(QColor::fromRgba(AppColors::kAccent).name()));
        m_reject = new QPushButton(m_pendingButtons);
        m_reject->setObjectName(QStringLiteral("reject"));
        m_reject->setCursor(Qt::PointingHandCursor);
        m_reject->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                           "padding: 8px 12px; font-size: 14px; font-weight: 500;"
                           "min-height: 18px; }")
                .arg(QColor::fromRgba(AppColors::kAccent).name()));
        row->addWidget(m_receive);
        row->addWidget(m_reject);
        row->addStretch();
        // The results are not looked at: the bubble changes when the state notifies.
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
    }
    if (m_pendingButtons) {
        m_pendingButtons->setVisible(pending);
        m_receive->setText(desktopShellText(texts, TextKey::receive));
        m_reject->setText(desktopShellText(texts, TextKey::reject));
    }
}

// Calls `make` with the facades, the anchor and the message as they are at the click, and hands
// the resulting task to m_tasks. The anchor is a QPointer, so once that widget is destroyed
// nothing is started. The template is defined in this source file and can be instantiated only
// here.
template <class Make> void ChatBubble::startAction(Make make) {
    if (m_facades && m_anchor) {
        m_tasks.start(make(*m_facades, m_anchor.data(), m_message));
    }
}

// Depends on the heart's visibility, so presentControls() must have run before a layout uses it:
// 44 with the heart, 20 without.
int ChatBubble::insetRight() const {
    return m_favorite && !m_favorite->isHidden() ? kInsetRightWithHeart : kInsetX;
}

std::vector<ChatBubble::Part> ChatBubble::visibleParts() const {
    std::vector<Part> parts;
    // The calls below set the order from top to bottom. A gap belongs to the part under it and is
    // dropped for the first visible part: the main text starts at the top inset in a text message,
    // but 10 px below a preview.
    const auto add = [&parts](QWidget* widget, int gap, bool natural) {
        if (widget && !widget->isHidden()) {
            parts.push_back({widget, parts.empty() ? 0 : gap, natural});
        }
    };
    add(m_imagePreview, 0, true);
    add(m_videoPreview, 0, true);
    add(m_mainText, kGapAfterPreview, true);
    add(m_status, kGapStatus, true);
    add(m_saved, kGapSaved, true);
    // Progress takes the whole content width, so a bubble showing it grows to its maximum instead
    // of shrinking to its text.
    add(m_progress, kGapProgress, false);
    add(m_actions, kGapActions, true);
    add(m_pendingButtons, kGapPending, true);
    return parts;
}

int ChatBubble::naturalWidth(QWidget* part) const {
    if (part->minimumWidth() > 0 && part->minimumWidth() == part->maximumWidth()) {
        return part->minimumWidth(); // previews have a fixed size
    }
    if (auto* label = qobject_cast<QLabel*>(part)) {
        // Measures the full text in a practically unlimited rectangle, so only its own line breaks
        // count and the longest line gives the width, plus 4 px of slack. The size hint of a
        // wrapping or elided label would not give this width. The font must already be polished,
        // as its size comes from the style sheet.
        const QFontMetrics metrics(label->font());
        return metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, bubbleMainFullText(*label))
                   .width() +
               4;
    }
    return std::max(0, part->sizeHint().width());
}

int ChatBubble::partHeight(QWidget* part, int width) const {
    if (part->minimumHeight() > 0 && part->minimumHeight() == part->maximumHeight()) {
        return part->minimumHeight();
    }
    // Wrapping labels need the final width to know their height, which is why the width is settled
    // first. The lower bound of 0 catches the -1 Qt returns when a widget has no height or hint.
    if (part->hasHeightForWidth()) {
        return std::max(0, part->heightForWidth(width));
    }
    return std::max(0, part->sizeHint().height());
}

QSize ChatBubble::layoutFor(int availableWidth) {
    ensurePolished();
    // Style sheets set the font sizes and paddings, and Qt may apply them only at the first show.
    // Without this, a bubble measured before it is shown would get the wrong size.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->ensurePolished();
    }
    // 900 available gives 560 and 300 gives 300, but 100 gives 120: below the minimum the bubble
    // is wider than the space offered.
    const int maxWidth = std::max(kMinWidth, std::min(availableWidth, kMaxWidth));
    // At full width this is 560 - 20 - 20 = 520, or 560 - 20 - 44 = 496 with the heart.
    const int maxContent = maxWidth - kInsetX - insetRight();
    const std::vector<Part> parts = visibleParts();
    int content = 0;
    for (const Part& part : parts) {
        content = std::max(content, part.natural ? naturalWidth(part.widget) : maxContent);
    }
    // Both bounds subtract the same insets and maxWidth is at least kMinWidth, so the lower bound
    // never passes the upper one, as std::clamp requires. Without the heart the least content
    // width is 80.
    content = std::clamp(content, kMinWidth - kInsetX - insetRight(), maxContent);
    int y = kInsetY;
    for (const Part& part : parts) {
        y += part.gapAbove;
        int width = content;
        int x = kInsetX;
        if (part.widget->minimumWidth() > 0 && part.widget->minimumWidth() == part.widget->maximumWidth()) {
            width = part.widget->minimumWidth(); // previews have a fixed size
        } else if (part.widget == m_actions || part.widget == m_pendingButtons) {
            // Button rows keep their own width rather than stretching. In an outgoing bubble with
            // 520 of content, a row of 300 starts at 20 + 520 - 300 = 240 and ends level with the
            // content's right edge.
            width = std::min(content, naturalWidth(part.widget));
            if (isOutgoing()) {
                x = kInsetX + content - width; // the outer side
            }
        }
        const int height = partHeight(part.widget, width);
        part.widget->setGeometry(x, y, width, height);
        y += height;
    }
    // A single part 20 high gives 15 + 20 + 15 = 50.
    const QSize size(content + kInsetX + insetRight(), y + kInsetY);
    if (m_favorite && !m_favorite->isHidden()) {
        // The heart is no part of the stack and adds no height; it sits in the corner, where the
        // wider right inset keeps room for it. Raising it keeps it above parts created after it.
        m_favorite->move(size.width() - DesktopFavoriteCornerButton::kSide - DesktopFavoriteCornerButton::kEdgeGap,
                         DesktopFavoriteCornerButton::kEdgeGap);
        m_favorite->raise();
    }
    resize(size);
    return size;
}

void ChatBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorSet& colors = AppColors::colorSet(m_look.brightness);
    if (isOutgoing()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(AppColors::kAccent));
    } else {
        painter.setPen(QPen(QColor::fromRgba(colors.softBorder), 1));
        painter.setBrush(QColor::fromRgba(colors.surface));
    }
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole outline inside
    // the widget: a width of 200 is drawn from 0.5 to 199.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void ChatBubble::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A left press may become a click or a long press. Accepting it makes this bubble the receiver
    // of the moves and the release that settle which.
    m_pressed = true;
    m_longPressed = false;
    m_pressPosition = event->position().toPoint();
    m_longPress.start();
    event->accept();
}

void ChatBubble::mouseMoveEvent(QMouseEvent* event) {
    // Moving as far as a drag gives up both the click and the long press for good; coming back to
    // the start does not revive them. With a distance of 10, 6 px right and 4 px down is enough.
    if (m_pressed && (event->position().toPoint() - m_pressPosition).manhattanLength() >=
                         QApplication::startDragDistance()) {
        m_pressed = false;
        m_longPress.stop();
    }
    QWidget::mouseMoveEvent(event);
}

void ChatBubble::mouseReleaseEvent(QMouseEvent* event) {
    m_longPress.stop();
    // A click needs a left press that neither moved away nor became a long press, and a release
    // inside the bubble. The flag is read before it is cleared below.
    const bool click = m_pressed && !m_longPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    // Checked at the release, since the message may have been updated while the button was down.
    if (click && m_facades && desktopCanOpen(m_message)) {
        m_tasks.start(desktopOpenMessageFile(*m_facades, m_anchor, m_message));
    }
    event->accept();
}

void ChatBubble::contextMenuEvent(QContextMenuEvent* event) {
    showActions(event->globalPos());
    event->accept();
}

void ChatBubble::showActionsAtCentre() {
    // A bubble not yet shown or sized has no useful centre, so the menu opens at the window's top
    // left corner instead.
    const bool laidOut = isVisible() && !size().isEmpty();
    showActions(laidOut ? mapToGlobal(rect().center()) : window()->mapToGlobal(QPoint(0, 0)));
}

void ChatBubble::showActions(QPoint globalPosition) {
    if (m_facades && m_anchor) {
        showDesktopMessageActions(*m_facades, m_anchor, globalPosition, m_message);
    }
}

} // namespace vantrel

/*
 * Brings the chat pane in line with the contact given to present(): it first settles which
 * conversation counts as viewed, then shows either the empty label or the header, messages and
 * composer. Begin and end of viewing are paired through m_viewedContactId, which changes at once
 * while the begin call waits for the event loop. present() also stores the facades that the
 * delayed call and the destructor rely on, so neither reports anything before the first present().
 */
#include "screens/desktop/conversation/desktop_conversation.h"

#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "screens/desktop/composer/desktop_composer.h"
#include "screens/desktop/conversation/desktop_conversation_header.h"
#include "screens/desktop/conversation/desktop_conversation_message_list.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kLargeEmptyTextSize = 22;
constexpr int kEmptyTextSize = 15;

// The tinted background behind the bubbles.
class MessageArea final : public QStackedWidget {
public:
    explicit MessageArea(QWidget* parent) : QStackedWidget(parent) {
        setObjectName(QStringLiteral("messageArea"));
    }

    void setBrightness(Brightness brightness) {
        if (brightness != m_brightness) {
            m_brightness = brightness;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(AppColors::colorSet(m_brightness).groupedBackground));
    }

private:
    Brightness m_brightness = Brightness::light;
};

QLabel* makeMutedLabel(const char* name, int pixelSize, QWidget* parent) {
    auto* label = new PlainTextLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

void setMutedText(QLabel* label, const QString& text, Brightness brightness) {
    label->setText(text);
    const QString style = QStringLiteral("color: %1; background: transparent;")
                              .arg(QColor::fromRgba(AppColors::colorSet(brightness).secondaryText).name());
    // present() runs again and again with the same brightness, and setting even an identical style
    // sheet would re-polish the label.
    if (label->styleSheet() != style) {
        label->setStyleSheet(style);
    }
}

} // namespace

// Members are initialised in the order the header declares them, so m_pane must stay declared
// before its children, and m_messageArea before the list and the label that take it as parent.
DesktopConversation::DesktopConversation(QWidget* parent)
    : QWidget(parent), m_noConversation(makeMutedLabel("noConversation", kLargeEmptyTextSize, this)),
      m_pane(new QWidget(this)), m_header(new DesktopConversationHeader(m_pane)),
      m_messageArea(new MessageArea(m_pane)), m_list(new DesktopConversationMessageList(m_messageArea)),
      m_noMessages(makeMutedLabel("noMessages", kEmptyTextSize, m_messageArea)),
      m_composer(new DesktopComposer(m_pane)) {
    setObjectName("desktopConversation");
    connect(m_header, &DesktopConversationHeader::backRequested, this, &DesktopConversation::backRequested);
    m_messageArea->addWidget(m_list);
    m_messageArea->addWidget(m_noMessages);
    auto* column = new QVBoxLayout(m_pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_messageArea, 1);
    column->addWidget(m_composer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_noConversation);
    layout->addWidget(m_pane);
    // Only one of the two layout items is shown at a time; until a contact is presented, that is
    // the empty label.
    m_pane->hide();
}

DesktopConversation::~DesktopConversation() {
    if (m_facades && m_viewedContactId) {
        m_facades->conversations.endViewingContact(*m_viewedContactId);
    }
}

void DesktopConversation::syncVisibleContact(ConversationsFacade& conversations,
                                             const std::optional<std::string>& target) {
    // Two empty optionals compare equal too, so repeated calls while nothing is viewed stop here.
    if (target == m_viewedContactId) {
        return;
    }
    if (m_viewedContactId) {
        conversations.endViewingContact(*m_viewedContactId);
    }
    m_viewedContactId = target;
    if (!target) {
        return;
    }
    // No message count equals -1, so the present() call in progress scrolls to the end. Coming
    // back to a conversation that had 12 messages and still has 12 therefore lands on the newest
    // one.
    m_lastMessageCount = -1;
    // After this frame, and only while the same conversation is still the one on screen.
    QTimer::singleShot(0, this, [this, id = *target] {
        if (m_facades && m_viewedContactId == id) {
            m_facades->conversations.beginViewingContact(id);
        }
    });
}

void DesktopConversation::present(const AppFacades& facades, const std::optional<Contact>& contact,
                                  bool isActive, bool showsBack) {
    m_facades.reset(facades);
    ConversationsFacade& conversations = facades.conversations;
    const SettingsFacade& settings = facades.settings;
    // An inactive page counts as viewing nothing, so leaving it ends the report although the
    // contact stays open in the pane.
    syncVisibleContact(conversations, isActive && contact ? std::optional<std::string>(contact->id) : std::nullopt);
    const AppLocalizations texts = desktopShellTexts(settings);
    const Brightness brightness = settings.effectiveBrightness();
    if (!contact) {
        setMutedText(m_noConversation, desktopShellText(texts, TextKey::noMessages), brightness);
        m_pane->hide();
        m_noConversation->show();
        return;
    }
    m_noConversation->hide();
    m_pane->show();
    // Covers a switch made while the page is inactive: the viewed id is then empty before and
    // after, so syncVisibleContact resets nothing. Without this, going from a contact with 5
    // messages to another with 5 would not scroll.
    if (m_shownContactId != contact->id) {
        m_shownContactId = contact->id;
        m_lastMessageCount = -1;
    }

    // The header and the composer get the record looked up by id, not the one passed in.
    const Contact current = conversations.contactFor(contact->id);
    m_header->present(current, texts, brightness, showsBack);
    // The cast holds because the constructor creates this widget as a MessageArea. The class has
    // no Q_OBJECT, so qobject_cast could not tell it from another QStackedWidget.
    static_cast<MessageArea*>(m_messageArea)->setBrightness(brightness);

    const std::vector<TransferMessage> noMessages;
    // A contact without an entry gives null; the local empty vector stands in and has to outlive
    // the reference bound to it below.
    const std::vector<TransferMessage>* stored = conversations.messagesByContact().find(contact->id);
    const std::vector<TransferMessage>& messages = stored ? *stored : noMessages;
    const DesktopBubbleLook look{settings.languageCode(), brightness, settings.transferDiagnosticsEnabled()};
    m_list->present(facades, messages, look);
    if (messages.empty()) {
        setMutedText(m_noMessages, desktopShellText(texts, TextKey::noMessages), brightness);
        m_messageArea->setCurrentWidget(m_noMessages);
    } else {
        m_messageArea->setCurrentWidget(m_list);
    }
    // Only a changed count scrolls, so status or progress updates leave the reader's position
    // alone. A removal, say from 5 to 4, changes the count and scrolls as well.
    if (static_cast<int>(messages.size()) != m_lastMessageCount) {
        m_lastMessageCount = static_cast<int>(messages.size());
        m_list->scrollToBottom();
    }
    m_composer->present(facades, current);
}

} // namespace vantrel

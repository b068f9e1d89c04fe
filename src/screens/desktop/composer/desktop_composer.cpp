/*
 * Lays out the bottom of a conversation and turns clicks, keys, menu entries and file drops into
 * sends through the conversations facade. present() supplies facade, contact, language and
 * brightness; until it has run, the send coroutines return without sending. User actions pass
 * through run(), which starts a guarded coroutine in m_tasks. The contact may change or the
 * composer vanish while such a coroutine waits, so it copies what it needs first and tests a
 * QPointer afterwards. The outcome is told in notices.
 */
#include "screens/desktop/composer/desktop_composer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/desktop/chats/desktop_chats_page.h"
#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/presentation/icon_button.h"
#include "screens/presentation/not_sent_notice.h"
#include "screens/presentation/picker_failure.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/file_drop_listener.h"
#include "app/facades/settings_facade.h"
#include "platform/host_call_error.h"
#include "transfer/file_send_policy.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "utils/guarded_step.h"
#include "widgets/asset_icon.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

Q_LOGGING_CATEGORY(lcDesktopComposer, "vantrel.screens.composer")

namespace vantrel {
namespace {

constexpr int kPadding = 16;
constexpr int kSendGlyphSize = 18;
constexpr int kAttachmentSide = 36;
constexpr qreal kAttachmentGlyphSize = 20;
// A file pick or a folder's packing may take long: its notice stays until it ends (or this long).
constexpr std::chrono::seconds kPreparingNoticeDuration{300};

// A preparing notice stays while the files are made ready, but a failure meanwhile shows at once.
NoticeOptions preparingNotice() {
    return NoticeOptions{.duration = kPreparingNoticeDuration, .givesWay = true};
}

// The attachment buttons in their order: name (also the tooltip's key), glyph, and the send they
// start.
struct AttachmentSpec {
    const char* name;
    TextKey tooltip;
    const char* glyph;
    TransferKind kind;
};

// applyTexts() pairs entry i with m_attachmentButtons[i], which the constructor fills in this
// order; a change of order here moves buttons and tooltips together.
constexpr std::array<AttachmentSpec, 6> kAttachments{{
    {"album", TextKey::album, "photo", TransferKind::image},
    {"video", TextKey::video, "videocam", TransferKind::video},
    {"audio", TextKey::audio, "graphic_eq", TransferKind::audio},
    {"file", TextKey::file, "attach_file", TransferKind::file},
    {"folder", TextKey::folder, "folder_zip", TransferKind::folderZip},
    {"clipboard", TextKey::clipboard, "content_paste", TransferKind::clipboard},
}};

// Sets the order of the menu entries. applyTexts() labels action i from kMenuKinds[i], so the menu
// must hold exactly these actions, with no separator among them.
constexpr std::array<TransferKind, 7> kMenuKinds{TransferKind::text,      TransferKind::image, TransferKind::video,
                                                 TransferKind::audio,     TransferKind::file,  TransferKind::clipboard,
                                                 TransferKind::folderZip};

// The name of a kind's menu entry: "kindText" ... "kindFolderZip", the keys of their labels.
QString kindEntryName(TransferKind kind) {
    // The first letter is raised in place, so enumName() must give a non-empty name: "text"
    // becomes "Text", then "kindText".
    QString name = QString::fromLatin1(enumName(kind).data(), static_cast<qsizetype>(enumName(kind).size()));
    name[0] = name[0].toUpper();
    return QStringLiteral("kind") + name;
}

// Draws the glyph at the application's device pixel ratio: at a ratio of 2 the pixmap is 36 by 36
// pixels, yet the painter still works in an 18 by 18 square because the ratio is set before
// painting starts. The icon is drawn once, from the constructor.
QIcon sendIcon() {
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(kSendGlyphSize, kSendGlyphSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintMaterialGlyph(painter, QRectF(0, 0, kSendGlyphSize, kSendGlyphSize), QStringLiteral("send"), kSendGlyphSize,
                       Qt::white);
    return QIcon(pixmap);
}

} // namespace

// Builds the widgets, layouts and connections; labels and the colours that depend on the
// brightness wait for present().
DesktopComposer::DesktopComposer(QWidget* parent)
    : QWidget(parent), m_offlineHint(new PlainTextLabel), m_textField(new DesktopComposerTextField),
      m_sendButton(new QPushButton), m_kindMenu(new QMenu(this)) {
    setObjectName("desktopComposer");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_offlineHint->setObjectName("peerOfflineQueueFileHint");
    m_offlineHint->setWordWrap(true);
    m_offlineHint->hide();

    auto* buttons = new QWidget;
    buttons->setObjectName("composerAttachments");
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    for (const AttachmentSpec& spec : kAttachments) {
        auto* button = new IconButton(QString::fromLatin1(spec.glyph), kAttachmentSide, kAttachmentGlyphSize);
        button->setObjectName(QString::fromLatin1(spec.name));
        buttonRow->addWidget(button);
        m_attachmentButtons.push_back(button);
        // The clipboard button needs no file picker, and it is the only attachment button that
        // applyOnline() disables, so a pointer to it is kept.
        if (spec.kind == TransferKind::clipboard) {
            m_clipboardButton = button;
            connect(button, &QAbstractButton::clicked, this, [this] { run([this] { return sendClipboard(); }); });
        } else {
            connect(button, &QAbstractButton::clicked, this,
                    [this, kind = spec.kind] { run([this, kind] { return sendPickedFile(kind); }); });
        }
    }
    buttonRow->addStretch(1);
    auto* attachments = new QScrollArea;
    attachments->setObjectName("composerAttachmentScroller");
    attachments->setWidget(buttons);
    attachments->setWidgetResizable(true);
    attachments->setFrameShape(QFrame::NoFrame);
    attachments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    attachments->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The strip is 40 px high, four more than its buttons; when the window is too narrow for them
    // the row scrolls sideways.
    attachments->setFixedHeight(kAttachmentSide + 4);
    attachments->setStyleSheet(QStringLiteral("QScrollArea#composerAttachmentScroller, QWidget#composerAttachments "
                                              "{ background: transparent; }"));
    attachments->viewport()->setAutoFillBackground(false);

    m_sendButton->setObjectName("sendButton");
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setIcon(sendIcon());
    m_sendButton->setIconSize(QSize(kSendGlyphSize, kSendGlyphSize));
    m_sendButton->setStyleSheet(QStringLiteral(
        "QPushButton#sendButton { padding: 9px 18px; border-radius: 20px; min-height: 22px; font-size: 14px; }"));
    m_sendButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { run([this] { return sendText(); }); });
    connect(m_sendButton, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_kindMenu->popup(m_sendButton->mapToGlobal(at)); });
    connect(m_textField, &DesktopComposerTextField::sendRequested, this,
            [this] { run([this] { return sendText(); }); });
    buildKindMenu();

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(10);
    inputRow->addWidget(m_textField, 1);
    inputRow->addWidget(m_sendButton, 0, Qt::AlignBottom);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, 10, kPadding, kPadding);
    column->setSpacing(10);
    column->addWidget(m_offlineHint);
    column->addWidget(attachments);
    column->addLayout(inputRow);
}

bool DesktopComposer::isListeningForDrops() const {
    return m_dropListener != nullptr && m_dropListener->isListening();
}

bool DesktopComposer::isPlacedForDrops() const {
    // isVisibleTo(ancestor) asks whether the composer would show if that ancestor did, so a hidden
    // chats page still counts as placed, while a composer hidden inside the page does not. Outside
    // a chats page the window takes the page's role.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (qobject_cast<DesktopChatsPage*>(ancestor) != nullptr) {
            return isVisibleTo(ancestor);
        }
    }
    return isVisibleTo(window());
}

void DesktopComposer::buildKindMenu() {
    m_kindMenu->setObjectName("sendKindMenu");
    for (const TransferKind kind : kMenuKinds) {
        QAction* action = m_kindMenu->addAction(QString());
        action->setObjectName(kindEntryName(kind));
        connect(action, &QAction::triggered, this, [this, kind] { onKindChosen(kind); });
    }
}

void DesktopComposer::present(const AppFacades& facades, const Contact& contact) {
    const bool firstPresentation = m_conversations.isNull();
    m_conversations = &facades.conversations;
    // The online state must be compared with the old contact before m_contact is replaced, and
    // m_contact must be set before applyOnline() reads it. Texts, colours and enabled states are
    // refreshed only on a change, so a repeated call with the same data leaves them alone.
    const bool onlineChanged = !m_contact || m_contact->isOnline != contact.isOnline;
    m_contact = contact;
    // m_conversations is a QPointer and turns null again if the facade is destroyed, so the second
    // test keeps a later presentation from adding another listener.
    if (firstPresentation && m_dropListener == nullptr) {
        m_dropListener = facades.conversations.createFileDropListener(this);
        connect(m_dropListener, &FileDropListener::filesDropped, this, &DesktopComposer::onFilesDropped);
    }
    updateDropListening();
    const std::string languageCode = facades.settings.languageCode();
    if (languageCode != m_languageCode) {
        m_languageCode = languageCode;
        applyTexts();
    }
    const Brightness brightness = facades.settings.effectiveBrightness();
    // m_brightness starts empty and so differs from any value, which makes the first call apply
    // the colours.
    if (m_brightness != brightness) {
        m_brightness = brightness;
        applyColors();
    }
    if (onlineChanged) {
        applyOnline();
    }
}

void DesktopComposer::applyTexts() {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(m_languageCode);
    for (std::size_t i = 0; i < kAttachments.size(); ++i) {
        m_attachmentButtons[i]->setToolTip(QString::fromStdString(texts.text(kAttachments[i].tooltip)));
    }
    const QList<QAction*> entries = m_kindMenu->actions();
    for (std::size_t i = 0; i < kMenuKinds.size(); ++i) {
        entries[static_cast<qsizetype>(i)]->setText(QString::fromStdString(texts.kindLabel(kMenuKinds[i])));
    }
    m_offlineHint->setText(QString::fromStdString(texts.text(TextKey::peerOfflineQueueFileHint)));
    m_textField->setPlaceholderText(QString::fromStdString(texts.text(TextKey::sendTextHint)));
    // An empty text is the compact form: at a width of 519 only the icon shows, at 520 the word is
    // there.
    m_sendButton->setText(width() < kCompactWidth ? QString() : QString::fromStdString(texts.text(TextKey::send)));
}

void DesktopComposer::applyColors() {
    const AppColorSet& colors = AppColors::colorSet(m_brightness.value_or(Brightness::light));
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    for (IconButton* button : m_attachmentButtons) {
        button->setGlyphColor(accent);
        button->setTileColor(QColor::fromRgba(colors.capsule));
    }
    m_offlineHint->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 12px;")
                                     .arg(cssColor(QColor::fromRgba(colors.secondaryText))));
}

// Typing and the clipboard need an online peer. The file buttons stay enabled, since files chosen
// for an offline peer can be queued, and so does the send button.
void DesktopComposer::applyOnline() {
    const bool online = m_contact && m_contact->isOnline;
    m_offlineHint->setVisible(!online);
    m_textField->setEnabled(online);
    m_clipboardButton->setEnabled(online);
}

void DesktopComposer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = width() < kCompactWidth;
    // The button's own text tells which form is showing, so it is set only when the width crosses
    // the limit: going from 600 to 500 clears it, from 500 to 510 does nothing. Before the first
    // present() there is no language to take a text from.
    if (compact != m_sendButton->text().isEmpty() && !m_languageCode.empty()) {
        m_sendButton->setText(compact ? QString() : textFor(TextKey::send));
    }
}

void DesktopComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateDropListening();
}

// Being hidden is not reason enough to stop: the event also comes when the whole page is hidden,
// and the composer may still be placed then. So the state is worked out again.
void DesktopComposer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateDropListening();
}

// The host accepts a drag only while someone listens; hiding the chats page behind another page
// keeps the composer placed, so drops still reach the open conversation.
void DesktopComposer::updateDropListening() {
    if (m_dropListener == nullptr) {
        return;
    }
    if (isPlacedForDrops()) {
        m_dropListener->start();
    } else {
        m_dropListener->stop();
    }
}

// The lambdas handed in are ordinary functions that return a member coroutine's task. The
// coroutine holds its own copies of kind or files as parameters, so it does not depend on the
// lambda's captures after it suspends. A lambda that is itself a coroutine would need its captures
// kept alive until the end.
void DesktopComposer::run(std::function<QCoro::Task<>()> action) {
    m_tasks.start(runGuarded(std::move(action)));
}

QString DesktopComposer::textFor(TextKey key) const {
    return QString::fromStdString(AppLocalizations::forLanguageCode(m_languageCode).text(key));
}

void DesktopComposer::showOfflineNotice() {
    showNotice(this, textFor(TextKey::peerOfflineCannotSendMessage));
}

void DesktopComposer::onKindChosen(TransferKind kind) {
    if (!m_contact) {
        return;
    }
    // Offline, every entry only tells so, the file kinds included.
    if (!m_contact->isOnline) {
        showOfflineNotice();
        return;
    }
    switch (kind) {
    case TransferKind::text:
        run([this] { return sendText(); });
        break;
    case TransferKind::clipboard:
        run([this] { return sendClipboard(); });
        break;
    default:
        run([this, kind] { return sendPickedFile(kind); });
        break;
    }
}

QCoro::Task<> DesktopComposer::sendText() {
    QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_contact) {
        co_return;
    }
    const QString typed = m_textField->toPlainText();
    // Trimming is only for the emptiness test; the text goes out with its outer spaces, unlike the
    // clipboard's, which is sent trimmed.
    if (typed.trimmed().isEmpty()) {
        showNotice(this, textFor(TextKey::noContentSelected));
        co_return;
    }
    QPointer<DesktopComposer> self(this);
    QCoro::Task<bool> sending = conversations->sendText(m_contact->id, typed.toStdString());
    const bool sent = co_await sending;
    if (!self) {
        co_return;
    }
    // The field is cleared only after a successful send, so a refused text is still there to send
    // again.
    if (sent) {
        self->m_textField->clear();
    } else {
        self->showOfflineNotice();
    }
}

QCoro::Task<> DesktopComposer::sendClipboard() {
    QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_contact) {
        co_return;
    }
    if (!m_contact->isOnline) {
        showOfflineNotice();
        co_return;
    }
    const QString clipboardText = QGuiApplication::clipboard()->text().trimmed();
    if (clipboardText.isEmpty()) {
        showNotice(this, textFor(TextKey::clipboardEmpty));
        co_return;
    }
    QPointer<DesktopComposer> self(this);
    QCoro::Task<bool> sending = conversations->sendClipboard(m_contact->id, clipboardText.toStdString());
    const bool sent = co_await sending;
    if (self && !sent) {
        showNotice(self, self->textFor(TextKey::failed));
    }
}

QCoro::Task<> DesktopComposer::sendPickedFile(TransferKind kind) {
    QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_contact) {
        co_return;
    }
    QPointer<DesktopComposer> self(this);
    // Held apart from the composer so that the preparing notice can be taken down even if the
    // composer has gone.
    QPointer<QWidget> window = this->window();
    // Peer and online state are copied before the picker opens. If the user moves to another
    // conversation meanwhile, the files still go to the peer they were picked for.
    const std::string peerId = m_contact->id;
    const bool online = m_contact->isOnline;
    // The same string shows the notice and later dismisses it, so it is kept rather than looked up
    // again: a language change meanwhile would give a different text.
    const QString preparing =
        textFor(kind == TransferKind::folderZip ? TextKey::folderPreparing : TextKey::filePreparing);
    showNotice(this, preparing, preparingNotice());

    QCoro::Task<std::vector<SelectedTransferFile>> picking = conversations->pickFilesToSend(kind);
    std::vector<SelectedTransferFile> files;
    std::optional<TextKey> pickError;
    try {
        files = co_await picking;
    } catch (const HostCallError& error) {
        // The picker will not answer any more: the wait is over, and the user learns why, in their
        // language (the host's message is logged, never shown).
        qCWarning(lcDesktopComposer) << "the file picker failed:" << error.what();
        pickError = pickerFailureKey(error);
    }
    dismissNotice(window, preparing);
    if (pickError && self) {
        showNotice(self, self->textFor(*pickError));
    }
    // An empty list covers both a failed pick and one that returned nothing. The facade is tested
    // again because it may have been destroyed during the wait; the composer is not needed for the
    // send, only for the notices.
    if (files.empty() || !conversations) {
        co_return;
    }
    QCoro::Task<FileSendReport> sending = conversations->sendFiles(peerId, files, kind);
    const FileSendReport report = co_await sending;
    if (self) {
        self->tellFailures(report);
        self->tellQueued(report, online);
    }
}

// online is the state when the send began, not the current one. A file marked sent for an offline
// peer is waiting: with three files of which two are sent, one notice appears; with none sent, no
// notice.
void DesktopComposer::tellQueued(const FileSendReport& report, bool online) {
    if (!online && std::ranges::any_of(report.items, &FileSendReport::Item::sent)) {
        showNotice(this, textFor(TextKey::fileQueuedForLanDelivery));
    }
}

void DesktopComposer::tellFailures(const FileSendReport& report) {
    tellNotSent(notSentFileNames(report));
}

void DesktopComposer::tellNotSent(const std::vector<std::string>& names) {
    if (!names.empty()) {
        showNotice(this, notSentText(AppLocalizations::forLanguageCode(m_languageCode), names));
    }
}

void DesktopComposer::onFilesDropped(const std::vector<SelectedTransferFile>& files) {
    // A conversation without a contact (or the narrow page's list) keeps its composer out of sight: no
    // conversation is open then, and the drop is not for anyone.
    if (!isPlacedForDrops()) {
        return;
    }
    // The reference need not outlast the signal, so the lambda takes a copy for the coroutine.
    run([this, files] { return sendDroppedFiles(files); });
}

QCoro::Task<> DesktopComposer::sendDroppedFiles(std::vector<SelectedTransferFile> files) {
    QPointer<ConversationsFacade> conversations = m_conversations;
    // There is no wait between this test and the setting of the flag below, so two drops cannot
    // both pass it.
    if (m_sendingDrop) {
        // Not sent: the user is told which files to drop again once the set before has gone.
        std::vector<std::string> names;
        for (const SelectedTransferFile& file : files) {
            names.push_back(file.name);
        }
        tellNotSent(names);
        co_return;
    }
    if (files.empty() || !conversations || !m_contact) {
        co_return;
    }
    QPointer<DesktopComposer> self(this);
    QPointer<QWidget> window = this->window();
    const std::string peerId = m_contact->id;
    const bool online = m_contact->isOnline;
    const QString folderPreparing = textFor(TextKey::folderPreparing);
    m_sendingDrop = true;
    // Ends the guard however the send ends, an error included.
    struct SendingDropReset {
        QPointer<DesktopComposer> composer;
        ~SendingDropReset() {
            if (composer) {
                composer->m_sendingDrop = false;
            }
        }
    };
    // Created only after the early returns above: a refused drop must not clear the flag of the
    // set still being sent.
    const SendingDropReset reset{self};

    // The pictures go first as one group; only then is a folder among the rest prepared and sent.
    FileSendPolicy::DropParts parts = FileSendPolicy::splitDrop(std::move(files));
    FileSendReport report;
    // With two pictures in imageGroup and a folder in rest, sendFiles() runs twice: first for the
    // two pictures, then, once that has finished, for the folder.
    if (!parts.imageGroup.empty()) {
        QCoro::Task<FileSendReport> sendingGroup = conversations->sendFiles(peerId, std::move(parts.imageGroup));
        report = co_await sendingGroup;
        // A group that failed is told now, not after the rest of the drop has been sent.
        if (self) {
            self->tellFailures(report);
        }
    }
    // Worked out before parts.rest is moved into sendFiles() below, since it is needed again
    // afterwards to dismiss the notice.
    const bool hasFolder = std::any_of(parts.rest.begin(), parts.rest.end(),
                                       [](const SelectedTransferFile& file) { return file.isDirectory; });
    if (!parts.rest.empty() && conversations) {
        if (hasFolder && self) {
            showNotice(self, folderPreparing, preparingNotice());
        }
        QCoro::Task<FileSendReport> sendingRest = conversations->sendFiles(peerId, std::move(parts.rest));
        const FileSendReport rest = co_await sendingRest;
        if (hasFolder) {
            dismissNotice(window, folderPreparing);
        }
        if (self) {
            self->tellFailures(rest);
        }
        // Both reports are joined so that the queued notice appears at most once for the whole
        // drop; failures were already told per part.
        report.items.insert(report.items.end(), rest.items.begin(), rest.items.end());
    }
    if (self) {
        self->tellQueued(report, online);
    }
}

} // namespace vantrel

/*
 * Shows a grid of buttons that send things to the peer of the open conversation. A press is routed
 * by its source to one of three coroutines: the host's picker, the cloud drive or the clipboard.
 * The two file flows collect files, hand them to the conversations facade and pass the report on
 * to be told as notices. present() must have supplied the facades and the contact first, since a
 * flow without them ends at once. Flows outlive single events, so they copy what they need from
 * the contact before waiting and check that the panel still exists afterwards.
 */
#include "screens/phone/phone_attachment_panel.h"

#include <algorithm>

#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>

#include "widgets/phone_look.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "models/media_format_utils.h"
#include "platform/host_call_error.h"
#include "widgets/app_scope.h"
#include "screens/cloud/cloud_account_picker.h"
#include "screens/cloud/cloud_media_links.h"
#include "screens/presentation/not_sent_notice.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/notice.h"

Q_LOGGING_CATEGORY(lcPhoneComposer, "vantrel.phone.composer")

namespace vantrel {
namespace {

constexpr int kColumns = 4;

// The flag is needed because the drive and the plain file button share TransferKind::file, so the
// kind alone cannot tell them apart.
struct ActionSpec {
    bool cloudDrive;
    TransferKind kind;
    const char* glyph;
    const char* name;
};

// In panel order.
constexpr ActionSpec kActions[] = {
    {false, TransferKind::image, "photo", "albumAction"},
    {false, TransferKind::video, "videocam", "videoAction"},
    {false, TransferKind::audio, "music_note", "audioAction"},
    {false, TransferKind::file, "description", "fileAction"},
    {false, TransferKind::clipboard, "content_paste", "clipboardAction"},
    {false, TransferKind::folderZip, "archive", "folderAction"},
    {true, TransferKind::file, "cloud_download", "cloudDriveAction"},
};

TextKey labelFor(bool cloudDrive, TransferKind kind) {
    if (cloudDrive) {
        return TextKey::cloudTab;
    }
    // There is no default case, so a compiler can warn when a new kind is not handled. Text has no
    // button of its own and falls back to the file label.
    switch (kind) {
    case TransferKind::image:
        return TextKey::album;
    case TransferKind::video:
        return TextKey::video;
    case TransferKind::audio:
        return TextKey::audio;
    case TransferKind::clipboard:
        return TextKey::clipboard;
    case TransferKind::folderZip:
        return TextKey::folder;
    case TransferKind::text:
    case TransferKind::file:
        break;
    }
    return TextKey::file;
}

} // namespace

PhoneTransferAction::PhoneTransferAction(QString glyph, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)) {
    setCursor(Qt::PointingHandCursor);
}

// Called on each presentation, so it repaints only when the label or the look really changed.
void PhoneTransferAction::present(const QString& label, Brightness brightness) {
    if (label != text() || brightness != m_brightness) {
        setText(label);
        m_brightness = brightness;
        update();
    }
}

// The tile, a 6 px gap and one line of text. paintEvent places the label with the same sum, so the
// two have to change together.
QSize PhoneTransferAction::sizeHint() const { return {72, kTile + 6 + QFontMetrics(phoneFont(12, 500)).height()}; }

void PhoneTransferAction::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    // The half-pixel inset keeps the 1 px outline sharp and inside the tile: at a width of 72 the
    // rectangle runs from 11.5 to 60.5, and its pen covers exactly 11 to 61, which is 50 px.
    const QRectF tile((width() - kTile) / 2.0 + 0.5, 0.5, kTile - 1, kTile - 1);
    painter.setPen(QPen(phoneColor(colors.softBorder), 1));
    painter.setBrush(isDown() ? phoneColor(colors.capsule) : phoneColor(colors.elevatedSurface));
    painter.drawRoundedRect(tile, 14, 14);
    paintMaterialGlyph(painter, tile, m_glyph, 22,
                       isEnabled() ? phoneColor(AppColors::kAccent) : phoneColor(colors.disabledText));
    const QFont font = phoneFont(12, 500);
    painter.setFont(font);
    painter.setPen(phoneColor(colors.secondaryText));
    const QRect label(0, kTile + 6, width(), QFontMetrics(font).height());
    // A label wider than the button is cut with an ellipsis, so it never runs into the next
    // column.
    painter.drawText(label, Qt::AlignCenter, QFontMetrics(font).elidedText(text(), Qt::ElideRight, width()));
}

PhoneAttachmentPanel::PhoneAttachmentPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("attachmentPanel");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const ActionSpec& spec : kActions) {
        auto* button = new PhoneTransferAction(QString::fromLatin1(spec.glyph));
        button->setObjectName(QString::fromLatin1(spec.name));
        const Source source = spec.cloudDrive                          ? Source::cloudDrive
                              : spec.kind == TransferKind::clipboard ? Source::clipboard
                                                                     : Source::picker;
        m_entries.push_back(Entry{source, spec.kind, button});
        // Fills row by row: index 5 goes to row 1, column 1. The grid already belongs to the
        // panel, so adding a button also makes the panel its parent.
        grid->addWidget(button, index / kColumns, index % kColumns);
        ++index;
    }
    // Connected in a second loop by index, because the vector may move its entries while it grows.
    // It is not changed after this constructor, so the index and the reference passed on stay
    // valid.
    for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
        connect(m_entries[entry].button, &QAbstractButton::clicked, this, [this, entry] { onPressed(m_entries[entry]); });
    }
}

void PhoneAttachmentPanel::present(ConversationsFacade& conversations, SettingsFacade& settings, const Contact& contact,
                                   bool preparing, const AppLocalizations& texts, Brightness brightness) {
    m_conversations = &conversations;
    m_settings = &settings;
    m_preparing = preparing;
    // A copy, so the panel does not depend on how long the caller's contact lives. The next
    // presentation may replace it with another peer while a flow is still waiting.
    m_contact = contact;
    for (const Entry& entry : m_entries) {
        const TextKey label = labelFor(entry.source == Source::cloudDrive, entry.kind);
        entry.button->present(phoneText(texts, label), brightness);
        // The pickers stay open for an offline peer: the files wait for it.
        entry.button->setEnabled(entry.source != Source::clipboard || contact.isOnline);
    }
}

PhoneTransferAction* PhoneAttachmentPanel::action(TransferKind kind) const {
    for (const Entry& entry : m_entries) {
        // The drive entry has the kind of the plain file button and must be skipped here. A kind
        // without a button, such as text, gives nullptr.
        if (entry.source != Source::cloudDrive && entry.kind == kind) {
            return entry.button;
        }
    }
    return nullptr;
}

PhoneTransferAction* PhoneAttachmentPanel::cloudDriveAction() const {
    for (const Entry& entry : m_entries) {
        if (entry.source == Source::cloudDrive) {
            return entry.button;
        }
    }
    return nullptr;
}

void PhoneAttachmentPanel::onPressed(const Entry& entry) {
    // Handled before the preparing test, so clipboard text can go out while files are still being
    // prepared.
    if (entry.source == Source::clipboard) {
        m_tasks.start(sendClipboardText());
        return;
    }
    if (m_preparing) {
        return;
    }
    Q_EMIT focusReleaseRequested();
    if (entry.source == Source::cloudDrive) {
        m_tasks.start(sendFromCloudDrive());
    } else {
        m_tasks.start(sendPickedFiles(entry.kind));
    }
}

QCoro::Task<> PhoneAttachmentPanel::sendPickedFiles(TransferKind kind) {
    const QPointer<PhoneAttachmentPanel> self(this);
    const QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_contact) {
        co_return;
    }
    // Read before the first wait: the user may open another conversation while the picker is up,
    // and the files must still go to the peer the flow started with.
    const std::string peerId = m_contact->id;
    const bool wasOnline = m_contact->isOnline;
    Q_EMIT preparingChanged(true);
    QCoro::Task<std::vector<SelectedTransferFile>> picking = conversations->pickFilesToSend(kind, [self] {
        if (self) {
            Q_EMIT self->preparingChanged(true);
        }
    });
    std::vector<SelectedTransferFile> picked;
    try {
        picked = co_await picking;
    } catch (const HostCallError& error) {
        // The list stays empty after a host error, so the flow goes on like a pick without files:
        // the preparing flag is cleared below and nothing is sent.
        qCWarning(lcPhoneComposer) << "file pick failed:" << QString::fromStdString(error.error().message);
    }
    if (!self || !conversations) {
        co_return;
    }
    // Sent before the test for an empty pick, otherwise a cancelled picker would leave the screen
    // in its preparing state.
    Q_EMIT self->preparingChanged(false);
    if (picked.empty()) {
        co_return;
    }
    QCoro::Task<FileSendReport> sending = conversations->sendFiles(peerId, std::move(picked), kind);
    const FileSendReport report = co_await sending;
    // The send itself does not need the panel. If the panel is gone by now, only the notices are
    // dropped.
    if (self) {
        self->tellSendResults(report, wasOnline);
    }
}

// Decided by names alone, without opening the files. Two pictures give an image group, while one
// picture, or a picture with a document, goes out as files. An empty list gives file as well,
// because the size test fails.
TransferKind PhoneAttachmentPanel::driveSendKind(const std::vector<SelectedTransferFile>& files) {
    const bool allPictures = std::all_of(files.begin(), files.end(), [](const SelectedTransferFile& file) {
        return transferKindFromFileName(file.name) == TransferKind::image;
    });
    return files.size() >= 2 && allPictures ? TransferKind::image : TransferKind::file;
}

// The drive's browser downloads the chosen files; they go out like picked files: two or more pictures
// as one group, anything else as files (a single one alone).
QCoro::Task<> PhoneAttachmentPanel::sendFromCloudDrive() {
    const QPointer<PhoneAttachmentPanel> self(this);
    const QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_contact) {
        co_return;
    }
    const std::string peerId = m_contact->id;
    const bool wasOnline = m_contact->isOnline;
    // The drive's account picker and browser are the cloud pages'.
    QCoro::Task<std::optional<std::string>> choosing = pickCloudAccountId(this, AppScope::facadesOf(this).cloud);
    const std::optional<std::string> accountId = co_await choosing;
    if (!accountId || !self || !conversations) {
        co_return;
    }
    QCoro::Task<std::vector<CloudPickedFile>> downloading = pickFilesFromDrive(self, AppScope::facadesOf(self).cloud, *accountId);
    const std::vector<CloudPickedFile> downloaded = co_await downloading;
    if (!self || !conversations || downloaded.empty()) {
        co_return;
    }
    // The flag covers only the checks below, not the account choice or the download before them.
    // There is no wait between here and the point where it is cleared.
    Q_EMIT preparingChanged(true);
    std::vector<SelectedTransferFile> files;
    for (const CloudPickedFile& picked : downloaded) {
        const QFileInfo info(QString::fromStdString(picked.localPath));
        // One missing file ends the whole flow: the list is sent only after every file has passed,
        // so no part of the selection goes out.
        if (!info.isFile()) {
            qCWarning(lcPhoneComposer) << "a file downloaded from the drive cannot be read:" << info.filePath();
            showNotice(this, phoneText(m_settings->texts(), TextKey::googleDriveDownloadFailed));
            Q_EMIT preparingChanged(false);
            co_return;
        }
        // The size comes from the downloaded copy on disk, while the name is the drive's display
        // name, which may differ from that of the local file.
        files.push_back(
            SelectedTransferFile{.path = picked.localPath, .name = picked.displayName, .bytes = info.size()});
    }
    Q_EMIT preparingChanged(false);
    // Worked out before the list is moved into the send call, which leaves `files` without its
    // contents.
    const TransferKind kind = driveSendKind(files);
    QCoro::Task<FileSendReport> sending = conversations->sendFiles(peerId, std::move(files), kind);
    const FileSendReport report = co_await sending;
    if (self) {
        self->tellSendResults(report, wasOnline);
    }
}

// `wasOnline` is the peer's state when the flow started, not now. Both notices can appear for one
// send: with an offline peer and three files of which one is refused, the refused one is named and
// the queueing of the others is told once. If nothing was sent, queueing is not mentioned.
void PhoneAttachmentPanel::tellSendResults(const FileSendReport& report, bool wasOnline) {
    if (!m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    if (const std::vector<std::string> notSent = notSentFileNames(report); !notSent.empty()) {
        showNotice(this, notSentText(texts, notSent));
    }
    if (!wasOnline && std::ranges::any_of(report.items, &FileSendReport::Item::sent)) {
        showNotice(this, phoneText(texts, TextKey::fileQueuedForLanDelivery));
    }
}

// Does not look at the preparing flag: nothing is picked.
QCoro::Task<> PhoneAttachmentPanel::sendClipboardText() {
    const QPointer<ConversationsFacade> conversations = m_conversations;
    if (!conversations || !m_settings || !m_contact) {
        co_return;
    }
    Q_EMIT focusReleaseRequested();
    // Trimming first means that a clipboard holding only spaces or line breaks is reported as
    // empty instead of being sent.
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty()) {
        showNotice(this, phoneText(m_settings->texts(), TextKey::clipboardEmpty));
        co_return;
    }
    QCoro::Task<bool> sending = conversations->sendClipboard(m_contact->id, text.toStdString());
    co_await sending;
}

} // namespace vantrel

#include "screens/phone/phone_attachment_panel.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>

#include "widgets/phone_look.h"
#include "app/app_state.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/notice.h"

Q_LOGGING_CATEGORY(lcPhoneComposer, "vantrel.phone.composer")

namespace vantrel {
namespace {

constexpr int kColumns = 4;

struct ActionSpec {
    TransferKind kind;
    std::optional<FileSelectionKind> picker;
    const char* glyph;
    const char* name;
};

// In panel order.
constexpr ActionSpec kActions[] = {
    {TransferKind::image, FileSelectionKind::image, "photo", "albumAction"},
    {TransferKind::video, FileSelectionKind::video, "videocam", "videoAction"},
    {TransferKind::audio, FileSelectionKind::audio, "music_note", "audioAction"},
    {TransferKind::file, FileSelectionKind::file, "description", "fileAction"},
    {TransferKind::clipboard, std::nullopt, "content_paste", "clipboardAction"},
    {TransferKind::folderZip, FileSelectionKind::directory, "archive", "folderAction"},
};

TextKey labelFor(TransferKind kind) {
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

void PhoneTransferAction::present(const QString& label, Brightness brightness) {
    if (label != text() || brightness != m_brightness) {
        setText(label);
        m_brightness = brightness;
        update();
    }
}

QSize PhoneTransferAction::sizeHint() const { return {72, kTile + 6 + QFontMetrics(phoneFont(12, 500)).height()}; }

void PhoneTransferAction::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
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
    painter.drawText(label, Qt::AlignCenter, QFontMetrics(font).elidedText(text(), Qt::ElideRight, width()));
}

PhoneAttachmentPanel::PhoneAttachmentPanel(PhoneAttachmentHandlers handlers, QWidget* parent)
    : QWidget(parent), m_handlers(std::move(handlers)) {
    setObjectName("attachmentPanel");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const ActionSpec& spec : kActions) {
        auto* button = new PhoneTransferAction(QString::fromLatin1(spec.glyph));
        button->setObjectName(QString::fromLatin1(spec.name));
        m_entries.push_back(Entry{spec.kind, spec.picker, button});
        grid->addWidget(button, index / kColumns, index % kColumns);
        ++index;
    }
    for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
        connect(m_entries[entry].button, &QAbstractButton::clicked, this, [this, entry] { onPressed(m_entries[entry]); });
    }
}

void PhoneAttachmentPanel::present(AppState& state, const Contact& contact, const AppLocalizations& texts,
                                   Brightness brightness) {
    m_state = &state;
    m_contact = contact;
    for (const Entry& entry : m_entries) {
        entry.button->present(phoneText(texts, labelFor(entry.kind)), brightness);
        // The pickers stay open for an offline peer: the files wait for it.
        entry.button->setEnabled(entry.picker.has_value() || contact.isOnline);
    }
}

PhoneTransferAction* PhoneAttachmentPanel::action(TransferKind kind) const {
    for (const Entry& entry : m_entries) {
        if (entry.kind == kind) {
            return entry.button;
        }
    }
    return nullptr;
}

void PhoneAttachmentPanel::onPressed(const Entry& entry) {
    if (!entry.picker) {
        m_tasks.start(sendClipboardText());
        return;
    }
    if (m_handlers.preparing()) {
        return;
    }
    m_handlers.releaseFocus();
    m_tasks.start(sendPickedFiles(entry.kind, *entry.picker));
}

QCoro::Task<> PhoneAttachmentPanel::sendPickedFiles(TransferKind kind, FileSelectionKind picker) {
    const QPointer<PhoneAttachmentPanel> self(this);
    const QPointer<AppState> state = m_state;
    if (!state || !m_contact) {
        co_return;
    }
    const std::string peerId = m_contact->id;
    const bool wasOnline = m_contact->isOnline;
    const std::function<void(bool)> setPreparing = m_handlers.setPreparing;
    setPreparing(true);
    // The picker lives in this frame: the panel may go while the dialog is open.
    const FileSelectionService files(state->services().messenger);
    QCoro::Task<std::vector<SelectedTransferFile>> picking = files.pickFiles(picker, [self] {
        if (self) {
            self->m_handlers.setPreparing(true);
        }
    });
    std::vector<SelectedTransferFile> picked;
    try {
        picked = co_await picking;
    } catch (const FileSelectionError& error) {
        qCWarning(lcPhoneComposer) << "file pick failed:" << QString::fromStdString(error.error().message);
    }
    if (!self || !state) {
        co_return;
    }
    setPreparing(false);
    if (picked.empty()) {
        co_return;
    }
    QCoro::Task<FileSendReport> sending = state->sendFiles(peerId, std::move(picked), kind);
    const FileSendReport report = co_await sending;
    if (self) {
        self->tellSendResults(report, wasOnline);
    }
}

void PhoneAttachmentPanel::tellSendResults(const FileSendReport& report, bool wasOnline) {
    if (!m_state) {
        return;
    }
    const AppLocalizations texts = phoneTexts(*m_state);
    bool queued = false;
    for (const FileSendReport::Item& item : report.items) {
        if (!item.sent) {
            showNotice(this, QString::fromStdString(texts.fileSendFailed(item.name)));
        } else if (!wasOnline) {
            queued = true;
        }
    }
    if (queued) {
        showNotice(this, phoneText(texts, TextKey::fileQueuedForLanDelivery));
    }
}

// Does not look at the preparing flag: nothing is picked.
QCoro::Task<> PhoneAttachmentPanel::sendClipboardText() {
    const QPointer<AppState> state = m_state;
    if (!state || !m_contact) {
        co_return;
    }
    m_handlers.releaseFocus();
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty()) {
        showNotice(this, phoneText(phoneTexts(*state), TextKey::clipboardEmpty));
        co_return;
    }
    QCoro::Task<bool> sending = state->sendClipboard(m_contact->id, text.toStdString());
    co_await sending;
}

} // namespace vantrel

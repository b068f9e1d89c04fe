/*
 * Shows how far a transfer is and offers the actions its state allows. `present` boils the message
 * and the settings down to a `Shown` value; if that differs from the last one, `apply` redoes only
 * the colours, texts or layout it affects. Clicks do not use the presented message: they look up
 * the current one by the ids kept from `present`. Pausing, resuming, details, export and
 * diagnostics go ahead at once, while `cancel` and `deleteMessage` are coroutines that first ask
 * the user through `confirmed`. Until the first `present` the buttons have nothing to act on.
 */
#include "screens/desktop/progress/desktop_transfer_progress_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QLabel>
#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/desktop/progress/desktop_transfer_progress_action_row.h"
#include "screens/desktop/progress/desktop_transfer_progress_bar.h"
#include "screens/desktop/progress/desktop_transfer_progress_button.h"
#include "screens/desktop/progress/transfer_details_sheet.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/app_dialog.h"
#include "widgets/plain_text_label.h"
#include "widgets/transfer_diagnostics_copy.h"
#include "widgets/zip_export_notice.h"

namespace vantrel {
namespace {

constexpr int kSectionGap = 8;
constexpr int kTipPixelSize = 12;
constexpr int kPercentPixelSize = 12;

bool isOneOf(TransferStatus status, std::initializer_list<TransferStatus> statuses) {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

// Replaces whatever alpha the colour had, so the opacity given is the final one.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

// The percent label and the buttons start without a parent; `addItem` makes them children of the
// row, so each one created here has to be added below.
DesktopTransferProgressPanel::DesktopTransferProgressPanel(QWidget* parent, ZipExport zipExport)
    : QWidget(parent), m_zipExport(zipExport), m_tip(new PlainTextLabel(this)),
      m_bar(new DesktopTransferProgressBar(this)), m_row(new DesktopTransferProgressActionRow(this)),
      m_percent(new PlainTextLabel), m_pauseButton(new DesktopTransferProgressButton),
      m_resumeButton(new DesktopTransferProgressButton), m_cancelButton(new DesktopTransferProgressButton),
      m_detailsButton(new DesktopTransferProgressButton), m_exportButton(new DesktopTransferProgressButton),
      m_deleteButton(new DesktopTransferProgressButton),
      m_diagnosticsButton(new DesktopTransferProgressButton) {
    setObjectName("desktopTransferProgressPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tip->setObjectName("keepForegroundTip");
    m_tip->setWordWrap(true);
    QFont tipFont = m_tip->font();
    tipFont.setPixelSize(kTipPixelSize);
    tipFont.setWeight(QFont::DemiBold);
    m_tip->setFont(tipFont);
    // The tip's gap is its own margin, so it goes with the tip.
    m_tip->setContentsMargins(0, 0, 0, kSectionGap);
    layout->addWidget(m_tip);
    layout->addWidget(m_bar);
    layout->addSpacing(kSectionGap);
    layout->addWidget(m_row);

    m_percent->setObjectName("transferPercent");
    QFont percentFont = m_percent->font();
    percentFont.setPixelSize(kPercentPixelSize);
    percentFont.setWeight(QFont::Bold);
    m_percent->setFont(percentFont);
    // Added before the buttons, so the percentage stands first in the row.
    m_row->addItem(m_percent);

    // The order of this table is the order of the buttons on screen.
    const struct {
        DesktopTransferProgressButton* button;
        const char* name;
        const char* glyph;
    } buttons[] = {
        {m_pauseButton, "pause", "pause"},
        {m_resumeButton, "resume", "play_arrow"},
        {m_cancelButton, "cancelTransfer", "close"},
        {m_detailsButton, "transferDetails", "format_list_bulleted"},
        {m_exportButton, "exportAsZip", "archive"},
        {m_deleteButton, "delete", "delete_outline"},
        {m_diagnosticsButton, "copyTransferDiagnostics", "copy_all"},
    };
    for (const auto& [button, name, glyph] : buttons) {
        button->setObjectName(QString::fromLatin1(name));
        button->setGlyph(QString::fromLatin1(glyph));
        m_row->addItem(button);
    }
    // `cancel` and `deleteMessage` return tasks that wait for an answer, so they are started
    // through `m_tasks`. The other handlers are plain calls that start a task themselves where
    // they need one.
    connect(m_pauseButton, &QAbstractButton::clicked, this, [this] { pause(); });
    connect(m_resumeButton, &QAbstractButton::clicked, this, [this] { resume(); });
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { m_tasks.start(cancel()); });
    connect(m_detailsButton, &QAbstractButton::clicked, this, [this] { showDetails(); });
    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { exportAsZip(); });
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] { m_tasks.start(deleteMessage()); });
    connect(m_diagnosticsButton, &QAbstractButton::clicked, this, [this] { copyDiagnostics(); });
}

int DesktopTransferProgressPanel::percentFor(double progress) {
    // Rounds to the nearest whole number, so 0.426 reads 43 and 0.996 already reads 100.
    return static_cast<int>(std::clamp(std::round(progress * 100), 0.0, 100.0));
}

void DesktopTransferProgressPanel::present(const AppFacades& facades, const TransferMessage& message,
                                           bool isOutgoing) {
    // Facades and ids are stored before the comparison below can return early. Two messages may
    // look alike, and the buttons must still act on the one presented last.
    m_facades.reset(facades);
    const SettingsFacade& settings = facades.settings;
    m_contactId = message.contactId;
    m_messageId = message.id;

    const TransferStatus status = message.status;
    Shown shown;
    // A message without a known progress counts as 0 and shows an empty bar.
    shown.progress = std::clamp(ConversationsFacade::progressOf(message).value_or(0.0), 0.0, 1.0);
    shown.tip = isOneOf(status, {TransferStatus::sending, TransferStatus::receiving});
    shown.pause = ConversationsFacade::canPause(message);
    // Pause takes precedence, so the pause and resume buttons are not shown together.
    shown.resume = !shown.pause && ConversationsFacade::canResume(message);
    // Retry is no button of its own: after a failure the resume button takes its label, and a
    // click still runs `resume`.
    shown.retry = shown.resume && status == TransferStatus::failed;
    shown.cancel = ConversationsFacade::canCancel(message);
    shown.details = ConversationsFacade::canShowTransferDetails(message);
    // Both the choice made at construction and the message itself have to allow the export.
    shown.exportAsZip =
        m_zipExport == ZipExport::offered && ConversationsFacade::canExportMessageAsZip(message);
    // Offered only while the setting is on, and only for transfers that failed, were rejected or
    // were cancelled.
    shown.diagnostics =
        settings.transferDiagnosticsEnabled() &&
        isOneOf(status, {TransferStatus::failed, TransferStatus::rejected, TransferStatus::cancelled});
    shown.isOutgoing = isOutgoing;
    shown.brightness = settings.effectiveBrightness();
    shown.languageCode = settings.languageCode();
    // Before the first call `m_shown` is empty and equals nothing, so the first `present` does
    // reach `apply`.
    if (m_shown == shown) {
        return;
    }
    apply(shown);
}

void DesktopTransferProgressPanel::apply(const Shown& shown) {
    // Colours depend on the direction and the brightness alone, so progress does not touch the
    // style sheets. The first call has nothing to compare with and sets everything.
    const bool restyle =
        !m_shown || m_shown->isOutgoing != shown.isOutgoing || m_shown->brightness != shown.brightness;
    // `retry` counts here because it changes the label of the resume button.
    const bool retext =
        !m_shown || m_shown->languageCode != shown.languageCode || m_shown->retry != shown.retry;
    // Whole percents keep the row quiet: going from 0.421 to 0.424 moves the bar, but the label
    // stays at 42%.
    const QString percent = QString::number(percentFor(shown.progress)) + QLatin1Char('%');
    // Most presents during a transfer only move the bar: the row is laid out again only when what it
    // holds changed.
    const bool relayout = retext || !m_shown || percent != m_percent->text() || m_shown->tip != shown.tip ||
                          m_shown->pause != shown.pause || m_shown->resume != shown.resume ||
                          m_shown->cancel != shown.cancel || m_shown->details != shown.details ||
                          m_shown->exportAsZip != shown.exportAsZip || m_shown->diagnostics != shown.diagnostics;
    // Stored only after the three comparisons above, which need the previous state.
    m_shown = shown;

    if (restyle) {
        const QColor accent = QColor::fromRgba(AppColors::kAccent);
        const QColor colour = shown.isOutgoing ? QColor(Qt::white) : accent;
        // The brightness matters only for incoming messages; the tip of an outgoing one is white
        // in either case.
        const QColor tipColour = shown.isOutgoing
                                     ? withAlpha(Qt::white, 0.86)
                                     : QColor::fromRgba(AppColors::colorSet(shown.brightness).secondaryText);
        // The track is the fill colour made fainter, 30% opaque on outgoing messages and 16% on
        // incoming ones.
        m_bar->setColors(colour, withAlpha(colour, shown.isOutgoing ? 0.30 : 0.16));
        m_tip->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(tipColour)));
        m_percent->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
        for (DesktopTransferProgressButton* button :
             {m_pauseButton, m_resumeButton, m_cancelButton, m_detailsButton, m_exportButton, m_deleteButton,
              m_diagnosticsButton}) {
            button->setColor(colour);
        }
    }
    if (retext) {
        const AppLocalizations texts = AppLocalizations::forLanguageCode(shown.languageCode);
        m_tip->setText(desktopShellText(texts, TextKey::keepForegroundTip));
        m_pauseButton->setText(desktopShellText(texts, TextKey::pause));
        m_resumeButton->setText(desktopShellText(texts, shown.retry ? TextKey::retry : TextKey::resume));
        // The object name follows the action offered, since one button stands for both.
        m_resumeButton->setObjectName(shown.retry ? QStringLiteral("retry") : QStringLiteral("resume"));
        m_cancelButton->setText(desktopShellText(texts, TextKey::cancelTransfer));
        m_detailsButton->setText(desktopShellText(texts, TextKey::transferDetails));
        m_exportButton->setText(desktopShellText(texts, TextKey::exportAsZip));
        m_deleteButton->setText(desktopShellText(texts, TextKey::delete_));
        m_diagnosticsButton->setText(desktopShellText(texts, TextKey::copyTransferDiagnostics));
    }
    // Comes before the early return, because the bar has to move even when the row stays as it is.
    m_bar->setValue(shown.progress);
    if (!relayout) {
        return;
    }
    m_tip->setVisible(shown.tip);
    // The label changes nowhere else, so its text is the percentage of the last layout, which is
    // what the check above compares with.
    m_percent->setText(percent);
    m_pauseButton->setVisible(shown.pause);
    m_resumeButton->setVisible(shown.resume);
    m_cancelButton->setVisible(shown.cancel);
    m_detailsButton->setVisible(shown.details);
    m_exportButton->setVisible(shown.exportAsZip);
    m_diagnosticsButton->setVisible(shown.diagnostics);
    // Must come last, as the row measures the new texts and skips the buttons just hidden. The
    // delete button has no flag in `Shown` and keeps its place in each state.
    m_row->relayout();
}

std::optional<TransferMessage> DesktopTransferProgressPanel::currentMessage() const {
    if (!m_facades) {
        return std::nullopt;
    }
    // Looked up anew on each call, so an action gets the message as it is now and not as it was
    // last presented. Callers treat an empty result as nothing to do.
    return m_facades->conversations.messageFor(m_contactId, m_messageId);
}

void DesktopTransferProgressPanel::pause() {
    if (const std::optional<TransferMessage> message = currentMessage()) {
        // `m_facades` needs no check of its own, since `currentMessage` gives a message only when
        // the facades are there.
        m_tasks.start(m_facades->conversations.pause(*message));
    }
}

void DesktopTransferProgressPanel::resume() {
    if (const std::optional<TransferMessage> message = currentMessage()) {
        m_tasks.start(m_facades->conversations.resume(*message));
    }
}

// The dialogs belong to the window, not to this panel: a bubble rebuilt while one is open must not
// take the user's answer with it. The message is looked up again once the answer is in, and nothing of
// the panel is touched after the dialog.
QCoro::Task<std::optional<TransferMessage>> DesktopTransferProgressPanel::confirmed(TextKey title, TextKey question) {
    // A local copy lives in the coroutine's frame and can still be read after the wait, when the
    // panel and its members may be gone.
    const DesktopFacades facades = m_facades;
    if (!facades) {
        co_return std::nullopt;
    }
    // Copied for the same reason, and because `present` may point the panel at another message
    // while the dialog is open. The answer must apply to the message the user was asked about.
    const std::string contactId = m_contactId;
    const std::string messageId = m_messageId;
    const AppLocalizations texts = desktopShellTexts(facades->settings);
    const QString titleText = desktopShellText(texts, title);
    const QString questionText = desktopShellText(texts, question);
    const QString no = desktopShellText(texts, TextKey::cancel);
    const bool yes = co_await confirmAction(window(), titleText, questionText, no, titleText, true);
    // A refusal, missing facades and a message that has since disappeared all come back as an
    // empty result, so the callers have one case to check.
    if (!yes || !facades) {
        co_return std::nullopt;
    }
    co_return facades->conversations.messageFor(contactId, messageId);
}

QCoro::Task<> DesktopTransferProgressPanel::cancel() {
    // Copied before the wait, as the code after it must not read members of the panel.
    const DesktopFacades facades = m_facades;
    QCoro::Task<std::optional<TransferMessage>> asking = confirmed(TextKey::cancelTransfer, TextKey::cancelTransferConfirm);
    std::optional<TransferMessage> message = co_await asking;
    // The message is the one looked up after the answer, so the facade gets its latest state. It
    // is moved because this is its last use.
    if (message && facades) {
        co_await facades->conversations.cancel(std::move(*message));
    }
}

QCoro::Task<> DesktopTransferProgressPanel::deleteMessage() {
    // This lookup only chooses the wording of the question; the message that gets deleted is the
    // one `confirmed` returns.
    const std::optional<TransferMessage> shown = currentMessage();
    if (!shown) {
        co_return;
    }
    const DesktopFacades facades = m_facades;
    // Paused, queued and pending transfers count as active too, so deleting them brings the
    // question about an active transfer. The wording stays as chosen even if the transfer ends
    // while the dialog is open.
    const bool active =
        isOneOf(shown->status, {TransferStatus::sending, TransferStatus::receiving, TransferStatus::paused,
                                TransferStatus::queued, TransferStatus::pending});
    QCoro::Task<std::optional<TransferMessage>> asking =
        confirmed(TextKey::delete_, active ? TextKey::deleteActiveTransferConfirm : TextKey::deleteMessageConfirm);
    std::optional<TransferMessage> message = co_await asking;
    if (message && facades) {
        co_await facades->conversations.deleteMessage(std::move(*message));
    }
}

void DesktopTransferProgressPanel::showDetails() {
    if (const std::optional<TransferMessage> message = currentMessage()) {
        m_tasks.start(TransferDetailsSheet::show(this, *m_facades, *message));
    }
}

void DesktopTransferProgressPanel::exportAsZip() {
    // The lookup also covers the facades: past the check below, `m_facades` can be used directly.
    const std::optional<TransferMessage> message = currentMessage();
    if (!message) {
        return;
    }
    // The texts are fetched now and captured by value, so the notice appears in the language in
    // use when the export was started.
    const AppLocalizations texts = desktopShellTexts(m_facades->settings);
    // The panel may be rebuilt away while the archive is written: the notice goes only to a panel
    // that is still there.
    m_tasks.start(m_facades->conversations.exportMessageAsZip(*message),
                  [this, texts](const std::optional<ExportedArchive>& archive) {
                      // `archive` may be empty; both outcomes are passed on, and the notice
                      // function tells them apart.
                      showZipExportResult(this, texts, archive);
                  });
}

void DesktopTransferProgressPanel::copyDiagnostics() {
    if (const std::optional<TransferMessage> message = currentMessage()) {
        // A direct call with no task to keep, unlike the actions above that go through `m_tasks`.
        copyTransferDiagnostics(this, *m_facades, *message);
    }
}

} // namespace vantrel

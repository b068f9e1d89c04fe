/*
 * Draws a plain text label that doubles as a hidden switch for transfer diagnostics. Left-button
 * releases inside it are counted, and enough of them in a row flip the setting and show a notice.
 * A timer clears the count when the taps stop, so the count and the timer handle always change
 * together in the tap handler.
 */
#include "widgets/transfer_diagnostics_unlock.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/facades/settings_facade.h"
#include "localization/app_localizations.h"
#include "utils/clock.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"

namespace vantrel {
namespace {

constexpr QMargins kPadding{16, 8, 16, 8};

} // namespace

HiddenDiagnosticsUnlock::HiddenDiagnosticsUnlock(QString label, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)) {
    setObjectName("hiddenDiagnosticsUnlock");
}

HiddenDiagnosticsUnlock::~HiddenDiagnosticsUnlock() = default;

void HiddenDiagnosticsUnlock::setColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void HiddenDiagnosticsUnlock::tap() {
    AppState* state = AppScope::find(this);
    if (state == nullptr) {
        return;
    }
    SettingsFacade& settings = state->facades().settings;
    // Each tap starts a new timer and replaces the stored handle, so the window is counted from
    // the latest tap, not the first.
    m_resetTimer = settings.clock().startTimer(kTapWindow, false, [this] { m_taps = 0; });
    if (++m_taps < kTapsToToggle) {
        return;
    }
    // Count and timer are cleared before the switch, so the next tap starts a new series at one.
    m_taps = 0;
    m_resetTimer.reset();
    settings.setTransferDiagnosticsEnabled(!settings.transferDiagnosticsEnabled());
    const AppLocalizations texts = settings.texts();
    // Read back after the change, so the notice names the state now in force.
    const TextKey key = settings.transferDiagnosticsEnabled() ? TextKey::transferDiagnosticsUnlocked
                                                              : TextKey::transferDiagnosticsLocked;
    showNotice(this, QString::fromStdString(texts.text(key)), NoticeOptions{.replacesCurrent = true});
}

QSize HiddenDiagnosticsUnlock::sizeHint() const {
    const QFontMetrics metrics(font());
    // The same padding is taken off again when painting; it adds 32 to the width and 16 to the
    // height.
    return QSize(metrics.horizontalAdvance(m_label), metrics.height()).grownBy(kPadding);
}

void HiddenDiagnosticsUnlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Until a valid colour is set, the label follows the palette.
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.drawText(rect().marginsRemoved(kPadding), Qt::AlignCenter, m_label);
}

void HiddenDiagnosticsUnlock::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the label before letting go does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tap();
    }
}

} // namespace vantrel

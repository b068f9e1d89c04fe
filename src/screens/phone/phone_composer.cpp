/*
 * Shows the state the conversation screen hands to present() and reports taps back as signals. It
 * does not change the panel-open flag itself: a toggle request takes effect when present() is
 * called again with the new value. present() also starts the panel's fade, which shows and hides
 * the panel. An event filter on the text field's viewport refits the placeholder when the width
 * changes and turns a press into a toggle request while the panel is open.
 */
#include "screens/phone/phone_composer.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include "screens/desktop/composer/desktop_composer_text_field.h"
#include "screens/phone/phone_icon_button.h"
#include "widgets/phone_look.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

PhoneComposer::PhoneComposer(QWidget* parent)
    : QWidget(parent), m_offlineHint(new PlainTextLabel),
      m_toggle(new PhoneIconButton(40, 28)),
      m_field(new DesktopComposerTextField), m_send(new PhoneIconButton(42, 20)),
      m_panel(new PhoneAttachmentPanel) {
    setObjectName("phoneComposer");
    m_offlineHint->setObjectName("peerOfflineQueueFileHint");
    m_offlineHint->setAlignment(Qt::AlignCenter);
    m_offlineHint->setWordWrap(true);
    m_toggle->setObjectName("panelToggle");
    m_send->setObjectName("sendButton");
    connect(m_toggle, &QAbstractButton::clicked, this, &PhoneComposer::panelToggleRequested);
    connect(m_send, &QAbstractButton::clicked, this, &PhoneComposer::sendRequested);
    // Sending from the field and tapping the button end in the same signal, so the listener needs
    // only one handler.
    connect(m_field, &DesktopComposerTextField::sendRequested, this, &PhoneComposer::sendRequested);
    // A tap on the field while the panel is open closes the panel (and takes the focus away).
    m_field->viewport()->installEventFilter(this);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 10, 8);
    row->setSpacing(6);
    // Bottom alignment keeps the two buttons level with the lower edge of the field when it grows
    // taller.
    row->addWidget(m_toggle, 0, Qt::AlignBottom);
    row->addWidget(m_field, 1, Qt::AlignBottom);
    row->addWidget(m_send, 0, Qt::AlignBottom);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_offlineHint);
    column->addLayout(row);
    column->addWidget(m_panel);
    // Matches the initial m_panelShown = false. A first present() with a closed panel returns
    // early from fadePanel() and leaves the visibility as it is set here.
    m_panel->hide();
}

void PhoneComposer::present(ConversationsFacade& conversations, SettingsFacade& settings, const Contact& contact,
                            bool panelOpen, bool preparing, const AppLocalizations& texts, Brightness brightness) {
    m_panelOpen = panelOpen;
    m_brightness = brightness;
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_offlineHint->setVisible(!contact.isOnline);
    m_offlineHint->setText(phoneText(texts, TextKey::peerOfflineQueueFileHint));
    const QString hintStyle = QStringLiteral("QLabel { background: %1; color: %2; font-size: 12px; padding: 6px 12px; }")
                                  .arg(cssColor(phoneColor(colors.capsule)), cssColor(phoneColor(colors.secondaryText)));
    // Setting a style sheet makes Qt restyle the widget even if the text is the same, so it is set
    // only when the colours have changed.
    if (m_offlineHint->styleSheet() != hintStyle) {
        m_offlineHint->setStyleSheet(hintStyle);
    }

    m_toggle->present(panelOpen ? QStringLiteral("close") : QStringLiteral("add_circle_outline"),
                      phoneColor(colors.secondaryText));
    m_toggle->setToolTip(phoneText(texts, panelOpen ? TextKey::collapseMore : TextKey::more));
    m_placeholder = phoneText(texts, TextKey::sendTextHint);
    m_field->setEnabled(contact.isOnline);
    const QString fieldStyle = QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                              "border-radius: 18px; padding: 4px 10px; font-size: 15px; }")
                                   .arg(cssColor(phoneColor(colors.elevatedSurface)), cssColor(phoneColor(colors.text)),
                                        cssColor(phoneColor(colors.softBorder)));
    if (m_field->styleSheet() != fieldStyle) {
        m_field->setStyleSheet(fieldStyle);
    }
    // Has to follow the style sheet and m_placeholder: the sheet's font size and padding determine
    // how much of the hint fits.
    fitPlaceholder();
    m_send->present(QStringLiteral("send"), Qt::white, phoneColor(AppColors::kAccent));
    m_send->setToolTip(phoneText(texts, TextKey::send));
    m_send->setEnabled(contact.isOnline);

    // The panel gets its content before the fade starts, so it does not appear with old content.
    m_panel->present(conversations, settings, contact, preparing, texts, brightness);
    fadePanel(panelOpen);
    update();
}

// A cross-fade between the panel and nothing: the panel keeps its room while it fades out. The effect
// goes when the fade is done, so the open panel is drawn directly.
void PhoneComposer::fadePanel(bool open) {
    // present() may run again during a fade with the same flag; returning here lets that fade go
    // on instead of restarting it.
    if (open == m_panelShown) {
        return;
    }
    m_panelShown = open;
    const auto* running = qobject_cast<QGraphicsOpacityEffect*>(m_panel->graphicsEffect());
    // A fade reversed midway continues from the opacity on screen. Closing while the panel has
    // reached 0.4 runs from 0.4 to 0.0, not from 1.0, and still takes the full kPanelFadeMs. This
    // must be read before setGraphicsEffect() below deletes the old effect.
    const qreal from = running != nullptr ? running->opacity() : (open ? 0.0 : 1.0);
    auto* effect = new QGraphicsOpacityEffect(m_panel);
    effect->setOpacity(from);
    m_panel->setGraphicsEffect(effect); // ends a fade still running, with its effect
    auto* fade = new QPropertyAnimation(effect, "opacity", m_panel);
    fade->setDuration(kPanelFadeMs);
    fade->setStartValue(from);
    fade->setEndValue(open ? 1.0 : 0.0);
    const QPointer<QGraphicsOpacityEffect> own(effect);
    connect(fade, &QPropertyAnimation::finished, m_panel, [this, own, open] {
        // A later fade replaced this one's effect: that fade decides.
        if (own && m_panel->graphicsEffect() == own) {
            m_panel->setGraphicsEffect(nullptr);
            m_panel->setVisible(open);
        }
    });
    // The animation deletes itself when it stops, and this QPointer then becomes null, which is
    // how panelFade() reports that no fade runs.
    m_panelFade = fade;
    // Needed for opening, when the panel is still hidden. When closing, it stays visible until the
    // finished handler hides it.
    m_panel->show();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The field draws its placeholder wrapped, and a second line lies below the one-line field: a hint
// longer than the field is cut with an ellipsis on its one line instead.
void PhoneComposer::fitPlaceholder() {
    // The document margin lies on both sides of the text: a viewport of 200 px with a margin of 4
    // leaves 200 - 2 * 4 = 192 px. A viewport narrower than its margins gives a negative number,
    // which is raised to 0 below.
    const int room = m_field->viewport()->width() - 2 * qCeil(m_field->document()->documentMargin());
    const QString shown = m_field->fontMetrics().elidedText(m_placeholder, Qt::ElideRight, std::max(0, room));
    if (shown != m_field->placeholderText()) {
        m_field->setPlaceholderText(shown);
    }
}

bool PhoneComposer::eventFilter(QObject* watched, QEvent* event) {
    // The width can change without a present(), for instance when the window is resized. The event
    // is not consumed, so the field still handles its own resize.
    if (watched == m_field->viewport() && event->type() == QEvent::Resize) {
        fitPlaceholder();
    }
    if (watched == m_field->viewport() && event->type() == QEvent::MouseButtonPress && m_panelOpen) {
        Q_EMIT panelToggleRequested();
        // Consumes the press, so the field does not also act on it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PhoneComposer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    painter.fillRect(rect(), phoneColor(colors.surface));
    painter.setPen(phoneColor(colors.divider));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

} // namespace vantrel

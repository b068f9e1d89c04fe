#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "models/appearance.h"
#include "models/peer_records.h"
#include "screens/phone/phone_attachment_panel.h"

class QLabel;

namespace vantrel {

class AppLocalizations;
class ConversationsFacade;
class DesktopComposerTextField;
class PhoneIconButton;
class SettingsFacade;

// The bottom bar of the phone conversation: the offline hint, then the panel toggle, the text field
// (one to four lines; Enter sends, Shift+Enter breaks the line) and the round send button, and under
// them the attachment panel while it is open (it fades in and out over 180 ms). The text field and the send button work only while the
// peer is online. The conversation screen owns the panel-open and preparing flags: the composer asks it
// to toggle the panel with `panelToggleRequested` and to send the typed text with `sendRequested`.
class PhoneComposer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneComposer)

public:
    static constexpr int kPanelFadeMs = 180;

    explicit PhoneComposer(QWidget* parent = nullptr);

    void present(ConversationsFacade& conversations, SettingsFacade& settings, const Contact& contact, bool panelOpen,
                 bool preparing, const AppLocalizations& texts, Brightness brightness);

    DesktopComposerTextField& textField() const { return *m_field; }
    PhoneIconButton& panelToggle() const { return *m_toggle; }
    PhoneIconButton& sendButton() const { return *m_send; }
    PhoneAttachmentPanel& panel() const { return *m_panel; }
    QLabel& offlineHint() const { return *m_offlineHint; }
    // The panel's running fade, or null.
    QPropertyAnimation* panelFade() const { return m_panelFade; }

Q_SIGNALS:
    void panelToggleRequested();
    void sendRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitPlaceholder();
    void fadePanel(bool open);

    bool m_panelOpen = false;
    // Whether the panel is (or is fading) in.
    bool m_panelShown = false;
    Brightness m_brightness = Brightness::light;
    // The field's hint in full; the field shows it cut to its width.
    QString m_placeholder;
    QLabel* m_offlineHint;
    PhoneIconButton* m_toggle;
    DesktopComposerTextField* m_field;
    PhoneIconButton* m_send;
    PhoneAttachmentPanel* m_panel;
    QPointer<QPropertyAnimation> m_panelFade;
};

} // namespace vantrel

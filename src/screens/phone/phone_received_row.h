#pragma once

#include "models/appearance.h"
#include "models/transfer_records.h"
#include "screens/phone/phone_grouped_list.h"

namespace vantrel {

class ConversationsFacade;
class ElidedText;
class PhoneIconButton;
class PhoneReceivedThumbnail;

// One entry of the received folder: the thumbnail of the message as its display kind, the title and
// the sender's name (with the size for a file), and for a file the menu button.
class PhoneReceivedRow final : public PhoneTappableRow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneReceivedRow)

public:
    explicit PhoneReceivedRow(ConversationsFacade& conversations, QWidget* parent = nullptr);

    // `shown` is the message with its display kind; `text` marks a text entry (no size, no menu).
    void present(const TransferMessage& message, const TransferMessage& shown, const QString& title,
                 const QString& subtitle, bool text, Brightness brightness);
    const TransferMessage& message() const { return m_message; }
    QString title() const;
    QString subtitle() const;
    PhoneReceivedThumbnail& thumbnail() const { return *m_thumbnail; }
    PhoneIconButton& menuButton() const { return *m_menu; }

Q_SIGNALS:
    void menuRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransferMessage m_message;
    Brightness m_brightness = Brightness::light;
    PhoneReceivedThumbnail* m_thumbnail;
    ElidedText* m_title;
    ElidedText* m_subtitle;
    PhoneIconButton* m_menu;
};

} // namespace vantrel

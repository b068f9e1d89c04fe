#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class ConversationsFacade;
class PhoneSpinner;

// The small square at the start of a received folder row, always 44 by 44 with corners of 10: the
// picture of a photo or the thumbnail of a video once the state found a readable preview, a spinner
// on the capsule tile while it looks, and otherwise the kind's icon on that tile. Only pictures and
// videos are looked up, once per message (a new id, local path or kind looks again); an answer for a
// message the row no longer shows is dropped. The picture is decoded on a worker thread (the spinner
// turns until it is there) and kept in the application's bounded picture cache, so a row scrolled back into
// view shows it at once.
class PhoneReceivedThumbnail final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneReceivedThumbnail)

public:
    static constexpr int kSide = 44;
    static constexpr qreal kRadius = 10;

    explicit PhoneReceivedThumbnail(ConversationsFacade& conversations, QWidget* parent = nullptr);

    void setMessage(const TransferMessage& message, Brightness brightness);

    bool isResolving() const { return m_resolving; }
    const std::optional<std::string>& resolvedPath() const { return m_resolvedPath; }
    // Whether the picture is drawn (a path was found and it decodes).
    bool showsPicture() const { return !m_picture.isNull(); }
    const TaskLifetime& taskLifetime() const { return m_tasks; }
    // The logical icon name of the fallback tile for the message's kind.
    static std::string fallbackIconName(TransferKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool wantsPreview() const;
    OwnedTask<> lookUp(std::uint64_t generation);
    OwnedTask<> loadPicture(std::uint64_t generation);
    void endResolving();

    QPointer<ConversationsFacade> m_conversations;
    TransferMessage m_message;
    bool m_hasMessage = false;
    Brightness m_brightness = Brightness::light;
    std::optional<std::string> m_resolvedPath;
    QImage m_picture;
    bool m_resolving = false;
    // Bumped for every message looked up: an older answer changes nothing.
    std::uint64_t m_generation = 0;
    // Cleared when the row shows another message, so a decode not yet begun is skipped.
    std::shared_ptr<std::atomic_bool> m_wanted;
    PhoneSpinner* m_spinner;
    // Last, so it ends first: a look-up stops before anything it touches goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel

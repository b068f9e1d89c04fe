#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "widgets/scaled_image_decoder.h"
#include "utils/owned_task.h"

namespace vantrel {

class ConversationsFacade;

// Where a message picture comes from: a file, or the decoded bytes of an inline payload. It decodes
// its picture once for the box it is drawn in and keeps it, so rebuilt and scrolled lists do not
// decode again.
class MessageImageSource {
public:
    static std::shared_ptr<MessageImageSource> fromFile(QString path);
    static std::shared_ptr<MessageImageSource> fromBytes(QByteArray bytes);

    bool isFile() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

    // The picture scaled down (never up) so that it still covers (`cover`) or fits inside `box`
    // (device pixels; an empty box keeps the full size). Decoded at the first call for that box; a
    // null image when the data is no picture.
    QImage picture(QSize box, bool cover);
    // The picture already decoded for that box, if any.
    std::optional<QImage> decodedPicture(QSize box, bool cover) const;
    // What to decode for that box (on another thread), and the decoded picture kept for it.
    ScaledImageRequest decodeRequest(QSize box, bool cover) const;
    void keep(QImage picture, QSize box, bool cover);
    // Memory held, in KiB (the caches' cost unit).
    qsizetype costKiB() const;

private:
    QString m_path;
    QByteArray m_bytes;
    QImage m_picture;
    QSize m_pictureBox;
    bool m_pictureCover = true;
};

// The picture caches that every message picture of one AppState shares (one per AppState: a detached
// window's engine has its own): source key to picture source, and source key to the decoded bytes of
// an inline payload. Both are bounded by the memory they hold, least recently used first, so a long
// session with many inline pictures cannot grow without limit.
class ResolvedImageCaches final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResolvedImageCaches)

public:
    // Decoded pictures and their file or payload bytes: a few screens of large previews.
    static constexpr qsizetype kSourceBudgetKiB = 96 * 1024;
    // Decoded payload bytes (an inline picture is at most about 1 MiB).
    static constexpr qsizetype kPayloadBudgetKiB = 48 * 1024;

    // The caches of the application whose conversations these are, made on first use and owned by them.
    static ResolvedImageCaches& of(ConversationsFacade& conversations);

    std::shared_ptr<MessageImageSource> source(const QString& key);
    // Stores (or replaces) the key's source; storing the same source again updates its cost.
    void storeSource(const QString& key, std::shared_ptr<MessageImageSource> source);
    std::optional<QByteArray> payload(const QString& key);
    void storePayload(const QString& key, QByteArray bytes);
    // Drops the key from both caches (a picture that failed to decode).
    void forget(const QString& key);

    bool hasSource(const QString& key) const { return m_sources.contains(key); }
    bool hasPayload(const QString& key) const { return m_payloads.contains(key); }

private:
    explicit ResolvedImageCaches(QObject* parent);

    QCache<QString, std::shared_ptr<MessageImageSource>> m_sources{kSourceBudgetKiB};
    QCache<QString, QByteArray> m_payloads{kPayloadBudgetKiB};
};

// How a ResolvedMessageImage draws.
struct ResolvedMessageImageStyle {
    using ViewFactory = std::function<QWidget*(QWidget* parent)>;

    bool cover = true;       // crop to cover the box; false: fit inside it
    qreal cornerRadius = 0;  // the picture is clipped to this radius
    QSize box;               // logical size the picture is drawn at (decoding scale); empty: full size
    bool decodeInBackground = false; // decode on a worker thread (large pictures), the placeholder meanwhile
    ViewFactory placeholder; // while resolving, and when no picture was found; may be empty
    ViewFactory errorView;   // when the picture does not decode, or nothing was found and there is no
                             // placeholder; required
};

// The picture of a transfer message, or of one picture of an image group: a readable local file, the
// preview copy the state keeps, or the inline payload (for a video: its generated thumbnail). A picture
// of a group shows only its own file, preview or payload. A cached source or an existing file shows at
// once; otherwise the state looks the picture up, showing the placeholder meanwhile. A file that an
// incoming transfer has not finished is never read: a picture decoded from part of it would be grey
// or broken, and kept. The whole file is a new source (see sourceKeyFor). A picture that fails to
// decode is looked up once more without reading the same file, and then stays failed until its source
// changes; a picture not found yet is looked for again at every change of the state (one lookup at a
// time).
class ResolvedMessageImage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResolvedMessageImage)

public:
    enum class Phase { loading, shown, failed };

    ResolvedMessageImage(ConversationsFacade& conversations, ResolvedMessageImageStyle style,
                         QWidget* parent = nullptr);
    ~ResolvedMessageImage() override;

    // The picture to show; a message or attachment naming another source starts over.
    void setSource(const TransferMessage& message, const std::optional<TransferAttachment>& attachment);

    // "file:", "payload:" or "empty:", the message id, the attachment name and the source itself; the
    // key of an incomplete file ends with ":incomplete".
    static QString sourceKeyFor(const TransferMessage& message,
                                const std::optional<TransferAttachment>& attachment);
    // An incoming transfer has not written the message's whole file: it is receiving, paused, or failed
    // or was cancelled part-way (a single file, short of its size; a group's pictures arrive whole).
    static bool fileIncomplete(const TransferMessage& message);

    Phase phase() const { return m_phase; }
    const QString& sourceKey() const { return m_key; }
    const QImage& picture() const { return m_picture; }
    // The path of the last asynchronous lookup, empty when none.
    const QString& resolvedPath() const { return m_resolvedPath; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    void phaseChanged(ResolvedMessageImage::Phase phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<std::string> localPath() const;
    std::optional<std::string> payloadText() const;
    std::shared_ptr<MessageImageSource> syncSource();
    std::shared_ptr<MessageImageSource> payloadSource();
    // `quiet`: keep what is shown while looking (a look again after a state change does not flicker
    // between the error view and the placeholder).
    OwnedTask<> resolve(bool preferAsyncLookup, bool quiet = false);
    void onConversationsChanged();
    void show(std::shared_ptr<MessageImageSource> source);
    OwnedTask<> showDecoded(std::shared_ptr<MessageImageSource> source, QSize box);
    void present(std::shared_ptr<MessageImageSource> source, QImage picture);
    void onImageError(std::uint64_t generation);
    void setPhase(Phase phase);
    void placeChildren();

    QPointer<ConversationsFacade> m_conversations;
    ResolvedMessageImageStyle m_style;
    TransferMessage m_message;
    std::optional<TransferAttachment> m_attachment;
    QString m_key;
    bool m_hasSource = false;
    std::shared_ptr<MessageImageSource> m_source;
    QImage m_picture;
    QString m_resolvedPath;
    Phase m_phase = Phase::loading;
    // The failure is a picture that did not decode (not a picture that could not be found).
    bool m_decodeFailed = false;
    bool m_retried = false;
    // Bumped with every new source: a lookup for an earlier source changes nothing when it ends.
    std::uint64_t m_generation = 0;
    bool m_lookupRunning = false;
    // Cleared when the source changes or the view goes: a background decode not yet begun is skipped.
    std::shared_ptr<std::atomic_bool> m_decodeWanted = std::make_shared<std::atomic_bool>(true);
    bool m_lookAgain = false;
    QPointer<QWidget> m_placeholder;
    QPointer<QWidget> m_errorView;
    // Last, so it ends first: a lookup or decode stops before anything it touches goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel

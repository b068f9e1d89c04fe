#include "widgets/resolved_message_image.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"

namespace vantrel {
namespace {

// A picture of the message's group: the message's own file and payload are the first picture's, so it
// shows only its own file, preview or payload. An attachment of a message without attachments is the
// one TransferMessage::fileAttachments makes of the message's own file: the message's picture.
bool isGroupPicture(const TransferMessage& message, const std::optional<TransferAttachment>& attachment) {
    return attachment && !message.attachments.empty();
}

// The picture's file: the attachment's when it names one, else the message's (never for a picture of a
// group).
const std::optional<std::string>& picturePath(const TransferMessage& message,
                                              const std::optional<TransferAttachment>& attachment) {
    return attachment && (attachment->localPath || isGroupPicture(message, attachment)) ? attachment->localPath
                                                                                        : message.localPath;
}

// The picture's inline payload, chosen as its file is.
const std::optional<std::string>& picturePayload(const TransferMessage& message,
                                                 const std::optional<TransferAttachment>& attachment) {
    return attachment && (attachment->payloadBase64 || isGroupPicture(message, attachment))
               ? attachment->payloadBase64
               : message.payloadBase64;
}

} // namespace

// ---- MessageImageSource

std::shared_ptr<MessageImageSource> MessageImageSource::fromFile(QString path) {
    auto source = std::make_shared<MessageImageSource>();
    source->m_path = std::move(path);
    return source;
}

std::shared_ptr<MessageImageSource> MessageImageSource::fromBytes(QByteArray bytes) {
    auto source = std::make_shared<MessageImageSource>();
    source->m_bytes = std::move(bytes);
    return source;
}

QImage MessageImageSource::picture(QSize box, bool cover) {
    if (std::optional<QImage> decoded = decodedPicture(box, cover)) {
        return *decoded;
    }
    QImage decoded = decodeScaledImage(decodeRequest(box, cover));
    keep(decoded, box, cover);
    return decoded;
}

std::optional<QImage> MessageImageSource::decodedPicture(QSize box, bool cover) const {
    if (!m_picture.isNull() && m_pictureBox == box && m_pictureCover == cover) {
        return m_picture;
    }
    return std::nullopt;
}

ScaledImageRequest MessageImageSource::decodeRequest(QSize box, bool cover) const {
    return ScaledImageRequest{m_path, m_bytes, box, cover};
}

void MessageImageSource::keep(QImage picture, QSize box, bool cover) {
    m_picture = std::move(picture);
    m_pictureBox = box;
    m_pictureCover = cover;
}

qsizetype MessageImageSource::costKiB() const {
    return (m_bytes.size() + m_picture.sizeInBytes()) / 1024 + 1;
}

// ---- ResolvedImageCaches

ResolvedImageCaches::ResolvedImageCaches(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("resolvedImageCaches"));
}

ResolvedImageCaches& ResolvedImageCaches::of(ConversationsFacade& conversations) {
    if (auto* existing =
            conversations.findChild<ResolvedImageCaches*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new ResolvedImageCaches(&conversations);
}

std::shared_ptr<MessageImageSource> ResolvedImageCaches::source(const QString& key) {
    const auto* entry = m_sources.object(key);
    return entry ? *entry : nullptr;
}

void ResolvedImageCaches::storeSource(const QString& key, std::shared_ptr<MessageImageSource> source) {
    const qsizetype cost = source->costKiB();
    m_sources.insert(key, new std::shared_ptr<MessageImageSource>(std::move(source)), cost);
}

std::optional<QByteArray> ResolvedImageCaches::payload(const QString& key) {
    const auto* entry = m_payloads.object(key);
    return entry ? std::optional<QByteArray>(*entry) : std::nullopt;
}

void ResolvedImageCaches::storePayload(const QString& key, QByteArray bytes) {
    const qsizetype cost = bytes.size() / 1024 + 1;
    m_payloads.insert(key, new QByteArray(std::move(bytes)), cost);
}

void ResolvedImageCaches::forget(const QString& key) {
    m_sources.remove(key);
    m_payloads.remove(key);
}

// ---- ResolvedMessageImage

ResolvedMessageImage::ResolvedMessageImage(ConversationsFacade& conversations,
                                           ResolvedMessageImageStyle style, QWidget* parent)
    : QWidget(parent), m_conversations(&conversations), m_style(std::move(style)) {
    setObjectName(QStringLiteral("resolvedMessageImage"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&conversations, &ConversationsFacade::changed, this,
            &ResolvedMessageImage::onConversationsChanged);
}

ResolvedMessageImage::~ResolvedMessageImage() { m_decodeWanted->store(false); }

bool ResolvedMessageImage::fileIncomplete(const TransferMessage& message) {
    if (message.direction != TransferDirection::incoming) {
        return false;
    }
    if (message.status == TransferStatus::receiving || message.status == TransferStatus::paused) {
        return true;
    }
    // A transfer of one file that failed or was cancelled keeps the part it received (to resume from
    // it, or until the user deletes it). The pictures of a group arrive whole, each in one piece, also
    // when the group failed over another of its pictures.
    const bool endedPartWay = message.status == TransferStatus::failed || message.status == TransferStatus::cancelled;
    return endedPartWay && message.attachments.empty() &&
           message.transferredBytes.value_or(0) < message.bytes.value_or(0);
}

QString ResolvedMessageImage::sourceKeyFor(const TransferMessage& message,
                                           const std::optional<TransferAttachment>& attachment) {
    const QString id = QString::fromStdString(message.id);
    const QString name = attachment ? QString::fromStdString(attachment->name) : QString();
    const std::optional<std::string>& path = picturePath(message, attachment);
    if (path && !path->empty()) {
        // A part-written file has a key of its own, so the whole file is a new source once it is there.
        const QString key = QStringLiteral("file:%1:%2:%3").arg(id, name, QString::fromStdString(*path));
        return fileIncomplete(message) ? key + QStringLiteral(":incomplete") : key;
    }
    const std::optional<std::string>& payload = picturePayload(message, attachment);
    if (payload && !payload->empty()) {
        const std::size_t hash = qHash(QByteArrayView(payload->data(), qsizetype(payload->size())));
        return QStringLiteral("payload:%1:%2:%3:%4").arg(id, name).arg(payload->size()).arg(hash);
    }
    return QStringLiteral("empty:%1:%2").arg(id, name);
}

void ResolvedMessageImage::setSource(const TransferMessage& message,
                                     const std::optional<TransferAttachment>& attachment) {
    const QString key = sourceKeyFor(message, attachment);
    m_message = message;
    m_attachment = attachment;
    if (m_hasSource && key == m_key) {
        return;
    }
    m_hasSource = true;
    m_key = key;
    ++m_generation;
    m_decodeWanted->store(false);
    m_decodeWanted = std::make_shared<std::atomic_bool>(true);
    m_resolvedPath.clear();
    m_retried = false;
    m_lookAgain = false;
    m_lookupRunning = false;
    m_tasks.start(resolve(false));
}

std::optional<std::string> ResolvedMessageImage::localPath() const {
    return picturePath(m_message, m_attachment);
}

std::optional<std::string> ResolvedMessageImage::payloadText() const {
    return picturePayload(m_message, m_attachment);
}

std::shared_ptr<MessageImageSource> ResolvedMessageImage::syncSource() {
    // Videos always take the lookup: it finds (or makes) their thumbnail.
    if (m_message.kind == TransferKind::video || !m_conversations) {
        return nullptr;
    }
    ResolvedImageCaches& caches = ResolvedImageCaches::of(*m_conversations);
    if (auto cached = caches.source(m_key)) {
        return cached;
    }
    const std::optional<std::string> path = localPath();
    if (path && !path->empty() && !LocalPath(*path).isLibraryReference() && !fileIncomplete(m_message) &&
        pathExists(*path)) {
        auto source = MessageImageSource::fromFile(QString::fromStdString(*path));
        caches.storeSource(m_key, source);
        return source;
    }
    return payloadSource();
}

std::shared_ptr<MessageImageSource> ResolvedMessageImage::payloadSource() {
    const std::optional<std::string> payload = payloadText();
    if (!payload || payload->empty() || !m_conversations) {
        return nullptr;
    }
    ResolvedImageCaches& caches = ResolvedImageCaches::of(*m_conversations);
    std::optional<QByteArray> bytes = caches.payload(m_key);
    if (!bytes) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*payload),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return nullptr;
        }
        bytes = *decoded;
        caches.storePayload(m_key, *bytes);
    }
    auto source = MessageImageSource::fromBytes(*bytes);
    caches.storeSource(m_key, source);
    return source;
}

OwnedTask<> ResolvedMessageImage::resolve(bool preferAsyncLookup, bool quiet) {
    if (!preferAsyncLookup) {
        if (auto source = syncSource()) {
            show(std::move(source));
            co_return;
        }
    }
    if (!quiet) {
        setPhase(Phase::loading);
    }
    // Nothing is looked up for a part-written file: the lookup would read it, or copy it as the
    // preview. The placeholder stands in until the message says the file is whole.
    if (fileIncomplete(m_message)) {
        co_return;
    }
    if (!m_conversations) {
        m_decodeFailed = false;
        setPhase(Phase::failed);
        co_return;
    }
    const std::uint64_t generation = m_generation;
    m_lookupRunning = true;
    TransferMessage message = m_message;
    // The message's own picture is looked up as the message, whose preview copy is kept under its id.
    std::optional<TransferAttachment> attachment =
        isGroupPicture(m_message, m_attachment) ? m_attachment : std::nullopt;
    const std::optional<std::string> found =
        co_await m_conversations->previewPathFor(std::move(message), std::move(attachment));
    if (generation != m_generation) {
        co_return;
    }
    m_lookupRunning = false;
    const std::optional<std::string> local = localPath();
    const bool usePayload = !found || LocalPath(*found).isLibraryReference() || (preferAsyncLookup && found == local);
    if (usePayload) {
        if (auto source = payloadSource()) {
            show(std::move(source));
        } else {
            m_resolvedPath = found ? QString::fromStdString(*found) : QString();
            m_source.reset();
            m_picture = QImage();
            m_decodeFailed = false;
            setPhase(Phase::failed);
        }
    } else {
        m_resolvedPath = QString::fromStdString(*found);
        auto source = MessageImageSource::fromFile(m_resolvedPath);
        if (m_conversations) {
            ResolvedImageCaches::of(*m_conversations).storeSource(m_key, source);
        }
        show(std::move(source));
    }
    if (m_lookAgain && m_phase != Phase::shown) {
        m_lookAgain = false;
        onConversationsChanged();
    }
}

void ResolvedMessageImage::onConversationsChanged() {
    if (!m_hasSource || (m_source && m_phase != Phase::failed)) {
        return;
    }
    // A part-written file is read once it is whole, which is a new source.
    if (fileIncomplete(m_message)) {
        return;
    }
    // A whole file that did not decode, even after the retry, stays failed until its source changes:
    // reading the same file again shows nothing new.
    if (m_retried) {
        return;
    }
    // One lookup at a time: notifications during a transfer come far faster than lookups end.
    if (m_lookupRunning) {
        m_lookAgain = true;
        return;
    }
    m_tasks.start(resolve(false, true));
}

void ResolvedMessageImage::show(std::shared_ptr<MessageImageSource> source) {
    const QSize box = m_style.box.isEmpty() ? QSize() : m_style.box * devicePixelRatioF();
    if (!m_style.decodeInBackground) {
        QImage picture = source->picture(box, m_style.cover);
        present(std::move(source), std::move(picture));
        return;
    }
    if (std::optional<QImage> decoded = source->decodedPicture(box, m_style.cover)) {
        present(std::move(source), std::move(*decoded));
        return;
    }
    // Held while decoding, so state changes meanwhile do not look the picture up again.
    m_source = source;
    setPhase(Phase::loading);
    m_tasks.start(showDecoded(std::move(source), box));
}

OwnedTask<> ResolvedMessageImage::showDecoded(std::shared_ptr<MessageImageSource> source, QSize box) {
    const std::uint64_t generation = m_generation;
    // Named before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
    ScaledImageRequest request = source->decodeRequest(box, m_style.cover);
    std::shared_ptr<const std::atomic_bool> wanted = m_decodeWanted;
    QImage picture = co_await decodeScaledImageInBackground(std::move(request), std::move(wanted));
    if (generation != m_generation || source != m_source) {
        co_return;
    }
    if (!picture.isNull()) {
        source->keep(picture, box, m_style.cover);
    }
    present(std::move(source), std::move(picture));
}

void ResolvedMessageImage::present(std::shared_ptr<MessageImageSource> source, QImage picture) {
    m_source = std::move(source);
    if (picture.isNull()) {
        // The picture view's decode error: the error view now, the caches forgotten after this frame.
        m_picture = QImage();
        m_decodeFailed = true;
        setPhase(Phase::failed);
        const std::uint64_t generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] { onImageError(generation); });
        return;
    }
    if (m_conversations) {
        // The decoded picture now counts towards the cache's budget.
        ResolvedImageCaches& caches = ResolvedImageCaches::of(*m_conversations);
        if (caches.source(m_key) == m_source) {
            caches.storeSource(m_key, m_source);
        }
    }
    m_picture = std::move(picture);
    setPhase(Phase::shown);
    update();
}

void ResolvedMessageImage::onImageError(std::uint64_t generation) {
    if (generation != m_generation) {
        return;
    }
    if (m_conversations) {
        ResolvedImageCaches::of(*m_conversations).forget(m_key);
    }
    m_source.reset();
    m_picture = QImage();
    // Nothing to show now: the placeholder stands in where there is one.
    m_decodeFailed = false;
    setPhase(Phase::failed);
    if (!m_retried) {
        m_retried = true;
        m_tasks.start(resolve(true));
    }
}

void ResolvedMessageImage::setPhase(Phase phase) {
    const bool changed = phase != m_phase;
    m_phase = phase;
    if (phase != Phase::failed) {
        m_decodeFailed = false;
    }
    // With nothing to show, the placeholder stands in where there is one; the error view is for a
    // picture that did not decode, or when there is no placeholder.
    const bool nothingToShow = phase == Phase::loading || (phase == Phase::failed && !m_decodeFailed);
    const bool wantPlaceholder = nothingToShow && m_style.placeholder;
    const bool wantError = phase == Phase::failed && !wantPlaceholder;
    if (wantPlaceholder && !m_placeholder) {
        m_placeholder = m_style.placeholder(this);
    }
    if (wantError && !m_errorView && m_style.errorView) {
        m_errorView = m_style.errorView(this);
    }
    if (m_placeholder) {
        m_placeholder->setVisible(wantPlaceholder);
    }
    if (m_errorView) {
        m_errorView->setVisible(wantError);
    }
    placeChildren();
    update();
    if (changed) {
        Q_EMIT phaseChanged(phase);
    }
}

void ResolvedMessageImage::placeChildren() {
    for (QWidget* child : {m_placeholder.data(), m_errorView.data()}) {
        if (child) {
            child->setGeometry(rect());
        }
    }
}

void ResolvedMessageImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void ResolvedMessageImage::paintEvent(QPaintEvent*) {
    if (m_phase != Phase::shown || m_picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (m_style.cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, m_style.cornerRadius, m_style.cornerRadius);
        painter.setClipPath(clip);
    }
    const QSizeF size = m_picture.size();
    const qreal sx = box.width() / size.width();
    const qreal sy = box.height() / size.height();
    const qreal scale = m_style.cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF drawn = size * scale;
    const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.drawImage(target, m_picture);
}

} // namespace vantrel

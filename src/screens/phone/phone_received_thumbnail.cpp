#include "screens/phone/phone_received_thumbnail.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include "screens/phone/phone_spinner.h"
#include "app/app_state.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"
#include "widgets/phone_look.h"

namespace vantrel {
namespace {

constexpr qreal kIconSize = 0.72 * PhoneReceivedThumbnail::kSide;
constexpr int kSpinnerSize = 16;

} // namespace

PhoneReceivedThumbnail::PhoneReceivedThumbnail(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(&state), m_spinner(new PhoneSpinner(kSpinnerSize, 2, phoneColor(AppColors::kAccent), this)) {
    setObjectName("receivedThumbnail");
    setFixedSize(kSide, kSide);
    m_spinner->move((kSide - kSpinnerSize) / 2, (kSide - kSpinnerSize) / 2);
    m_spinner->hide();
}

std::string PhoneReceivedThumbnail::fallbackIconName(TransferKind kind) {
    switch (kind) {
    case TransferKind::image:
        return "file.image";
    case TransferKind::video:
        return "file.video";
    case TransferKind::audio:
        return "file.audio";
    case TransferKind::folderZip:
        return "file.zip";
    case TransferKind::text:
    case TransferKind::clipboard:
    case TransferKind::file:
        break;
    }
    return "file.text";
}

bool PhoneReceivedThumbnail::wantsPreview() const {
    return m_message.kind == TransferKind::image || m_message.kind == TransferKind::video;
}

void PhoneReceivedThumbnail::setMessage(const TransferMessage& message, Brightness brightness) {
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
    if (m_hasMessage && message.id == m_message.id && message.localPath == m_message.localPath &&
        message.kind == m_message.kind) {
        return;
    }
    m_hasMessage = true;
    m_message = message;
    m_resolvedPath.reset();
    m_picture = QImage();
    m_resolving = false;
    ++m_generation;
    if (wantsPreview() && m_state) {
        m_resolving = true;
        m_tasks.start(lookUp(m_generation));
    }
    m_spinner->setVisible(m_resolving);
    update();
}

// A failed lookup leaves the path unset and is not tried again until the message changes.
QCoro::Task<> PhoneReceivedThumbnail::lookUp(std::uint64_t generation) {
    const TaskLifetime::Guard alive = m_tasks.guard();
    const QPointer<AppState> state = m_state;
    std::optional<std::string> path;
    try {
        QCoro::Task<std::optional<std::string>> looking = state->previewPathFor(m_message, std::nullopt);
        path = co_await looking;
    } catch (const std::exception&) {
        path.reset();
    }
    if (!alive || generation != m_generation) {
        co_return;
    }
    m_resolving = false;
    m_spinner->hide();
    m_resolvedPath = path;
    loadPicture();
    update();
}

// Decoded once, scaled to cover the square at the screen's pixel ratio.
void PhoneReceivedThumbnail::loadPicture() {
    m_picture = QImage();
    if (!m_resolvedPath || m_resolvedPath->empty()) {
        return;
    }
    QImageReader reader(QString::fromStdString(*m_resolvedPath));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    const int side = static_cast<int>(kSide * devicePixelRatioF());
    if (full.isValid() && (full.width() > side * 2 || full.height() > side * 2)) {
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    }
    const QImage decoded = reader.read();
    if (!decoded.isNull()) {
        m_picture = decoded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
}

void PhoneReceivedThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, kSide, kSide);
    QPainterPath clip;
    clip.addRoundedRect(square, kRadius, kRadius);
    if (!m_picture.isNull()) {
        painter.setClipPath(clip);
        const QSizeF shown = QSizeF(m_picture.size()) / devicePixelRatioF();
        painter.drawImage(QRectF((kSide - shown.width()) / 2, (kSide - shown.height()) / 2, shown.width(), shown.height()),
                          m_picture);
        return;
    }
    painter.fillPath(clip, phoneColor(AppColors::colorSet(m_brightness).capsule));
    if (m_resolving) {
        return; // the spinner turns over the tile
    }
    AssetIconStyle style;
    style.size = kIconSize;
    style.tile = true;
    paintAssetIcon(painter, QPointF((kSide - kIconSize) / 2, (kSide - kIconSize) / 2), fallbackIconName(m_message.kind),
                   style);
}

} // namespace vantrel

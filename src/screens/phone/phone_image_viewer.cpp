/*
 * Shows the pictures of one message full screen, one stacked page per picture, and fills a page
 * with a zoomable view while it is near the page shown. A drag reaches the zoom view, which pans
 * when enlarged and otherwise reports the whole distance on release; the viewer then turns the
 * page or asks to be closed. Page changes go through showPage, which resets the page being left
 * and has placePictures drop and create views. The pages exist from the first call of present,
 * which supplies the facades they need. Saving is a coroutine that checks the facades and the
 * closed flag again once it resumes.
 */
#include "screens/phone/phone_image_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "screens/desktop/conversation/desktop_message_glyph.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_spinner.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "widgets/app_scope.h"
#include "widgets/notice.h"
#include "widgets/phone_look.h"
#include "widgets/resolved_message_image.h"
#include "widgets/zoom_gestures.h"

namespace vantrel {
namespace {

// Eight more than the 48 the bar's buttons are made with, so they fit without being squeezed.
constexpr int kBarHeight = 56;

} // namespace

PhoneZoomView::PhoneZoomView(ConversationsFacade& conversations, const TransferMessage& message, const TransferAttachment& picture,
                             QSize pictureBox, QWidget* parent)
    : QWidget(parent) {
    setObjectName("zoomView");
    // The gestures work on this view through three callbacks: read the scale, zoom about a point,
    // reset. Limits are kept in zoomBy, so the factor passed in need not be bounded.
    new ZoomGestures(*this, {[this] { return m_scale; }, [this](qreal factor, QPointF at) { zoomBy(factor, at); },
                             [this] { resetZoom(); }});
    ResolvedMessageImageStyle style;
    style.cover = false;
    style.decodeInBackground = true;
    style.box = pictureBox;
    // No placeholder: an empty page while the picture is looked up.
    style.errorView = [](QWidget* into) {
        return new DesktopMessageGlyph(QStringLiteral("warning_amber"), 48, QColor(255, 255, 255, 179), into);
    };
    m_image = new ResolvedMessageImage(conversations, std::move(style), this);
    // The image covers the whole view, so mouse events would be delivered to it first; letting
    // them through keeps panning and swiping in this class.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setSource(message, picture);
}

void PhoneZoomView::resizeEvent(QResizeEvent* event) {
    // The pan is stored in pixels, so a new size changes its limits; place clamps it again.
    QWidget::resizeEvent(event);
    place();
}

// The picture is its page scaled about the centre, moved by the pan, and never leaves a gap at an
// edge it could cover.
void PhoneZoomView::place() {
    // For a 400 by 800 view at scale 2 the picture is 800 by 1600, so the pan may reach 200
    // sideways and 400 up or down. A pan of 250 to the right becomes 200, which puts the left edge
    // at (400 - 800) / 2 + 200 = 0. The scale stays at 1 or more, so the limits are not negative,
    // as std::clamp requires; at scale 1 they are zero and the picture is centred.
    const QSizeF scaled = QSizeF(size()) * m_scale;
    const qreal maxX = (scaled.width() - width()) / 2;
    const qreal maxY = (scaled.height() - height()) / 2;
    m_offset.setX(std::clamp(m_offset.x(), -maxX, maxX));
    m_offset.setY(std::clamp(m_offset.y(), -maxY, maxY));
    const QPointF topLeft((width() - scaled.width()) / 2 + m_offset.x(), (height() - scaled.height()) / 2 + m_offset.y());
    m_image->setGeometry(QRectF(topLeft, scaled).toRect());
}

void PhoneZoomView::zoomBy(qreal factor, QPointF at) {
    const qreal scale = std::clamp(m_scale * factor, 1.0, kMaxScale);
    // At either limit a further zoom changes nothing, and the pan stays as it is.
    if (scale == m_scale) {
        return;
    }
    // Keep the picture's point under `at` in place.
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Measured from the picture's own centre, so the pan is taken out. With a 400 wide view, no
    // pan and a zoom from 1 to 2 at x = 300, the point lies 100 from the centre and the pan
    // becomes 100 - 200 = -100: the point is drawn at 200 - 100 + 200 = 300 again. Near an edge,
    // place may still shift it to avoid a gap.
    const QPointF fromCentre = at - centre - m_offset;
    m_offset += fromCentre - fromCentre * (scale / m_scale);
    m_scale = scale;
    place();
}

void PhoneZoomView::resetZoom() {
    m_scale = 1;
    m_offset = {};
    place();
}

void PhoneZoomView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position();
        // Moves are measured from the press, not from the previous move, so clamping adds up no
        // error: a drag 50 px past the edge stands still until the pointer has come back those 50
        // px.
        m_pressOffset = m_offset;
    }
}

void PhoneZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressAt && m_scale > 1) {
        m_offset = m_pressOffset + (event->position() - *m_pressAt);
        place();
    }
}

void PhoneZoomView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressAt || event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF distance = event->position() - *m_pressAt;
    // Cleared before the signal, so the drag is over by the time the viewer reacts to it.
    m_pressAt.reset();
    // The exact comparison holds because zoomBy clamps to 1.0 itself and resetZoom assigns 1. A
    // plain click also arrives here, as a distance near zero that onSwipe ignores.
    if (m_scale == 1) {
        Q_EMIT swiped(distance.toPoint());
    }
}

PhoneImageViewer::PhoneImageViewer(TransferMessage message, QWidget* parent)
    : PhonePage(parent), m_message(std::move(message)),
      m_close(new PhoneIconButton(48, 24)), m_save(new PhoneIconButton(48, 24)),
      m_spinner(new PhoneSpinner(20, 2, Qt::white)), m_pages(new QStackedWidget) {
    setObjectName("phoneImageViewer");
    setFocusPolicy(Qt::StrongFocus);
    m_close->setObjectName("closeButton");
    m_close->present(QStringLiteral("close"), Qt::white);
    connect(m_close, &QAbstractButton::clicked, this, &PhoneImageViewer::close);
    m_save->setObjectName("saveButton");
    m_save->present(QStringLiteral("file_download"), Qt::white);
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_tasks.start(save()); });
    m_spinner->hide();
    m_pages->setObjectName("viewerPages");

    // The buttons, the spinner and the pages are created without a parent; the layouts they are
    // added to hand them to the bar and the viewer, which then own them.
    auto* bar = new QWidget;
    bar->setObjectName("viewerBar");
    bar->setFixedHeight(kBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 4, 0);
    barRow->addWidget(m_close);
    barRow->addStretch(1);
    barRow->addWidget(m_spinner);
    barRow->addWidget(m_save);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(m_pages, 1);
}

void PhoneImageViewer::present(const AppFacades& facades) {
    // Set before build, because ensurePicture makes no view without the conversations facade. A
    // repeated call renews the facades and tooltips but keeps the pages.
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    if (!m_built) {
        build();
    }
    const AppLocalizations texts = facades.settings.texts();
    m_close->setToolTip(phoneText(texts, TextKey::close));
    m_save->setToolTip(phoneText(texts, TextKey::save));
    presentBar();
}

// One empty page per picture, made once: the pictures of a message do not change.
void PhoneImageViewer::build() {
    m_built = true;
    // Page index and picture index are the same from here on. A message without pictures leaves
    // the stack empty, its current index at -1, and placePictures returns at once.
    m_pictures = m_message.fileAttachments();
    for (std::size_t index = 0; index < m_pictures.size(); ++index) {
        auto* slot = new QWidget;
        slot->setObjectName("viewerPage");
        auto* fill = new QVBoxLayout(slot);
        fill->setContentsMargins(0, 0, 0, 0);
        m_pages->addWidget(slot);
    }
    placePictures();
    // Escape and the arrow keys then work without a click into the page first.
    setFocus();
}

PhoneZoomView* PhoneImageViewer::ensurePicture(int index) {
    if (PhoneZoomView* existing = page(index)) {
        return existing;
    }
    // The stack returns null for an index outside its range, so such an index yields no view.
    QWidget* slot = m_pages->widget(index);
    if (!slot || !m_conversations) {
        return nullptr;
    }
    // The zoom view hands the state on to the shared message image.
    auto* view = new PhoneZoomView(AppScope::facadesOf(this).conversations, m_message, m_pictures[static_cast<std::size_t>(index)],
                                   window()->size() * kDecodedZoom);
    connect(view, &PhoneZoomView::swiped, this, &PhoneImageViewer::onSwipe);
    slot->layout()->addWidget(view);
    return view;
}

void PhoneImageViewer::placePictures() {
    const int current = currentPage();
    if (current < 0) {
        return;
    }
    // With page 3 of ten shown, pages 0, 1 and 5 to 9 are emptied and 2 to 4 keep what they have.
    // A swipe moves by one page, so the view whose signal led here is still a neighbour and is not
    // deleted while it emits.
    for (int index = 0; index < pageCount(); ++index) {
        if (std::abs(index - current) > kKeptNeighbours) {
            delete page(index);
        }
    }
    PhoneZoomView* shown = ensurePicture(current);
    if (!shown) {
        return;
    }
    // The neighbours wait for the page shown: its picture is decoded first, and alone.
    if (shown->image().phase() == ResolvedMessageImage::Phase::loading) {
        connect(&shown->image(), &ResolvedMessageImage::phaseChanged, this, &PhoneImageViewer::placePictures,
                Qt::UniqueConnection);
        return;
    }
    for (int index = current - kKeptNeighbours; index <= current + kKeptNeighbours; ++index) {
        if (index >= 0 && index < pageCount()) {
            ensurePicture(index);
        }
    }
}

void PhoneImageViewer::presentBar() {
    m_save->setVisible(!m_saving);
    m_save->setEnabled(!m_saving);
    m_spinner->setVisible(m_saving);
}

int PhoneImageViewer::pageCount() const { return m_pages->count(); }
int PhoneImageViewer::currentPage() const { return m_pages->currentIndex(); }
PhoneZoomView* PhoneImageViewer::page(int index) const {
    // Adding the view to the slot's layout made it the slot's direct child, so the search need not
    // descend into the picture's own widgets.
    const QWidget* slot = m_pages->widget(index);
    return slot ? slot->findChild<PhoneZoomView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void PhoneImageViewer::showPage(int index) {
    // Callers pass current plus or minus one unchecked; at the first and last page that ends here.
    if (index < 0 || index >= pageCount() || index == currentPage()) {
        return;
    }
    // The page left usually stays alive as a neighbour, so its zoom is undone now for when it is
    // shown again.
    if (PhoneZoomView* leaving = page(currentPage())) {
        leaving->resetZoom();
    }
    m_pages->setCurrentIndex(index);
    placePictures();
}

void PhoneImageViewer::close() {
    // Set before the signal, so a save still waiting sees it even if the page is deleted later.
    // This method hides QWidget::close, which is not virtual: a call through a QWidget pointer
    // would not set the flag.
    m_closed = true;
    Q_EMIT closeRequested();
}

// A swipe that is mostly sideways turns the page; one mostly downwards closes the viewer.
void PhoneImageViewer::onSwipe(QPoint distance) {
    // A tie counts as sideways. (-80, 50) shows the next page, (-40, 10) does nothing, and (30,
    // 130) closes.
    if (std::abs(distance.x()) >= std::abs(distance.y())) {
        if (distance.x() <= -kSwipeToTurn) {
            showPage(currentPage() + 1);
        } else if (distance.x() >= kSwipeToTurn) {
            showPage(currentPage() - 1);
        }
        return;
    }
    if (distance.y() >= kSwipeToClose) {
        close();
    }
}

void PhoneImageViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
        showPage(currentPage() - 1);
        return;
    case Qt::Key_Right:
        showPage(currentPage() + 1);
        return;
    default:
        PhonePage::keyPressEvent(event);
    }
}

// A save that ends after the viewer closed changes and says nothing.
OwnedTask<> PhoneImageViewer::save() {
    // Guarded copies: a facade destroyed during the wait reads as null afterwards.
    const QPointer<ConversationsFacade> conversations = m_conversations;
    const QPointer<SettingsFacade> settings = m_settings;
    if (!conversations || !settings || m_saving) {
        co_return;
    }
    // Set before the first wait, so a second call meanwhile returns at the check above.
    m_saving = true;
    presentBar();
    QCoro::Task<SavedPictures> saving = conversations->saveImageToPhotos(m_message);
    const SavedPictures saved = co_await saving;
    // Closed while saving: the page may not have been deleted yet, but it is no longer shown.
    if (!conversations || !settings || m_closed) {
        co_return;
    }
    m_saving = false;
    presentBar();
    const AppLocalizations texts = settings->texts();
    // "Saved" only when every picture was; some of them: how many, and that the others were not.
    if (saved.complete()) {
        showNotice(this, QString::fromStdString(texts.savedTo(saved.folder)));
    } else if (saved.saved > 0) {
        // Reached with, say, 3 of 5 saved. A count of zero goes to the plain failure text, which
        // names no folder.
        const auto count = static_cast<std::int64_t>(saved.saved);
        const auto total = static_cast<std::int64_t>(saved.total);
        showNotice(this, QString::fromStdString(texts.picturesPartlySaved(count, total, saved.folder)));
    } else {
        showNotice(this, phoneText(texts, TextKey::notSaved));
    }
}

void PhoneImageViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

} // namespace vantrel

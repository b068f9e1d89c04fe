/*
 * Covers a window with a preview of one media file: a picture to zoom and drag, a plain text, or a
 * fallback that offers to open the file elsewhere. The constructor builds the bar and shows the
 * page, while load() reads a text if there is one and lets buildBody() choose what goes below the
 * bar. buildBody() replaces the previous body as a whole, and m_body records which kind is on
 * show. The favourite button follows the facade's change signal. The back button, Escape and the
 * end of the facade all lead to close(), which deletes the page.
 */
#include "screens/media/file_actions/document_preview_screen.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/media_text.h"
#include "screens/media/playlist_picker_sheet.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"
#include "widgets/zoom_gestures.h"

namespace vantrel {

namespace {

constexpr int kBarHeight = 56;
constexpr int kBarIconSize = 22;
constexpr QRgb kFavoritePink = 0xFFFF2D55;
constexpr int kTextSize = 15;
constexpr int kLineHeightPercent = 150;
constexpr int kFallbackIconSize = 56;

// A missing path and an empty one both mean that there is no local file to read.
bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

QToolButton* makeBarButton(const char* name, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kBarIconSize, kBarIconSize));
    button->setFixedSize(40, 40);
    // The radius is half of the 40 pixel side, so the hover background is a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 20px; }"
                                         " QToolButton:hover { background: rgba(127, 127, 127, 40); }"));
    return button;
}

} // namespace

// ---- ZoomableImageView

ZoomableImageView::ZoomableImageView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image)) {
    setObjectName(QStringLiteral("previewImage"));
    setCursor(Qt::OpenHandCursor);
    // The gestures work through these callbacks: they read the zoom, multiply it around a point,
    // or reset it. The zoom itself stays in this view.
    new ZoomGestures(*this, {[this] { return m_zoom; }, [this](qreal factor, QPointF at) { zoomBy(factor, at); },
                             [this] { resetZoom(); }});
}

// Where the picture is drawn: fitted to the view with its proportions kept, enlarged by the zoom,
// and centred on the middle of the view plus the offset. A 400 by 200 picture in an 800 by 600
// view is 800 by 400 at (0, 100); at zoom 2 without an offset it is 1600 by 800 at (-400, -100).
// Without a picture or an area the result is empty.
QRectF ZoomableImageView::fittedRect() const {
    if (m_image.isNull() || width() == 0 || height() == 0) {
        return {};
    }
    const QSizeF shown = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * m_zoom;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_offset;
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

void ZoomableImageView::clampOffset() {
    // The picture may move until its edge reaches the middle of the view, never out of sight.
    const QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio) * m_zoom;
    // Half of what overhangs the view is the limit on each side. A picture 1600 wide in a view of
    // 800 may shift by 400 either way, which brings its edge to the view's edge. An axis that fits
    // has the limit 0 and stays centred.
    const double maxX = std::max(0.0, (size.width() - width()) / 2);
    const double maxY = std::max(0.0, (size.height() - height()) / 2);
    m_offset.setX(std::clamp(m_offset.x(), -maxX, maxX));
    m_offset.setY(std::clamp(m_offset.y(), -maxY, maxY));
}

void ZoomableImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedRect(), m_image);
}

void ZoomableImageView::zoomBy(double factor, QPointF at) {
    // The picture never gets smaller than its fitted size. The offset below uses the ratio of the
    // clamped zoom, so a further step at either limit moves nothing.
    const double zoom = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    // The point under `at` stays under it.
    const QPointF pointer = at - QPointF(width() / 2.0, height() / 2.0);
    // Measured from the middle of the view. With the pointer 100 to the right, no offset and a
    // zoom from 1 to 2, the offset becomes 100 - 100 * 2 = -100: the point moved out to 200 and is
    // brought back to 100. This needs the old m_zoom, so it comes before the assignment;
    // clampOffset() needs the new one and may still pull the picture back at its edges.
    m_offset = pointer - (pointer - m_offset) * (zoom / m_zoom);
    m_zoom = zoom;
    clampOffset();
    update();
}

void ZoomableImageView::resetZoom() {
    m_zoom = 1;
    m_offset = {};
    update();
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event) {
    // Stores the press position less the current offset, so a drag continues from where the
    // picture is. A press at 300 with an offset of 50 stores 250, and moving to 320 gives an
    // offset of 70.
    m_dragStart = event->position() - m_offset;
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        m_offset = event->position() - m_dragStart;
        // Clamped at each move, so the offset doesn't build up beyond the edge and dragging back
        // responds at once.
        clampOffset();
        update();
    }
}

// ---- DocumentPreviewScreen

DocumentPreviewScreen* DocumentPreviewScreen::open(QWidget* context, MediaFacade& media, MediaFileRef file) {
    // Without a context there is no window to cover, and the result is nullptr. Otherwise the
    // constructor shows the page itself and the window owns it as a child, so the caller need not
    // keep the pointer.
    QWidget* window = context != nullptr ? context->window() : nullptr;
    return window != nullptr ? new DocumentPreviewScreen(*window, media, std::move(file)) : nullptr;
}

// Builds the bar first, then the body, and shows the page at the end. The bar is made once and
// keeps its colours; only the favourite button is refreshed later.
DocumentPreviewScreen::DocumentPreviewScreen(QWidget& window, MediaFacade& media, MediaFileRef file)
    : QWidget(&window), m_media(&media), m_file(std::move(file)), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("documentPreviewScreen"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    const AppLocalizations texts = mediaTexts(media);
    const AppColorSet& colors = AppColors::colorSet(media.effectiveBrightness());
    // A picture gets a black page with white controls whatever the theme; other files follow the
    // theme's brightness.
    const QColor foreground = isImage() ? QColor(Qt::white) : QColor::fromRgba(colors.text);
    const QColor barColor = isImage() ? QColor(Qt::black) : QColor::fromRgba(colors.surface);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(kBarHeight);
    // For a picture the border takes the bar's own colour, so no line shows against the black.
    bar->setStyleSheet(QStringLiteral("QWidget#previewBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(cssColor(barColor), cssColor(isImage() ? barColor : QColor::fromRgba(colors.divider))));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 12, 0);
    barLayout->setSpacing(4);
    // The platform's own word for "back", translated with the toolkit.
    QToolButton* back =
        makeBarButton("previewBack", QKeySequence(Qt::Key_Back).toString(QKeySequence::NativeText), bar);
    back->setIcon(desktopConversationGlyphIcon(QStringLiteral("arrow_back"), kBarIconSize, foreground));
    connect(back, &QToolButton::clicked, this, &DocumentPreviewScreen::close);
    barLayout->addWidget(back);
    auto* title = new DesktopShellElidedLabel(bar);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setFullText(QString::fromStdString(m_file.displayName));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 17px; font-weight: 600;")
                             .arg(cssColor(foreground)));
    barLayout->addWidget(title, 1);
    // Made without an icon or a tooltip, as both depend on the favourite state; refreshFavorite()
    // sets them below, once the button exists.
    m_favorite = makeBarButton("previewFavorite", QString(), bar);
    connect(m_favorite, &QToolButton::clicked, this, &DocumentPreviewScreen::toggleFavorite);
    barLayout->addWidget(m_favorite);
    QToolButton* playlist = makeBarButton("previewAddToPlaylist", qText(texts, TextKey::addToPlaylist), bar);
    playlist->setIcon(desktopConversationGlyphIcon(QStringLiteral("library_music"), kBarIconSize, foreground));
    connect(playlist, &QToolButton::clicked, this, [this] {
        if (m_media) {
            // The picker takes a list of ids; here it holds just this file.
            m_tasks.start(PlaylistPickerSheet::show(this, *m_media, {m_file.id}));
        }
    });
    barLayout->addWidget(playlist);
    QToolButton* more = makeBarButton("previewMore", qText(texts, TextKey::help), bar);
    more->setIcon(desktopConversationGlyphIcon(QStringLiteral("pending"), kBarIconSize, foreground));
    connect(more, &QToolButton::clicked, this, [this] {
        if (m_media) {
            m_tasks.start(FileActionMenu::show(this, *m_media, FileActionContext::viewer, m_file));
        }
    });
    barLayout->addWidget(more);
    m_layout->addWidget(bar);
    refreshFavorite();
    // Keeps the heart right when the facade reports a change made elsewhere, for instance from the
    // file menu.
    connect(&media, &MediaFacade::changed, this, &DocumentPreviewScreen::refreshFavorite);
    // The page takes its texts, colours and actions from the facade, so it doesn't stay open
    // without it.
    connect(&media, &QObject::destroyed, this, &DocumentPreviewScreen::close);

    // The page is a child of the window, so the window's own rectangle covers it completely; the
    // event filter keeps it so after a resize.
    setGeometry(window.rect());
    window.installEventFilter(this);
    if (isImage() || !isNonEmpty(m_file.localPath)) {
        load(); // nothing to read: the first frame shows the content
    } else {
        // The timer is bound to this page, so load() isn't called if the page is deleted before
        // the event loop gets to it.
        buildBody();
        // A text is read once, after the page is on screen with its progress indicator.
        QTimer::singleShot(0, this, &DocumentPreviewScreen::load);
    }
    show();
    raise();
    setFocus();
}

// Called from signals of the page's own buttons, so it hides at once but leaves the deletion to
// the event loop; deleting here would destroy the button in the middle of its click.
void DocumentPreviewScreen::close() {
    hide();
    deleteLater();
}

void DocumentPreviewScreen::load() {
    // Pictures are decoded in buildBody() instead. For a file without a path m_text stays empty,
    // which leads to the fallback.
    if (!isImage() && isNonEmpty(m_file.localPath)) {
        m_text = TextPreview::read(QString::fromStdString(*m_file.localPath));
    }
    // buildBody() shows the progress indicator as long as this says loading, so it must change
    // before the call.
    m_body = Body::fallback; // replaced below by what could be shown
    buildBody();
}

// Empty unless the fallback is on show, because buildBody() clears the pointer each time.
QString DocumentPreviewScreen::fallbackMessage() const {
    return m_fallbackMessage ? m_fallbackMessage->text() : QString();
}

// Picks the body in a fixed order: progress, picture without a path, picture, text that couldn't
// be read, text. The path is dereferenced only after the check for an empty one, and the branches
// that show content set m_body to match.
void DocumentPreviewScreen::buildBody() {
    // Deleting the old body also takes it out of the layout. The fallback message lived inside it,
    // so its pointer has to be cleared too.
    delete m_bodyWidget;
    m_bodyWidget = nullptr;
    m_fallbackMessage = nullptr;
    const bool loading = m_body == Body::loading;
    if (loading) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("previewLoading"));
        auto* layout = new QVBoxLayout(box);
        auto* spinner = new QProgressBar(box);
        // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 4);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        m_bodyWidget = box;
    } else if (isImage() && !isNonEmpty(m_file.localPath)) {
        m_bodyWidget = makeFallback(std::nullopt);
    } else if (isImage()) {
        QImageReader reader(QString::fromStdString(*m_file.localPath));
        // Applies the orientation stored in the picture, so a photo taken sideways appears
        // upright.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        // A file that is gone or can't be decoded yields a null image, and the fallback then says
        // that it is unavailable.
        if (image.isNull()) {
            m_bodyWidget = makeFallback(qText(mediaTexts(*m_media), TextKey::fileUnavailableHint));
        } else {
            m_body = Body::image;
            m_bodyWidget = new ZoomableImageView(std::move(image), this);
        }
    } else if (!m_text || m_text->error) {
        // Without a text there is no error to pass on, and the fallback shows its general hint.
        m_bodyWidget = makeFallback(m_text ? m_text->error : std::nullopt);
    } else {
        m_body = Body::text;
        const AppColorSet& colors = AppColors::colorSet(m_media->effectiveBrightness());
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("previewTextBox"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The note sits above the text and outside its scrolling, so it stays in sight while
        // reading.
        if (m_text->truncated) {
            auto* note = new PlainTextLabel(
                qText(mediaTexts(*m_media), TextKey::textPreviewTruncated), box);
            note->setObjectName(QStringLiteral("previewTruncatedNote"));
            note->setWordWrap(true);
            note->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; padding: 10px 20px;"
                                               " font-size: 13px; }")
                                    .arg(cssColor(QColor::fromRgba(colors.secondaryText)),
                                         cssColor(QColor::fromRgba(colors.groupedBackground))));
            layout->addWidget(note);
        }
        auto* text = new QTextEdit(box);
        text->setObjectName(QStringLiteral("previewText"));
        text->setReadOnly(true);
        text->setAcceptRichText(false);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFrameShape(QFrame::NoFrame);
        text->setStyleSheet(QStringLiteral("QTextEdit { color: %1; background: %2; font-size: %3px;"
                                           " padding: 12px 16px; }")
                                .arg(cssColor(QColor::fromRgba(colors.text)),
                                     cssColor(QColor::fromRgba(colors.background)))
                                .arg(kTextSize));
        // Set as plain text, so markup in the file appears as it is written instead of being
        // formatted.
        text->setPlainText(m_text->text);
        // Line height belongs to the blocks of the document, so it is applied after the text has
        // created them. Merging changes this one property and leaves the rest of the format alone.
        QTextCursor all(text->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
        all.mergeBlockFormat(spacing);
        layout->addWidget(text, 1);
        m_bodyWidget = box;
    }
    // The stretch gives the body all the height below the bar.
    m_layout->addWidget(m_bodyWidget, 1);
    update();
}

// Shows the file's name, a message and a button to open it elsewhere. The message is the given
// error, or the general hint if there is none. It sets m_body itself, so the callers don't have
// to.
QWidget* DocumentPreviewScreen::makeFallback(const std::optional<QString>& error) {
    m_body = Body::fallback;
    const AppLocalizations texts = mediaTexts(*m_media);
    const AppColorSet& colors = AppColors::colorSet(m_media->effectiveBrightness());
    // Chosen like the bar's colours: a picture's fallback stands on black and needs light text in
    // either theme.
    const QColor secondary = isImage() ? QColor(255, 255, 255, 180) : QColor::fromRgba(colors.secondaryText);
    const QColor text = isImage() ? QColor(Qt::white) : QColor::fromRgba(colors.text);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("previewFallback"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // Together with the stretch at the end this centres the group vertically.
    layout->addStretch(1);
    auto* icon = new PlainTextLabel(box);
    icon->setPixmap(desktopConversationGlyphIcon(QStringLiteral("description"), kFallbackIconSize, secondary)
                        .pixmap(kFallbackIconSize, kFallbackIconSize));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new PlainTextLabel(QString::fromStdString(m_file.displayName), box);
    name->setObjectName(QStringLiteral("previewFallbackName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(cssColor(text)));
    layout->addWidget(name);
    // Kept as a member so that fallbackMessage() can return the text on show.
    m_fallbackMessage =
        new PlainTextLabel(error.value_or(qText(texts, TextKey::openWithOtherAppHint)), box);
    m_fallbackMessage->setObjectName(QStringLiteral("previewFallbackMessage"));
    m_fallbackMessage->setAlignment(Qt::AlignCenter);
    m_fallbackMessage->setWordWrap(true);
    m_fallbackMessage->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(cssColor(secondary)));
    layout->addWidget(m_fallbackMessage);
    auto* open = new QPushButton(qText(texts, TextKey::openWithOtherApp), box);
    open->setObjectName(QStringLiteral("openWithOtherApp"));
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                       " padding: 10px 22px; font-size: 14px; font-weight: 600; }")
                            .arg(cssColor(QColor::fromRgba(AppColors::kAccent))));
    connect(open, &QPushButton::clicked, this, &DocumentPreviewScreen::openWithOtherApp);
    layout->addSpacing(6);
    layout->addWidget(open, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

// Reads the state from the facade each time instead of keeping a copy, so it can be called after
// any change: at construction, on the facade's signal and after a toggle.
void DocumentPreviewScreen::refreshFavorite() {
    if (!m_media) {
        return;
    }
    const bool favorite = m_media->isFavoriteFile(m_file.id);
    const AppLocalizations texts = mediaTexts(*m_media);
    const QColor foreground =
        isImage() ? QColor(Qt::white) : QColor::fromRgba(AppColors::colorSet(m_media->effectiveBrightness()).text);
    m_favorite->setProperty("favorite", favorite);
    // The tooltip names what a click will do, so it is the opposite of the state that the icon
    // shows.
    m_favorite->setToolTip(qText(texts, favorite ? TextKey::removeFromFavorites : TextKey::addToFavorites));
    m_favorite->setIcon(desktopConversationGlyphIcon(favorite ? QStringLiteral("favorite")
                                                              : QStringLiteral("favorite_border"),
                                                     kBarIconSize, favorite ? QColor::fromRgba(kFavoritePink) : foreground));
}

void DocumentPreviewScreen::toggleFavorite() {
    if (m_media) {
        // The task's result isn't used; the button is redrawn from the facade's state, which also
        // holds if the toggle changed nothing.
        m_tasks.start(m_media->toggleFavoriteFile(m_file.id),
                      [this](bool) { refreshFavorite(); });
    }
}

void DocumentPreviewScreen::openWithOtherApp() {
    if (!m_media) {
        return;
    }
    // The text is fetched before the task starts, so the callback doesn't need the facade, which
    // may be gone by then.
    const QString failed = qText(mediaTexts(*m_media), TextKey::cannotOpenFile);
    m_tasks.start(m_media->openMediaFilePath(m_file), [this, failed](bool opened) {
        if (!opened) {
            showNotice(this, failed);
        }
    });
}

bool DocumentPreviewScreen::eventFilter(QObject* watched, QEvent* event) {
    // The page doesn't follow the window's size by itself. The event is passed on, so the window
    // still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentPreviewScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DocumentPreviewScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background =
        isImage() || !m_media ? QColor(Qt::black)
                              : QColor::fromRgba(AppColors::colorSet(m_media->effectiveBrightness()).background);
    painter.fillRect(rect(), background);
}

} // namespace vantrel

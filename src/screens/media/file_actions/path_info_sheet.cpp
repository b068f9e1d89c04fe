/*
 * Shows a file's real path and its guided path in a sheet, each in a row that paints its own
 * rounded frame and copies its value on a click. The content is put together in one go from the
 * record and the facade's texts, and only then does the coroutine wait for the sheet to close.
 * Both rows appear whichever path was asked for; the request changes the title and the emphasis.
 * Labels are made without a parent and get one through the layouts they are put in.
 */
#include "screens/media/file_actions/path_info_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/media/file_actions/action_sheet.h"
#include "screens/media/media_text.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/breakable_text_label.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

namespace {

constexpr int kRowRadius = 12;
constexpr int kSidePadding = 20;
constexpr int kCopyIconSize = 20;
// These values go through QColor::fromRgba, which reads the top byte as alpha: the leading FF
// makes them opaque, and 0xFFFF9500 is red 255, green 149, blue 0.
constexpr QRgb kTemporaryOrange = 0xFFFF9500;
constexpr QRgb kDanger = 0xFFFF3B30;
// Alpha runs to 255: 20 / 255 is about 0.078 and 89 / 255 about 0.349.
constexpr int kFillAlpha = 20;   // 8 %
constexpr int kBorderAlpha = 89; // 35 %

// A path that is set but empty counts as missing, so the fallbacks below cover both cases.
bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

void styleLabel(QLabel& label, const char* name, int pixelSize, int weight, const QColor& color) {
    label.setObjectName(QString::fromLatin1(name));
    label.setWordWrap(true);
    label.setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: %2px; font-weight: %3;")
                             .arg(cssColor(color))
                             .arg(pixelSize)
                             .arg(weight));
}

QLabel* makeLabel(const QString& text, const char* name, int pixelSize, int weight, const QColor& color) {
    auto* label = new PlainTextLabel(text);
    styleLabel(*label, name, pixelSize, weight, color);
    return label;
}

} // namespace

PathRow::PathRow(const QString& label, const QString& value, bool emphasised, Brightness brightness,
                 const QString& copyTooltip, const QString& copiedNotice, QWidget* parent)
    : QWidget(parent), m_value(value), m_emphasised(emphasised), m_brightness(brightness) {
    setObjectName(emphasised ? QStringLiteral("emphasisedPathRow") : QStringLiteral("pathRow"));
    const AppColorSet& colors = AppColors::colorSet(brightness);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 8, 10);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeLabel(label, "pathLabel", 12, 600, QColor::fromRgba(colors.secondaryText)));
    // A path may hold a folder name longer than the sheet: it breaks inside the name too, so the row
    // stays as wide as the sheet and the Copy button in reach.
    auto* shown = new BreakableTextLabel;
    shown->setFullText(value);
    styleLabel(*shown, "pathValue", 14, emphasised ? 600 : 500, QColor::fromRgba(colors.text));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(shown);
    // Stretch 1 here against 0 for the button gives the spare width to the texts and leaves the
    // button at its own size.
    layout->addLayout(texts, 1);
    auto* copy = new QToolButton(this);
    copy->setObjectName(QStringLiteral("copyPath"));
    copy->setToolTip(copyTooltip);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setAutoRaise(true);
    copy->setIcon(desktopConversationGlyphIcon(QStringLiteral("content_copy"), kCopyIconSize,
                                               QColor::fromRgba(colors.secondaryText)));
    copy->setIconSize(QSize(kCopyIconSize, kCopyIconSize));
    copy->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    layout->addWidget(copy, 0, Qt::AlignVCenter);
    // The clipboard gets m_value, not text read back from the label, so the way the label breaks a
    // long path has no effect on the copy. The row is the connection's context object, so the
    // handler goes away with it; the notice text is captured by value because the constructor's
    // reference may not outlive the call.
    connect(copy, &QToolButton::clicked, this, [this, copiedNotice] {
        QGuiApplication::clipboard()->setText(m_value);
        showNotice(this, copiedNotice);
    });
}

void PathRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    QColor fill = QColor::fromRgba(colors.groupedBackground);
    QColor border = QColor::fromRgba(colors.softBorder);
    if (m_emphasised) {
        fill = QColor::fromRgba(AppColors::kAccent);
        fill.setAlpha(kFillAlpha);
        border = QColor::fromRgba(AppColors::kAccent);
        border.setAlpha(kBorderAlpha);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // A pen 1 wide is centred on the outline, so the half-pixel inset keeps the whole line inside
    // the widget: a row 300 wide is outlined from 0.5 to 299.5, and the stroke covers 0 to 300.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
}

// Tries the record's realPath, then its localPath, and ends with a translated text, so the row has
// something to show when the record holds neither.
QString PathInfoSheet::realPathOf(MediaFacade& media, const MediaFileRef& file) {
    if (isNonEmpty(file.realPath)) {
        return QString::fromStdString(*file.realPath);
    }
    if (isNonEmpty(file.localPath)) {
        return QString::fromStdString(*file.localPath);
    }
    return qText(mediaTexts(media), TextKey::pathUnavailable);
}

QString PathInfoSheet::guidedPathOf(MediaFacade& media, const MediaFileRef& file) {
    return QString::fromStdString(isNonEmpty(file.guidedPath) ? *file.guidedPath : media.receivedFilesLocationLabel());
}

// The facade and context are used only before the single wait at the end, so no QPointer is needed
// here. Code added after that wait could not rely on either still existing.
QCoro::Task<> PathInfoSheet::show(QWidget* context, MediaFacade& media, MediaFileRef file, bool guided) {
    if (context == nullptr) {
        co_return;
    }
    const AppLocalizations texts = mediaTexts(media);
    const Brightness brightness = media.effectiveBrightness();
    auto* sheet = new ActionSheet(*context, brightness, QStringLiteral("pathInfoSheet"));
    QVBoxLayout& content = sheet->contentLayout();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("pathInfoBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(kSidePadding, 4, kSidePadding, 8);
    layout->setSpacing(10);
    const TextKey title = guided ? TextKey::fileActionGuidedPath : TextKey::fileActionRealPath;
    layout->addWidget(makeLabel(qText(texts, title), "pathInfoTitle", 17, 700, sheet->textColor()));
    const QString copy = qText(texts, TextKey::copy);
    const QString copied = qText(texts, TextKey::copied);
    // The two rows get opposite flags, so exactly one is emphasised: with guided true, the real
    // path row gets false and the guided one true.
    layout->addWidget(new PathRow(qText(texts, TextKey::realPathLabel), realPathOf(media, file), !guided,
                                  brightness, copy, copied));
    layout->addWidget(new PathRow(qText(texts, TextKey::guidedPathLabel), guidedPathOf(media, file),
                                  guided, brightness, copy, copied));
    if (file.isTemporary) {
        layout->addWidget(makeLabel(qText(texts, TextKey::temporaryFileBadge), "temporaryFileBadge", 13,
                                    600, QColor::fromRgba(kTemporaryOrange)));
    }
    // Tested apart from the badge above: a temporary availability does not bring this hint, while
    // a record with isTemporary set and an availability other than these two gets both labels.
    if (file.availability != MediaFileAvailability::available &&
        file.availability != MediaFileAvailability::temporary) {
        layout->addWidget(makeLabel(qText(texts, TextKey::fileUnavailableHint), "fileUnavailableHint", 13,
                                    400, QColor::fromRgba(kDanger)));
    }
    content.addWidget(body);
    co_await sheet->run();
}

} // namespace vantrel

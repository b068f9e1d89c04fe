/*
 * Shows the details of one transfer as a panel at the bottom of its window, over a scrim that
 * covers the rest. TransferDetailsSheet::show creates the sheet as a child of the window and waits
 * until that widget is destroyed. The constructor builds the content from a stored copy of the
 * message; a change of the diagnostics setting, brightness or language builds it anew, while a
 * window resize only places it again. The close button, Escape, a press beside the panel, a swipe
 * down and the end of the conversations facade all lead to close(), after which the remaining
 * callbacks do nothing visible.
 */
#include "screens/desktop/progress/transfer_details_sheet.h"

#include <algorithm>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/presentation/icon_button.h"
#include "screens/desktop/progress/transfer_details_model.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "utils/shared_result.h"
#include "widgets/plain_text_label.h"
#include "widgets/transfer_diagnostics_copy.h"
#include "widgets/zip_export_notice.h"

namespace vantrel {
namespace {

constexpr int kCornerRadius = 16;
constexpr int kSidePadding = 16;
// The 20px radius in the style sheets of makeActionButton is half of this height, which gives the
// buttons round ends; change the two together.
constexpr int kButtonHeight = 40;
constexpr int kButtonIconSize = 18;
constexpr int kRowIconSize = 24;
// Black with an alpha of 0x8A, 138 of 255, so about 54 percent opaque.
constexpr QRgb kScrim = 0x8A000000;

// Starts from the widget's own font, so the family and other attributes stay and only size and
// weight change.
QFont fontOf(const QWidget* widget, int pixelSize, QFont::Weight weight) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The label is returned without a parent; the caller must add it to a layout, through which it
// gets its owner.
QLabel* makeLabel(const QString& text, const char* name, int pixelSize, QFont::Weight weight, const QColor& color) {
    auto* label = new PlainTextLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(fontOf(label, pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

QFrame* makeDivider(const QColor& color) {
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(color)));
    return divider;
}

// A relative path on at most two lines, broken anywhere (paths have few spaces), the second line cut
// with an ellipsis.
class TwoLineLabel final : public PlainTextLabel {
public:
    explicit TwoLineLabel(QString text) : m_fullText(std::move(text)) {
        setText(m_fullText);
        // With the width hint ignored, a long path takes the width that the row leaves it instead
        // of widening the list.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // A width of 0 lets the label shrink below its longest line. The height still comes from
    // QLabel, so the wrapped lines keep their room.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Wraps from the full text and not from the text shown now; otherwise breaks and an
        // ellipsis made for a narrow width would remain after widening.
        const QString wrapped = wrappedText(width());
        // Setting a text can cause another layout pass and another resize, so an unchanged result
        // is not set again.
        if (wrapped != text()) {
            setText(wrapped);
        }
    }

private:
    // Lays the path out for the given width. In "photos/summer/beach.jpg", if 14 characters fit,
    // the first line is "photos/summer/" and the second starts at position 14 with "beach.jpg".
    // Before the label has a width, the full text is returned as it is.
    QString wrappedText(int width) const {
        if (width <= 0) {
            return m_fullText;
        }
        QTextLayout layout(m_fullText, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line is read: it decides how many characters the
            // line takes, and so where the next one starts.
            line.setLineWidth(width);
            if (lines.size() == 1) {
                // The second line receives the whole rest of the path, not just the part that
                // QTextLayout would put there; elidedText adds the ellipsis only when that rest is
                // too wide. The loop ends here, so there is no third line.
                lines.append(fontMetrics().elidedText(m_fullText.mid(line.textStart()), Qt::ElideRight, width));
                break;
            }
            lines.append(m_fullText.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines.join(QLatin1Char('\n'));
    }

    QString m_fullText;
};

QWidget* makeRow(const TransferDetailsRow& row, const AppColorSet& colors) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("transferFileRow"));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(kSidePadding, 10, kSidePadding, 10);
    layout->setSpacing(14);

    const QColor text = QColor::fromRgba(colors.text);
    const QColor statusColor = row.statusColor.value_or(text);
    auto* icon = new PlainTextLabel;
    icon->setObjectName(QStringLiteral("transferFileIcon"));
    // Without a status colour the icon takes the secondary text colour, while the status label
    // takes the main one.
    icon->setPixmap(desktopConversationGlyphIcon(QStringLiteral("description"), kRowIconSize,
                                                 row.statusColor.value_or(QColor::fromRgba(colors.secondaryText)))
                        .pixmap(kRowIconSize, kRowIconSize));
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new TwoLineLabel(row.title);
    title->setObjectName(QStringLiteral("transferFileName"));
    title->setFont(fontOf(title, 14, QFont::Normal));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(text)));
    lines->addWidget(title);
    if (!row.sizeText.isEmpty()) {
        lines->addWidget(makeLabel(row.sizeText, "transferFileSize", 12, QFont::Normal,
                                   QColor::fromRgba(colors.secondaryText)));
    }
    // The stretch gives the name and size all the width that the icon and the status do not need.
    layout->addLayout(lines, 1);
    layout->addWidget(makeLabel(row.statusText, "transferFileStatus", 13, QFont::Bold, statusColor), 0,
                      Qt::AlignVCenter);
    return widget;
}

QPushButton* makeActionButton(const QString& text, const char* name, const QString& glyph, bool filled) {
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(kButtonHeight);
    button->setIcon(desktopConversationGlyphIcon(glyph, kButtonIconSize, filled ? QColor(Qt::white) : accent));
    button->setIconSize({kButtonIconSize, kButtonIconSize});
    button->setFont(fontOf(button, 14, QFont::DemiBold));
    // The filled button darkens its accent background while pressed; the outlined one shows the
    // accent at an alpha of 30 of 255, about 12 percent. In the outlined style one argument fills
    // both uses of %1, the text and the border.
    const QString style =
        filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px; }"
                                " QPushButton:pressed { background: %2; }")
                     .arg(cssColor(accent), cssColor(accent.darker(115)))
               : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                " border-radius: 20px; } QPushButton:pressed { background: %2; }")
                     .arg(cssColor(accent), cssColor(QColor(accent.red(), accent.green(), accent.blue(), 30)));
    button->setStyleSheet(style);
    return button;
}

} // namespace

// The message is taken by value and moved into the sheet, so later changes to the stored message
// do not show here. Without a context widget the task ends at once and no sheet appears.
QCoro::Task<> TransferDetailsSheet::show(QWidget* context, const AppFacades& facades,
                                         TransferMessage message) {
    QWidget* window = context != nullptr ? context->window() : nullptr;
    if (window == nullptr) {
        co_return;
    }
    // The window owns the sheet as its parent. The pointer must not be used after the wait below,
    // because by then the sheet is gone.
    auto* sheet = new TransferDetailsSheet(*window, facades, std::move(message));
    // Closing deletes the sheet, and so does its window going.
    SharedResult<> closed;
    connect(sheet, &QObject::destroyed, [closed]() mutable { closed.setValue(); });
    co_await closed;
}

TransferDetailsSheet::TransferDetailsSheet(QWidget& window, const AppFacades& facades,
                                           TransferMessage message)
    : QWidget(&window), m_message(std::move(message)), m_panel(new QWidget(this)),
      m_panelLayout(new QVBoxLayout(m_panel)) {
    setObjectName("transferDetailsSheet");
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setObjectName("transferDetailsPanel");
    // Lets the panel, a plain QWidget, draw the background and rounded corners that build() sets
    // by style sheet.
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panelLayout->setSpacing(0);
    // The window's resize events do not reach its children, so the sheet watches the window to
    // keep covering it.
    window.installEventFilter(this);
    // Must come before shownNow(), which reads the settings through m_facades.
    m_facades.reset(facades);
    connect(&facades.settings, &SettingsFacade::changed, this, &TransferDetailsSheet::follow);
    connect(&facades.conversations, &QObject::destroyed, this, &TransferDetailsSheet::close);

    // m_shown is set before the first build so that follow() has a state to compare with. The
    // geometry is set before showing, raise() puts the sheet above the window's other children,
    // and the focus lets Escape arrive in keyPressEvent.
    m_shown = shownNow();
    build(m_shown);
    place();
    QWidget::show();
    raise();
    setFocus();
}

// Can be reached more than once, for example by Escape and then by the end of the conversations
// facade; m_closing lets only the first call through. The sheet disappears at once but is deleted
// later from the event loop, so a handler that called this, such as the close button's click, can
// still return through living objects.
void TransferDetailsSheet::close() {
    if (m_closing) {
        return;
    }
    m_closing = true;
    hide();
    deleteLater();
}

// Collects the settings that the content depends on. A setting newly used in build() belongs here
// too, or its change would not cause a rebuild. m_facades must be set when this is called.
TransferDetailsSheet::Shown TransferDetailsSheet::shownNow() const {
    const SettingsFacade& settings = m_facades->settings;
    return {settings.transferDiagnosticsEnabled(), settings.effectiveBrightness(), settings.languageCode()};
}

void TransferDetailsSheet::follow() {
    if (!m_facades || m_closing) {
        return;
    }
    const Shown shown = shownNow();
    // The settings signal may concern something that the sheet does not show. Skipping the rebuild
    // then also keeps the scroll position, because build() creates a new scroll area that starts
    // at the top.
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    build(shown);
}

void TransferDetailsSheet::build(const Shown& shown) {
    // Deletes the old content immediately, with its buttons and their connections, and takes it
    // out of the layout. For that reason build() must not be called from a click handler of one of
    // these buttons.
    delete m_content;
    m_content = new QWidget;
    m_content->setObjectName("transferDetailsContent");
    m_panelLayout->addWidget(m_content);

    const AppLocalizations texts = AppLocalizations::forLanguageCode(shown.languageCode);
    const TransferDetailsContent details = TransferDetailsContent::of(m_message, texts, shown.brightness);
    const AppColorSet& colors = AppColors::colorSet(shown.brightness);
    const QColor secondary = QColor::fromRgba(colors.secondaryText);
    // The object name in the selector limits the style to the panel; without it the child widgets
    // would inherit the background as well. Only the upper corners are rounded, since the panel
    // ends at the window's lower edge.
    m_panel->setStyleSheet(QStringLiteral("QWidget#transferDetailsPanel { background: %1;"
                                          " border-top-left-radius: %2px; border-top-right-radius: %2px; }")
                               .arg(cssColor(QColor::fromRgba(colors.surface)))
                               .arg(kCornerRadius));

    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);

    auto* handle = new QFrame;
    handle->setObjectName("transferDetailsHandle");
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(QColor::fromRgba(colors.hairline))));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kSidePadding, 0, kSidePadding - 4, 0);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    headings->addWidget(
        makeLabel(details.title, "transferDetailsTitle", 17, QFont::Bold, QColor::fromRgba(colors.text)));
    auto* name = new DesktopShellElidedLabel;
    name->setObjectName("transferDetailsName");
    name->setFont(fontOf(name, 13, QFont::Normal));
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(secondary)));
    name->setFullText(details.nameLine);
    headings->addWidget(name);
    header->addLayout(headings, 1);
    auto* closeButton = new IconButton(QStringLiteral("cancel"), 32, 26);
    closeButton->setObjectName("transferDetailsClose");
    closeButton->setToolTip(desktopShellText(texts, TextKey::close));
    closeButton->setGlyphColor(secondary);
    connect(closeButton, &QAbstractButton::clicked, this, &TransferDetailsSheet::close);
    header->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addSpacing(10);

    auto* summary = makeLabel(details.summary, "transferFileSummary", 13, QFont::DemiBold, secondary);
    summary->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    layout->addWidget(summary);

    // Each button brings its own line with 12 pixels above it, so an absent button leaves no gap.
    const auto addButton = [&](QPushButton* button) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(kSidePadding, 12, kSidePadding, 0);
        line->addWidget(button);
        layout->addLayout(line);
    };
    if (details.canExportAsZip) {
        QPushButton* exportButton =
            makeActionButton(desktopShellText(texts, TextKey::exportAsZip), "detailsExportAsZip",
                             QStringLiteral("archive"), true);
        connect(exportButton, &QAbstractButton::clicked, this, &TransferDetailsSheet::exportAsZip);
        addButton(exportButton);
    }
    // The setting comes in through Shown, so switching diagnostics on or off while the sheet is
    // open adds or removes this button.
    if (shown.diagnostics) {
        QPushButton* diagnosticsButton =
            makeActionButton(desktopShellText(texts, TextKey::copyTransferDiagnostics),
                             "detailsCopyTransferDiagnostics", QStringLiteral("content_paste"), false);
        connect(diagnosticsButton, &QAbstractButton::clicked, this, &TransferDetailsSheet::copyDiagnostics);
        addButton(diagnosticsButton);
    }
    layout->addSpacing(12);
    const QColor dividerColor = QColor::fromRgba(colors.divider);
    layout->addWidget(makeDivider(dividerColor));

    auto* rows = new QWidget;
    rows->setObjectName("transferFileList");
    rows->setStyleSheet(QStringLiteral("QWidget#transferFileList { background: transparent; }"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, details.singleFile ? 0 : 8, 0, details.singleFile ? 0 : 8);
    rowsLayout->setSpacing(0);
    for (std::size_t i = 0; i < details.rows.size(); ++i) {
        // Dividers stand only between rows: three rows get two, a single row none.
        if (i > 0) {
            rowsLayout->addWidget(makeDivider(dividerColor));
        }
        rowsLayout->addWidget(makeRow(details.rows[i], colors));
    }
    // Takes the spare height below a short list, so that the rows stay together at the top instead
    // of spreading out.
    rowsLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("transferFileScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The row list follows the width of the viewport. With the horizontal scroll bar off, this is
    // what makes long paths wrap in TwoLineLabel instead of running out to the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The viewport paints no background of its own, so the panel's surface colour shows through
    // behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
    // A rebuild happens while the sheet is shown: the finished content is shown with it.
    m_content->show();
}

// Covers the window with the sheet and puts the panel centred at its lower edge. In a window 1000
// pixels wide, a panel 600 wide starts at (1000 - 600) / 2 = 200. In a window narrower than
// kMaxWidth the panel takes the full width and starts at 0.
void TransferDetailsSheet::place() {
    const QWidget* window = parentWidget();
    setGeometry(window->rect());
    const int width = std::min(window->width(), kMaxWidth);
    const int height = static_cast<int>(window->height() * kHeightFactor);
    m_panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

bool TransferDetailsSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The event is only observed, not consumed, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Fills the whole sheet; the panel is a child widget and is therefore painted on top of the scrim.
void TransferDetailsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kScrim));
}

// Presses that reach the sheet itself (none of its controls took them): beside the panel they close
// it, on the panel they may start a swipe down.
void TransferDetailsSheet::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The panel is a direct child, so its geometry and the press position use the same
    // coordinates, those of the sheet.
    if (!m_panel->geometry().contains(at)) {
        close();
        return;
    }
    m_swipeStartY = at.y();
}

void TransferDetailsSheet::mouseReleaseEvent(QMouseEvent* event) {
    // The start is cleared whether or not the swipe was long enough, so it cannot count for a
    // later release. Only the vertical distance between press and release matters: from y = 300
    // the release must be at 300 + kSwipeCloseDistance or lower on the screen. The panel does not
    // move along during the drag.
    const std::optional<int> start = std::exchange(m_swipeStartY, std::nullopt);
    if (start && event->position().toPoint().y() - *start >= kSwipeCloseDistance) {
        close();
    }
}

void TransferDetailsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that they can travel on to
    // the parent.
    QWidget::keyPressEvent(event);
}

void TransferDetailsSheet::exportAsZip() {
    if (!m_facades) {
        return;
    }
    // The texts are copied into the callback, so the result appears in the language that was set
    // when the button was pressed, even if the language changes during the export.
    const AppLocalizations texts = desktopShellTexts(m_facades->settings);
    // The sheet stays open either way; the result is told only while it is still shown.
    m_tasks.start(m_facades->conversations.exportMessageAsZip(m_message),
                  [this, texts](const std::optional<ExportedArchive>& archive) {
                      // Between close() and the actual deletion the sheet still exists but is
                      // hidden, and a notice on it would have no visible place.
                      if (!m_closing) {
                          showZipExportResult(this, texts, archive);
                      }
                  });
}

// Works with the message copy that the sheet was opened with, as the export does.
void TransferDetailsSheet::copyDiagnostics() {
    if (m_facades) {
        copyTransferDiagnostics(this, *m_facades, m_message);
    }
}

} // namespace vantrel

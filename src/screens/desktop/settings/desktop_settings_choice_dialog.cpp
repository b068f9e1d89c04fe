/*
 * Builds a dialog of self-painted radio rows and turns the way it ends into an optional index. A
 * click on a row ends the dialog with a result code that carries the row's position, and the
 * waiting coroutine maps that code back. A row's mark is fixed when the row is built: a click
 * closes the dialog instead of moving the mark. Measuring and painting share one font helper and
 * the same constants, so a row is as high as what it draws.
 */
#include "screens/desktop/settings/desktop_settings_choice_dialog.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "screens/desktop/profile/desktop_profile_dialog_chrome.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"

namespace vantrel {
namespace {

constexpr int kListWidth = 420;
// Taller lists scroll inside the dialog.
constexpr int kMaxListHeight = 460;
constexpr int kRadio = 20;
constexpr int kRowPadding = 12;
constexpr int kTitleSize = 15;
constexpr int kSubtitleSize = 12;

// Both sizeHint() and paintEvent() take their fonts from here; with different fonts the measured
// height would no longer fit the painted text.
QFont rowFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

DesktopSettingsChoiceRow::DesktopSettingsChoiceRow(const SettingsChoice& choice, bool selected,
                                                   Brightness brightness, QWidget* parent)
    : QAbstractButton(parent), m_title(choice.title), m_subtitle(choice.subtitle), m_selected(selected),
      m_brightness(brightness) {
    setObjectName(choice.objectName);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the highlight drawn from
    // underMouse() depends on.
    setAttribute(Qt::WA_Hover);
    // As wide as the list leaves it (less beside its scroll bar), never wider.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // paintEvent() draws m_title, not this text; it gives the button a name for accessibility
    // tools.
    setText(choice.title);
}

// With a title line of 18 and a subtitle line of 15 the height is 18 + 2 + 15 + 2 * 12 = 59;
// without a subtitle it is 18 + 24 = 42.
QSize DesktopSettingsChoiceRow::sizeHint() const {
    const QFontMetrics title(rowFont(font(), kTitleSize, QFont::DemiBold));
    int height = title.lineSpacing();
    if (!m_subtitle.isEmpty()) {
        height += 2 + QFontMetrics(rowFont(font(), kSubtitleSize, QFont::Normal)).lineSpacing();
    }
    return {kListWidth, height + 2 * kRowPadding};
}

// Narrower than its hint beside the list's scroll bar: the texts elide, the radio keeps its room.
QSize DesktopSettingsChoiceRow::minimumSizeHint() const {
    // 12 + 20 + 16 + 12 = 60 pixels: the radio, its gap to the text and both paddings, with
    // nothing kept for the text.
    return {kRowPadding + kRadio + 16 + kRowPadding, sizeHint().height()};
}

void DesktopSettingsChoiceRow::paintEvent(QPaintEvent*) {
    const AppColorSet& colors = AppColors::colorSet(m_brightness);
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QColor highlight = accent;
        highlight.setAlphaF(isDown() ? 0.12F : 0.06F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QRectF radio(kRowPadding, (height() - kRadio) / 2.0, kRadio, kRadio);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_selected ? accent : QColor::fromRgba(colors.secondaryText), 2));
    // The 2 pixel pen is centred on the outline, so pulling the circle in by 1 keeps the whole
    // stroke inside the 20 pixel box. The dot below, pulled in by 5, is 10 across.
    painter.drawEllipse(radio.adjusted(1, 1, -1, -1));
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(radio.adjusted(5, 5, -5, -5));
    }
    const int textLeft = kRowPadding + kRadio + 16;
    // A row 420 wide leaves 420 - 48 - 12 = 360 pixels for text; longer texts end in an ellipsis.
    const int textWidth = width() - textLeft - kRowPadding;
    const QFont titleFont = rowFont(font(), kTitleSize, QFont::DemiBold);
    const QFont subtitleFont = rowFont(font(), kSubtitleSize, QFont::Normal);
    const int titleHeight = QFontMetrics(titleFont).lineSpacing();
    // Includes the 2 pixel gap above the subtitle, so the block is centred as a whole; the
    // subtitle's own rectangle takes the gap off again.
    const int subtitleHeight = m_subtitle.isEmpty() ? 0 : 2 + QFontMetrics(subtitleFont).lineSpacing();
    int top = (height() - titleHeight - subtitleHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(QColor::fromRgba(colors.text));
    painter.drawText(QRect(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, textWidth));
    if (!m_subtitle.isEmpty()) {
        top += titleHeight + 2;
        painter.setFont(subtitleFont);
        painter.setPen(QColor::fromRgba(colors.secondaryText));
        painter.drawText(QRect(textLeft, top, textWidth, subtitleHeight - 2), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(subtitleFont).elidedText(m_subtitle, Qt::ElideRight, textWidth));
    }
}

QCoro::Task<std::optional<int>> chooseDesktopSetting(QWidget* parent, QString title,
                                                      std::vector<SettingsChoice> choices,
                                                      std::optional<int> selected, QString cancelText,
                                                      Brightness brightness) {
    auto* dialog = new AppDialog(parent, title);
    dialog->setObjectName("desktopSettingsChoiceDialog");
    dialog->setClosesOnClickBeside(true);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // The chosen row ends the dialog with its position; Rejected (0) stays "nothing chosen".
    constexpr int kFirstChoiceResult = 1;
    for (std::size_t index = 0; index < choices.size(); ++index) {
        const int position = static_cast<int>(index);
        // An empty `selected` equals no position, so no row is marked then.
        auto* row = new DesktopSettingsChoiceRow(choices[index], selected == position, brightness, list);
        QObject::connect(row, &QAbstractButton::clicked, dialog,
                         [dialog, position] { dialog->done(kFirstChoiceResult + position); });
        rows->addWidget(row);
    }
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so a vertical scroll bar narrows the rows instead of
    // covering them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(list);
    scroll->setFixedWidth(kListWidth);
    // Read after all rows are added, so the hint counts them. Three rows of 42 with two gaps of 2
    // give 130; eleven rows of 59 would give 669 and are held at 460.
    scroll->setFixedHeight(std::min(kMaxListHeight, list->sizeHint().height()));
    dialog->contentLayout().addWidget(scroll);
    dialog->addClosingAction(cancelText, QStringLiteral("cancelButton"), QDialog::Rejected);
    const int result = co_await dialog->run();
    // The row at position 0 ends with 1 and the row at position 2 with 3, so the first row stays
    // distinct from Rejected.
    if (result < kFirstChoiceResult) {
        co_return std::nullopt;
    }
    co_return result - kFirstChoiceResult;
}

} // namespace vantrel

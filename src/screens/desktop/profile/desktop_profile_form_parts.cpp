/*
 * Builds the title row and the labelled value box that a profile card is made of. Both widgets
 * create their children and layout in the constructor and keep that structure; afterwards only
 * texts and colours change. setBrightness rewrites the style sheets from the palette, and each
 * constructor calls it once, so the widgets have colours before an owner chooses a brightness.
 */
#include "screens/desktop/profile/desktop_profile_form_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr QRgb kLightFieldBorder = 0xFFBBC5DA;
// The alpha comes first: 0x40 is 64 of 255, about a quarter, so this border is translucent while
// the other three colours are opaque.
constexpr QRgb kDarkFieldBorder = 0x405B9FFF;
constexpr QRgb kLightFieldFill = 0xFFF0F3FB;
constexpr QRgb kDarkFieldFill = 0xFF24344C;

} // namespace

DesktopProfileCardTitle::DesktopProfileCardTitle(const QString& glyph, QWidget* parent)
    : QWidget(parent), m_glyph(new CardGlyph(glyph, 24, 22, this)), m_title(new PlainTextLabel(this)),
      m_divider(new QFrame(this)) {
    m_title->setObjectName("cardTitle");
    QFont font = m_title->font();
    font.setPixelSize(18);
    font.setWeight(QFont::ExtraBold);
    m_title->setFont(font);
    m_divider->setFixedHeight(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_glyph);
    row->addWidget(m_title, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(row);
    layout->addWidget(m_divider);
    // Light is only the starting state; the owner has to call setBrightness again for a dark
    // theme.
    setBrightness(Brightness::light);
}

QString DesktopProfileCardTitle::title() const {
    return m_title->text();
}

void DesktopProfileCardTitle::setTitle(const QString& title) {
    m_title->setText(title);
}

void DesktopProfileCardTitle::setBrightness(Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(colors.text))));
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(QColor::fromRgba(colors.divider))));
}

// m_value is created inside m_box, so m_box must stay declared before it in the class.
DesktopProfileField::DesktopProfileField(bool multiLine, QWidget* parent)
    : QWidget(parent), m_label(new PlainTextLabel(this)), m_box(new QFrame(this)),
      m_value(new ElidedText(multiLine ? 3 : 1, m_box)) {
    QFont labelFont = m_label->font();
    labelFont.setPixelSize(14);
    m_label->setFont(labelFont);
    m_value->setObjectName("fieldValue");
    m_value->setTextStyle(17, QFont::Normal);
    // Marks this frame for the selector in setBrightness. A bare QFrame rule would also match
    // subclasses such as QLabel inside the box and draw a border around them.
    m_box->setProperty("profileFieldBox", true);
    // The height is fixed, so a long value is cut and the box does not grow. Multi-line, 94 px
    // less 20 px of margins and 2 px of border leave 72 px, or 24 px for each of three lines.
    m_box->setFixedHeight(multiLine ? kMultiLineHeight : kSingleLineHeight);
    auto* boxLayout = new QVBoxLayout(m_box);
    // A single line is centred in the box, so it needs no margin above or below: the box's border
    // already takes a pixel of each side, and a 17 px line is as tall as the room margins would leave.
    boxLayout->setContentsMargins(16, multiLine ? 10 : 0, 16, multiLine ? 10 : 0);
    boxLayout->addWidget(m_value, 0, multiLine ? Qt::AlignTop : Qt::AlignVCenter);
    // Takes the space under a short value, which keeps the text at the top.
    if (multiLine) {
        boxLayout->addStretch();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_label);
    layout->addWidget(m_box);
    setBrightness(Brightness::light);
}

QString DesktopProfileField::label() const {
    return m_label->text();
}

void DesktopProfileField::setLabel(const QString& label) {
    m_label->setText(label);
}

void DesktopProfileField::setValue(const QString& value) {
    m_value->setText(value);
}

void DesktopProfileField::setBrightness(Brightness brightness) {
    const bool dark = brightness == Brightness::dark;
    // Label and value share one text colour, but the label gets it through a style sheet and the
    // value through setColor.
    const QColor text = QColor::fromRgba(AppColors::colorSet(brightness).text);
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(text)));
    m_box->setStyleSheet(QStringLiteral("QFrame[profileFieldBox=\"true\"] { background: %1; border: 1px solid %2;"
                                        " border-radius: 8px; }")
                             .arg(cssColor(QColor::fromRgba(dark ? kDarkFieldFill : kLightFieldFill)))
                             .arg(cssColor(QColor::fromRgba(dark ? kDarkFieldBorder : kLightFieldBorder))));
    m_value->setColor(text);
}

} // namespace vantrel

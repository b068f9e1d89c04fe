#include "screens/cloud/cloud_page_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "screens/cloud/cloud_look.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/presentation/icon_button.h"

namespace vantrel {
namespace {

constexpr int kButtonSide = 36;
constexpr qreal kGlyphSize = 22;

} // namespace

CloudPageBar::CloudPageBar(const QString& title, std::optional<QString> backTooltip, QWidget* parent)
    : QWidget(parent), m_title(cloudNameLabel(title, "heading", this)), m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("cloudPageBar"));
    setCloudRole(this, "bar");
    m_layout->setContentsMargins(12, 10, 12, 6);
    m_layout->setSpacing(4);
    if (backTooltip) {
        m_back = new IconButton(QStringLiteral("arrow_back"), kButtonSide, kGlyphSize, this);
        m_back->setObjectName(QStringLiteral("cloudBack"));
        m_back->setToolTip(*backTooltip);
        connect(m_back, &QAbstractButton::clicked, this, &CloudPageBar::backPressed);
        m_layout->addWidget(m_back);
    }
    m_title->setObjectName(QStringLiteral("cloudPageTitle"));
    m_layout->addWidget(m_title, 1);
}

void CloudPageBar::setTitle(const QString& title) {
    m_title->setFullText(title);
}

IconButton* CloudPageBar::addAction(const QString& glyph, const QString& tooltip, const QString& objectName) {
    auto* button = new IconButton(glyph, kButtonSide, kGlyphSize, this);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    m_layout->addWidget(button);
    return button;
}

} // namespace vantrel

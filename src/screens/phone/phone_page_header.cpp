/*
 * Lays out the title bar as one row: back button, title over subtitle, action icon, then widgets
 * added later. The constructor fixes which buttons show, while `present` sets texts, glyphs and
 * colours anew, so a change of brightness takes effect with the next call. Clicks are only passed
 * on as signals; the owner decides what they do.
 */
#include "screens/phone/phone_page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/phone/phone_icon_button.h"
#include "widgets/phone_look.h"
#include "theme/app_colors.h"

namespace vantrel {

PhonePageHeader::PhonePageHeader(Buttons buttons, QWidget* parent)
    : QWidget(parent), m_back(new PhoneIconButton(44, 24)), m_title(new DesktopShellElidedLabel),
      m_subtitle(new DesktopShellElidedLabel),
      m_action(new PhoneIconButton(44, 24)) {
    setObjectName("phonePageHeader");
    setFixedHeight(kHeight);
    m_back->setObjectName("backButton");
    m_title->setObjectName("pageTitle");
    m_subtitle->setObjectName("pageSubtitle");
    m_action->setObjectName("headerAction");
    m_action->setVisible(buttons != Buttons::back);
    // A tab root has no page to go back to.
    const bool withBack = buttons != Buttons::action;
    m_back->setVisible(withBack);
    connect(m_back, &QAbstractButton::clicked, this, &PhonePageHeader::backRequested);
    connect(m_action, &QAbstractButton::clicked, this, &PhonePageHeader::actionRequested);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    m_row = new QHBoxLayout(this);
    // Without the back button the title would touch the edge, so the left margin grows from 4 to
    // 20.
    m_row->setContentsMargins(withBack ? 4 : 20, 0, 8, 0);
    m_row->setSpacing(4);
    m_row->addWidget(m_back);
    // The texts take all the spare width, which keeps the buttons at the right end.
    m_row->addLayout(texts, 1);
    m_row->addWidget(m_action);
}

void PhonePageHeader::addTrailing(QWidget* widget) { m_row->addWidget(widget); }

void PhonePageHeader::present(const QString& title, const QString& subtitle, Brightness brightness,
                              const QString& actionGlyph, const QString& actionTooltip) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_back->present(QStringLiteral("arrow_back_ios_new"), phoneColor(colors.text));
    m_title->setFullText(title);
    stylePhoneLabel(*m_title, phoneColor(colors.text), 17, QFont::Bold);
    m_subtitle->setFullText(subtitle);
    // A hidden label takes no room in the layout, so a title without a subtitle is centred
    // vertically by the two stretches.
    m_subtitle->setVisible(!subtitle.isEmpty());
    stylePhoneLabel(*m_subtitle, phoneColor(colors.secondaryText), 12, QFont::Normal);
    m_action->present(actionGlyph, phoneColor(AppColors::kAccent));
    m_action->setToolTip(actionTooltip);
}

// Gives the whole title, even when the label shows it cut.
QString PhonePageHeader::title() const { return m_title->fullText(); }
QString PhonePageHeader::subtitle() const { return m_subtitle->fullText(); }

} // namespace vantrel

/*
 * Supplies the pieces that give a dialog a header of its own: hiding the frame's title label, a
 * round close button, and a style sheet for a filled button.
 */
#include "screens/desktop/profile/desktop_profile_dialog_chrome.h"

#include <QLabel>
#include <QPushButton>

#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "theme/css_color.h"
#include "widgets/app_dialog.h"

namespace vantrel {

void hideDialogTitleLine(AppDialog& dialog) {
    // Only a direct child of the dialog is taken, so a label of the same name deeper in the
    // content stays visible. Without a match nothing happens.
    if (auto* title = dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"), Qt::FindDirectChildrenOnly)) {
        title->hide();
    }
}

QPushButton* makeDialogCloseButton(AppDialog& dialog, const QString& tooltip, Brightness brightness) {
    constexpr int kSide = 36;
    auto* button = new QPushButton(&dialog);
    button->setObjectName("closeButton");
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(kSide, kSide);
    // Push buttons in a QDialog are auto-default, so Enter could press this one and reject the
    // dialog; that is turned off.
    button->setAutoDefault(false);
    const AppColorSet& colors = AppColors::colorSet(brightness);
    // Half the side as radius, 36 / 2 = 18, turns the square into a circle.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: %1px;"
                                         " padding: 0px; min-height: 0px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(kSide / 2)
                              .arg(cssColor(accentTint(brightness))));
    auto* glyph = new CardGlyph(QStringLiteral("close"), kSide, 22, button);
    glyph->setColor(QColor::fromRgba(colors.secondaryText));
    QObject::connect(button, &QPushButton::clicked, &dialog, &AppDialog::reject);
    return button;
}

QString desktopFilledButtonStyle(int cornerRadius) {
    // Each arg call fills the lowest marker left, so the order below must follow %1 to %4.
    // darker(110) divides the colour's brightness by 1.1.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                          " padding: 9px 20px; min-height: 0px; font-size: 15px; font-weight: 700; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:disabled { background: %4; }")
        .arg(cssColor(QColor::fromRgba(AppColors::kAccent)))
        .arg(cornerRadius)
        .arg(cssColor(QColor::fromRgba(AppColors::kAccent).darker(110)))
        .arg(cssColor(QColor::fromRgba(AppColors::kAccent).lighter(140)));
}

} // namespace vantrel

// Popups are windows of their own: the look installed on the theme host must still reach every one of
// them (menus, the text fields' own menus, combo box lists, tooltips), in both looks and across a switch.
#include "widgets/app_theme_host.h"

#include <functional>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "localization/app_localizations.h"
#include "screens/media/player/media_player_controls.h"
#include "screens/media/player/media_player_palette.h"
#include "theme/app_theme.h"
#include "widgets/drawn_colours.h"

namespace vantrel {
namespace {

// A window that carries the look, with a widget of each kind that opens a popup. The row menu is made
// once, before any change of look, as the chat rows make theirs.
struct PopupLookTest : ::testing::Test {
    QWidget window;
    QLineEdit* field = new QLineEdit(QStringLiteral("Hello"), &window);
    QPlainTextEdit* editor = new QPlainTextEdit(QStringLiteral("Hello"), &window);
    QComboBox* combo = new QComboBox(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Scan"), &window);
    MediaPlayerControls* controls = new MediaPlayerControls(MediaPlayerPalette::of(Brightness::light, false),
                                                            AppLocalizations::forLanguageCode("en"), &window);
    QMenu* rowMenu = new QMenu(&window);

    PopupLookTest() {
        auto* column = new QVBoxLayout(&window);
        for (QWidget* widget : {static_cast<QWidget*>(field), static_cast<QWidget*>(editor),
                                static_cast<QWidget*>(combo), static_cast<QWidget*>(button),
                                static_cast<QWidget*>(controls)}) {
            column->addWidget(widget);
        }
        combo->addItems({QStringLiteral("Newest first"), QStringLiteral("Oldest first"), QStringLiteral("Name"),
                         QStringLiteral("Size"), QStringLiteral("Kind")});
        button->setToolTip(QStringLiteral("Discover devices"));
        // A row menu styles its own items, as the chat list's does; the look still comes from the host.
        rowMenu->setStyleSheet(QStringLiteral("QMenu::item { padding: 14px 28px 14px 20px; }"));
        rowMenu->addAction(QStringLiteral("Trust this device"));
        rowMenu->addAction(QStringLiteral("Delete conversation"));
        installAppTheme(window, buildAppTheme(Brightness::light));
        window.resize(420, 520);
        window.show();
    }

    QWidget* shownMenu(QMenu* menu) {
        menu->popup(window.mapToGlobal(QPoint(20, 20)));
        return menu;
    }
};

struct PopupCase {
    const char* name;
    std::function<QWidget*(PopupLookTest&)> open;
};

// Every kind of popup the application opens, each opened the way the application opens it.
const PopupCase kPopups[] = {
    {"a row menu made before the look changed", [](PopupLookTest& t) { return t.shownMenu(t.rowMenu); }},
    {"a menu made when asked, with a style sheet of its own",
     [](PopupLookTest& t) {
         auto* menu = new QMenu(t.field);
         menu->setAttribute(Qt::WA_DeleteOnClose);
         menu->setStyleSheet(QStringLiteral("QMenu { padding: 6px 0; border-radius: 12px; }"
                                            "QMenu::item { min-height: 48px; padding: 0 22px 0 14px; }"));
         menu->addAction(QStringLiteral("Copy"));
         menu->addAction(QStringLiteral("Delete"));
         return t.shownMenu(menu);
     }},
    {"the player's speed menu",
     [](PopupLookTest& t) -> QWidget* {
         t.controls->findChild<QPushButton*>("playbackSpeed")->click();
         // The one just opened: the menu of an earlier round may still wait for its deletion.
         for (QMenu* menu : t.controls->findChildren<QMenu*>("playbackSpeedMenu")) {
             if (menu->isVisible()) {
                 return menu;
             }
         }
         return nullptr;
     }},
    {"a text field's own menu",
     [](PopupLookTest& t) {
         QMenu* menu = t.field->createStandardContextMenu();
         menu->setAttribute(Qt::WA_DeleteOnClose);
         return t.shownMenu(menu);
     }},
    {"a text editor's own menu",
     [](PopupLookTest& t) {
         QMenu* menu = t.editor->createStandardContextMenu();
         menu->setAttribute(Qt::WA_DeleteOnClose);
         return t.shownMenu(menu);
     }},
    {"a combo box's list",
     [](PopupLookTest& t) {
         t.combo->showPopup();
         return visiblePopup(Qt::Popup);
     }},
    {"a tooltip",
     [](PopupLookTest& t) {
         QToolTip::showText(t.button->mapToGlobal(QPoint(4, 4)), t.button->toolTip(), t.button);
         return visiblePopup(Qt::ToolTip);
     }},
};

TEST_F(PopupLookTest, EveryPopupStandsOnTheElevatedSurfaceInTheTextColourOfEitherLookAndFollowsASwitch) {
    // Light, then a switch to dark, then back: the popups made earlier follow each switch.
    for (const Brightness brightness : {Brightness::light, Brightness::dark, Brightness::light}) {
        const AppTheme theme = buildAppTheme(brightness);
        installAppTheme(window, theme);
        for (const PopupCase& popupCase : kPopups) {
            SCOPED_TRACE(std::string(brightness == Brightness::dark ? "dark: " : "light: ") + popupCase.name);
            // Whatever the previous popup left (its closing, focus changes) is over before the next opens:
            // a tooltip hides on any of it.
            QApplication::processEvents();
            QPointer<QWidget> popup = popupCase.open(*this);
            ASSERT_NE(popup, nullptr);
            ASSERT_TRUE(popup->isVisible());
            expectDrawnInLook(*popup, theme);
            if (popup->windowType() == Qt::ToolTip) {
                QToolTip::hideText();
            } else {
                popup->close();
            }
        }
    }
}

} // namespace
} // namespace vantrel

/*
 * Builds a wrapping row of four outlined icon buttons and forwards each click as a signal of the
 * row, so the owner decides what an action does. The colour follows from the message's direction
 * once, at construction. The buttons start without text and get it through setLabels().
 */
#include "screens/desktop/conversation/desktop_conversation_file_action_row.h"

#include <utility>

#include <QPushButton>

#include "screens/desktop/conversation/desktop_conversation_glyph_icon.h"
#include "screens/desktop/conversation/desktop_conversation_wrap_layout.h"
#include "screens/desktop/conversation/desktop_message_image_frame.h"
#include "theme/css_color.h"

namespace vantrel {
namespace {

constexpr int kIconSize = 16;
constexpr int kMinHeight = 34;
constexpr int kSpacing = 8;
constexpr int kLineSpacing = 6;
constexpr int kOutlineAlpha = 97; // 38 %

// One colour drives the glyph, the text, the outline (alpha 97 of 255) and the pressed background
// (alpha 30). The parent owns the returned button.
QPushButton* makeButton(const char* name, const char* glyph, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(desktopConversationGlyphIcon(QString::fromLatin1(glyph), kIconSize, color));
    button->setIconSize(QSize(kIconSize, kIconSize));
    QColor outline = color;
    outline.setAlpha(kOutlineAlpha);
    // The two-string arg() fills %1 and %2 in one go; the later calls fill %3, in both places, and
    // then %4. The style's height excludes the 1px border above and below: 34 - 2 = 32, and 32 + 2
    // gives 34 on screen.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                       "border-radius: 10px; min-height: %3px; max-height: %3px;"
                       "padding: 0 14px; font-size: 13px; font-weight: 600; }"
                       "QPushButton:pressed { background: %4; }")
            .arg(cssColor(color), cssColor(outline))
            .arg(kMinHeight - 2)
            .arg(cssColor(QColor(color.red(), color.green(), color.blue(), 30))));
    return button;
}

} // namespace

DesktopConversationFileActionRow::DesktopConversationFileActionRow(bool outgoing, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fileActionRow"));
    const QColor color = DesktopMediaColors::mark(outgoing);
    m_open = makeButton("open", "open_in_new", color, this);
    m_folder = makeButton("folder", "folder_open", color, this);
    m_addToPlaylist = makeButton("addToPlaylist", "library_music", color, this);
    m_more = makeButton("more", "more_horiz", color, this);
    auto* layout = new DesktopConversationWrapLayout(kSpacing, kLineSpacing, this);
    // The order of this list is the order on screen.
    for (QPushButton* button : {m_open, m_folder, m_addToPlaylist, m_more}) {
        layout->addWidget(button);
    }
    connect(m_open, &QPushButton::clicked, this, &DesktopConversationFileActionRow::openClicked);
    connect(m_folder, &QPushButton::clicked, this, &DesktopConversationFileActionRow::revealClicked);
    connect(m_addToPlaylist, &QPushButton::clicked, this, &DesktopConversationFileActionRow::addToPlaylistClicked);
    connect(m_more, &QPushButton::clicked, this, &DesktopConversationFileActionRow::moreClicked);
}

// The last two labels default to empty: a call with two arguments clears their text and leaves
// those buttons visible with their icon alone.
void DesktopConversationFileActionRow::setLabels(const QString& open, const QString& folder,
                                                 const QString& addToPlaylist, const QString& more) {
    m_open->setText(open);
    m_folder->setText(folder);
    m_addToPlaylist->setText(addToPlaylist);
    m_more->setText(more);
}

} // namespace vantrel

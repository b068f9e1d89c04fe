/*
 * Builds a transparent scroll area whose content is a heading, a layout of contact rows and a text
 * for the empty case, and keeps those rows in step with the data it is handed. A presentation
 * matches old rows to new data by contact id, moves, creates or deletes row widgets, then passes
 * the fresh data to every row. Clicks and menu actions of a row come back out as signals of the
 * list that carry the contact id.
 */
#include "screens/desktop/chats/desktop_conversation_list.h"

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "theme/app_colors.h"
#include "widgets/plain_text_label.h"

namespace vantrel {
namespace {

constexpr int kSidePadding = 16;

} // namespace

DesktopConversationList::DesktopConversationList(AvatarImageCache& avatars, QWidget* parent)
    : QScrollArea(parent), m_avatars(avatars), m_heading(new PlainTextLabel), m_empty(new PlainTextLabel),
      m_rowsLayout(new QVBoxLayout) {
    setObjectName("desktopConversationList");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea#desktopConversationList, QWidget#conversationListContent "
                                 "{ background: transparent; }"));
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setObjectName("conversationListContent");
    m_heading->setObjectName("historyHeading");
    m_empty->setObjectName("cannotFindAnyone");
    m_empty->setWordWrap(true);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(kRowSpacing);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSidePadding, kSidePadding, kSidePadding, kSidePadding);
    column->setSpacing(12);
    column->addWidget(m_heading);
    column->addLayout(m_rowsLayout);
    column->addWidget(m_empty);
    column->addStretch(1);
    setWidget(content);
}

// Yields nullptr for a contact that is not listed. The search reads the entries unchecked, which
// holds because m_rows has null entries only while present() is reordering.
DesktopChatContact* DesktopConversationList::rowFor(const std::string& contactId) const {
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [&contactId](const DesktopChatContact* row) { return row->contactId() == contactId; });
    return it == m_rows.end() ? nullptr : *it;
}

void DesktopConversationList::present(const std::vector<DesktopChatContactData>& rows,
                                      const AppLocalizations& texts, Brightness brightness) {
    m_heading->setText(QString::fromStdString(texts.text(TextKey::history)));
    m_empty->setText(QString::fromStdString(texts.text(TextKey::cannotFindAnyone)));
    if (m_brightness != brightness) {
        m_brightness = brightness;
        const QColor muted = QColor::fromRgba(AppColors::colorSet(brightness).secondaryText);
        // The first arg() fills only %1, the lowest marker, and leaves %2 for the two labels
        // below: arg(12) gives a font size of 12px, arg(14) one of 14px.
        const QString color = QStringLiteral("background: transparent; color: %1; font-size: %2px;")
                                  .arg(muted.name());
        m_heading->setStyleSheet(color.arg(12) + QStringLiteral(" font-weight: 600;"));
        m_empty->setStyleSheet(color.arg(14));
    }
    m_empty->setVisible(rows.empty());

    // Comparing both full ranges makes a different row count unequal too, so past this block
    // m_rows has one entry per element of rows.
    const bool sameOrder = std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(),
                                      [](const DesktopChatContactData& data, const DesktopChatContact* row) {
                                          return data.contact.id == row->contactId();
                                      });
    if (!sameOrder) {
        // Keep the rows of contacts still listed (with their open menus) and put them in the new order.
        std::vector<DesktopChatContact*> ordered;
        ordered.reserve(rows.size());
        for (const DesktopChatContactData& data : rows) {
            // A row taken over leaves nullptr in its old place, hence the null test. Going from A,
            // B, C to C, A, D keeps C and A, makes a row for D and leaves only B to be deleted. A
            // repeated id finds its row already taken and gets a new one.
            const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&data](const DesktopChatContact* row) {
                return row != nullptr && row->contactId() == data.contact.id;
            });
            if (it != m_rows.end()) {
                ordered.push_back(*it);
                *it = nullptr;
            } else {
                ordered.push_back(makeRow());
            }
        }
        for (DesktopChatContact* gone : m_rows) {
            delete gone;
        }
        // addWidget() appends, so the kept rows leave the layout before all are added again in the
        // new order.
        for (DesktopChatContact* row : ordered) {
            m_rowsLayout->removeWidget(row);
        }
        for (DesktopChatContact* row : ordered) {
            m_rowsLayout->addWidget(row);
        }
        m_rows = std::move(ordered);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_rows[i]->present(rows[i], texts, brightness);
    }
}

DesktopChatContact* DesktopConversationList::makeRow() {
    auto* row = new DesktopChatContact(m_avatars, widget());
    // The id is read when the signal fires, as the row has been given no contact yet when it is
    // made.
    connect(row, &DesktopChatContact::clicked, this,
            [this, row] { Q_EMIT rowClicked(QString::fromStdString(row->contactId())); });
    connect(row, &DesktopChatContact::actionChosen, this, [this, row](DesktopContactAction action) {
        Q_EMIT rowActionChosen(QString::fromStdString(row->contactId()), action);
    });
    return row;
}

} // namespace vantrel

#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

namespace vantrel {

struct AppFacades;
class DesktopSearchBox;
class DesktopShellElidedLabel;
class DesktopStatusIcons;

// The 64-px bar at the top of the discovery, chats, me and settings pages: the page title when one is
// given, else a search box, and the status controls on the right (pinned over the primary part from
// 760 px, in the row and compact from 560 px, left out below).
class DesktopTopBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTopBar)

public:
    static constexpr int kHeight = 64;
    static constexpr int kPinnedMinWidth = 760;
    static constexpr int kRowMinWidth = 560;

    // `searchHint`: the hint of the search box (the literal "Search devices or files..." is shown as
    // the localised search text); `title`: the page title shown instead of the search box.
    DesktopTopBar(QString searchHint, std::optional<QString> title, QWidget* parent = nullptr);

    // Updates the search hint and the status controls; cheap when nothing changed.
    void present(const AppFacades& facades);
    // A new title for a bar built with one (the page's language changed); ignored by a search bar.
    void setTitle(const QString& title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void arrange();

    QString m_searchHint;
    DesktopShellElidedLabel* m_titleLabel = nullptr;
    DesktopSearchBox* m_searchBox = nullptr;
    DesktopStatusIcons* m_statusIcons;
    QColor m_borderColor;
};

} // namespace vantrel

#pragma once

#include <array>

#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace vantrel {

class SettingsFacade;
class ConversationsFacade;
struct AppFacades;
class PhoneNavigator;
class PhonePage;
class PhoneTabBar;

// The tabs of the phone layout, in bar order.
enum class PhoneTabIndex { discover, chats, media, cloud, me };

// The phone layout of the main window: five tab roots in a stack that fills the page, with the
// floating tab bar over their bottom (18 px from the sides, 10 px above the bottom edge), and the
// pages pushed over the tabs. Every tab root is built once and kept, so each keeps its own state
// (scroll positions, typed text) across switches; the layout starts on the discover tab and the
// selected tab is not saved. Tab roots leave room for the bar at their bottom themselves.
class PhoneShell final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneShell)

public:
    static constexpr int kTabCount = 5;
    static constexpr int kBarSideMargin = 18;
    static constexpr int kBarBottomMargin = 10;
    // What a tab root keeps free at its bottom for the bar that floats there.
    static constexpr int kTabRootBottomRoom = 88;

    explicit PhoneShell(QWidget* parent = nullptr);

    // Presents the tab bar, every tab root and the top pushed page from the facades, at most once per
    // frame. Outside the application's scope it only remembers them and presents once placed under it.
    void present(const AppFacades& facades);

    PhoneTabIndex selectedTab() const { return m_selected; }
    PhoneTabBar& tabBar() const { return *m_tabBar; }
    PhonePage* tabRoot(PhoneTabIndex tab) const { return m_roots.at(static_cast<std::size_t>(tab)); }
    PhoneNavigator& navigator() const { return *m_navigator; }

protected:
    // Placed under the application's scope: the presentation that waited for it.
    bool event(QEvent* event) override;
    // The home page's resizes place the tab stack and the bar.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectTab(int index);
    void presentTabBar();
    void arrange();

    PhoneTabIndex m_selected = PhoneTabIndex::discover;
    // Remembered by the first presentation; the facades live as long as the application that presents.
    const AppFacades* m_facades = nullptr;
    bool m_presented = false;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    PhoneNavigator* m_navigator;
    QWidget* m_home;
    QStackedWidget* m_tabs;
    std::array<PhonePage*, kTabCount> m_roots{};
    PhoneTabBar* m_tabBar;
};

} // namespace vantrel

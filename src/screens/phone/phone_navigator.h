#pragma once

#include <QStackedWidget>

namespace vantrel {

struct AppFacades;
class PhonePage;

// The page stack of the phone layout: the tab home at the bottom and the pages pushed over it (a
// conversation, the browser transfer). Only the top page shows; popping deletes it.
class PhoneNavigator final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneNavigator)

public:
    explicit PhoneNavigator(QWidget* parent = nullptr);

    void setHome(QWidget* home);
    // Shows `page` over the others, presented from the facades of the last presentation at once; the
    // page's close request pops the top page.
    void push(PhonePage* page);
    // Removes the top page; the home stays.
    void pop();
    bool canPop() const { return count() > 1; }
    // The top pushed page, or nullptr while the home shows.
    PhonePage* topPage() const;

    // Presents the top pushed page (the ones under it are hidden and follow when they come back up).
    void present(const AppFacades& facades);

    // The navigator that holds `widget`, or nullptr: how a page pushes the next one.
    static PhoneNavigator* of(const QWidget* widget);
    // The navigator that holds `widget`, else the one of its window (for views laid over the layout,
    // such as the mini player); nullptr when the window shows no phone layout.
    static PhoneNavigator* inWindowOf(const QWidget* widget);

private:
    // Set by the first presentation; the facades live as long as the application that presents.
    const AppFacades* m_facades = nullptr;
};

} // namespace vantrel

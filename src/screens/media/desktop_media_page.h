#pragma once

#include <QWidget>

class QStackedWidget;

namespace vantrel {

struct AppFacades;
class MediaScreen;
class MediaStackPage;

// The media page of the desktop shell: the media screen, and above it the pages it opens (favourites,
// a playlist, the history), one stack inside the page so the sidebar stays in reach. A page opened
// from another is pushed on top; its back button pops it. Only the top page is presented.
class DesktopMediaPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopMediaPage)

public:
    explicit DesktopMediaPage(QWidget* parent = nullptr);

    void present(const AppFacades& facades);

    // Shows `page` above the current one and presents it.
    void push(MediaStackPage* page);
    // Removes the top page (never the media screen).
    void pop();
    MediaStackPage* topPage() const;
    int depth() const;
    MediaScreen& mediaScreen() const { return *m_root; }

    // The media page that holds `widget`, or nullptr.
    static DesktopMediaPage* of(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The application's facades, which outlive the views.
    const AppFacades* m_facades = nullptr;
    bool m_presentWhenShown = false;
    QStackedWidget* m_stack;
    MediaScreen* m_root;
};

} // namespace vantrel

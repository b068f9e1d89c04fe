#pragma once

#include <functional>

#include "screens/phone/phone_page.h"

namespace vantrel {

// A phone page that shows a screen of the shared pages (the media page, the cloud hub, the history)
// as it is: the screen fills the page, above `bottomRoom` pixels kept free for the floating tab bar of
// a tab root, and is presented through `present` whenever the page is. With `onBack`, the back button
// of the screen's own title bar (named "backButton") closes the page. Its scroll areas scroll by
// dragging, as every list of the phone layout.
class PhoneHostedPage final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneHostedPage)

public:
    using Presenter = std::function<void(AppState& state)>;

    PhoneHostedPage(QWidget* screen, Presenter present, int bottomRoom, std::function<void()> onBack = {},
                    QWidget* parent = nullptr);

    void present(AppState& state) override;
    QWidget& screen() const { return *m_screen; }

private:
    QWidget* m_screen;
    Presenter m_present;
};

} // namespace vantrel

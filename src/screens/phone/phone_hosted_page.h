#pragma once

#include "app/facades/app_facades.h"
#include "screens/phone/phone_page.h"

namespace vantrel {

// A phone page that shows a screen of the shared pages (the media page, the cloud hub, the history)
// as it is: the screen fills the page, above `bottomRoom` pixels kept free for the floating tab bar of
// a tab root. Whoever builds the page presents the screen on `presenting`, sent whenever the page is
// presented; the back button of the screen's own title bar (named "backButton") asks to close the page.
class PhoneHostedPage final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneHostedPage)

public:
    PhoneHostedPage(QWidget* screen, int bottomRoom, QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;
    QWidget& screen() const { return *m_screen; }

Q_SIGNALS:
    void presenting(const AppFacades& facades);

private:
    QWidget* m_screen;
};

} // namespace vantrel

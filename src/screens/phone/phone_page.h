#pragma once

#include <QWidget>

namespace vantrel {

struct AppFacades;

// A screen of the phone layout: a tab root or a page pushed over the tabs. The shell presents it from
// the facades at most once per frame, so every screen reads what it shows from them each time. A pushed
// page asks to be closed with `closeRequested`; the page stack that holds it pops it.
class PhonePage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhonePage)

public:
    explicit PhonePage(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual void present(const AppFacades& facades) = 0;

Q_SIGNALS:
    void closeRequested();
};

} // namespace vantrel

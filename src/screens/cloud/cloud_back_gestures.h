#pragma once

#include <QObject>

class QWidget;

namespace vantrel {

// The ways a user says "back" over a page other than its back arrow: Escape, the back key a phone
// sends for its system back, and the mouse's back button. A key counts once it reaches the page
// unhandled, so a child that uses it keeps it; the mouse's back button counts anywhere over the page,
// since the page's lists take a press of any button for themselves. The helper is a child of the page.
class CloudBackGestures final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudBackGestures)

public:
    explicit CloudBackGestures(QWidget& page);
    ~CloudBackGestures() override;

Q_SIGNALS:
    void backRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOverPage(QObject* watched) const;

    QWidget& m_page;
};

} // namespace vantrel

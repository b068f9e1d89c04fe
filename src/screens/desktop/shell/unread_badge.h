#pragma once

#include <QString>
#include <QWidget>

namespace vantrel {

// The red count of unread messages: the count below 100, else "99+"; hidden for 0. A one-character
// text makes a circle; longer texts keep the height and grow in width. `small` is the form drawn over
// an icon's corner.
class UnreadBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnreadBadge)

public:
    explicit UnreadBadge(QWidget* parent = nullptr);

    void setCount(int count);
    void setSmall(bool small);

    int count() const { return m_count; }
    bool isSmall() const { return m_small; }
    // What the badge shows ("" for a count below 1).
    QString text() const;

    // The text of a count: the count below 100, else "99+".
    static QString textForCount(int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    int m_count = 0;
    bool m_small = false;
};

} // namespace vantrel

#pragma once

#include <chrono>

#include <QObject>
#include <QTimer>

namespace vantrel {

// One rule for every list and bubble that answers a held press: a press held for half a second is a
// long press, reported once while the button is still down, and the release that ends it is then no
// tap. The view tells it when a press begins and ends (or turns into something else, such as a drag).
class LongPressDetector final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LongPressDetector)

public:
    static constexpr std::chrono::milliseconds kHold{500};

    explicit LongPressDetector(QObject* parent = nullptr);

    // A press began; `armed` false (another button, a part that has no long press): it cannot become one.
    void press(bool armed = true);
    // The press turned into something else: no long press comes of it.
    void cancel();
    // The press ended: whether it was a long press (then the release is no tap).
    bool release();
    // Whether the current press has been held long enough.
    bool fired() const { return m_fired; }

Q_SIGNALS:
    void longPressed();

private:
    QTimer m_hold;
    bool m_fired = false;
};

} // namespace vantrel

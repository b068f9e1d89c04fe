#pragma once


#include <QWidget>

#include "models/appearance.h"

class QPushButton;

namespace vantrel {

class PhoneIconButton;

// The capsule at the top left of the discovery screen: an accent dot and whether a scan runs.
class PhoneScanPill final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneScanPill)

public:
    explicit PhoneScanPill(QWidget* parent = nullptr);

    void present(const QString& text, Brightness brightness);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Brightness m_brightness = Brightness::light;
};

// The browser-transfer entry at the top right of the discovery screen: the globe alone while no
// session runs; while one runs, a capsule with the red "stop" text before the globe. The stop text asks
// to stop the session, the globe to open the browser transfer.
class PhoneWebTransferEntry final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneWebTransferEntry)

public:
    explicit PhoneWebTransferEntry(QWidget* parent = nullptr);

    void present(bool active, const QString& activeLabel, const QString& tooltip, Brightness brightness);
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void stopRequested();
    void openRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
    Brightness m_brightness = Brightness::light;
    QPushButton* m_stop;
    PhoneIconButton* m_globe;
};

} // namespace vantrel

#pragma once

#include <QObject>

namespace vantrel {

// The colour scheme the desktop prefers, as far as it can be read, followed while the application runs.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopColorScheme() override = default;

    virtual bool prefersDark() const = 0;

Q_SIGNALS:
    // After prefersDark() changed.
    void changed();
};

} // namespace vantrel

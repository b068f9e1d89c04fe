#pragma once

#include <QObject>
#include <QString>

namespace vantrel {

// An object whose signal carries its new name, for tests that await a Qt signal. Qt's own name-change
// signal is a private one, whose tag argument Qt hands to a coroutine's slot as a null reference
// (undefined behaviour the sanitizer build stops at); this plain signal carries the same step.
class NamedObject : public QObject {
    Q_OBJECT
public:
    void rename(const char* name) { Q_EMIT renamed(QString::fromUtf8(name)); }
Q_SIGNALS:
    void renamed(const QString& name);
};

} // namespace vantrel

#pragma once

#include <optional>

#include <QByteArray>
#include <QtGlobal>

namespace vantrel {

// Sets one variable of the process environment while it lives, then puts back what was there (or
// unsets it again).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name) {
        if (qEnvironmentVariableIsSet(name)) {
            m_saved = qgetenv(name);
        }
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (m_saved) {
            qputenv(m_name, *m_saved);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

} // namespace vantrel

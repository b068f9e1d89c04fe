#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

namespace vantrel::test {

// Every line the application logs while it lives, all of the application's categories switched on.
// One at a time: it takes over Qt's message handler.
class CapturedLog {
public:
    CapturedLog() {
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*=true"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            s_lines->append(message.toUtf8() + '\n');
        });
    }
    ~CapturedLog() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    const QByteArray& text() const { return m_lines; }

private:
    static inline QByteArray* s_lines = nullptr;
    QByteArray m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace vantrel::test

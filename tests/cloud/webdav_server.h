/*
 * Starts a private nginx for a test and stops it again. The constructor lays out a temporary
 * folder, writes the password file and configuration into it, picks a free port and returns once
 * the port accepts a connection. Callers must check isRunning() before they use baseUrl(); root()
 * gives the same files on disk, without HTTP.
 */
#pragma once

#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

#include "support/temp_folder.h"

namespace vantrel {

// A real WebDAV server for one test: nginx with its DAV modules on 127.0.0.1, serving `root()` under
// "/dav/" with Basic authentication for one user. isRunning() is false where nginx is not installed.
class WebDavServer {
public:
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "s3cret pass";

    WebDavServer() {
        // nginx appends the whole URL path to its root, so "/dav/a.txt" is read from
        // "root/dav/a.txt"; the folder "dav" has to exist under the root.
        QDir(dir()).mkpath(QStringLiteral("root/dav"));
        QDir(dir()).mkpath(QStringLiteral("temp"));
        if (!QFile::exists(QStringLiteral("/usr/sbin/nginx"))) {
            return;
        }
        // The {PLAIN} mark lets nginx compare the password as written, without a hash.
        writeFile("htpasswd", std::string(kUser) + ":{PLAIN}" + kPassword + "\n");
        // Port 0 asks the system for a free port. The probe has to let go of it before nginx can
        // bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const std::string base = m_folder.path();
        // Workers of a server started by root would run as an unprivileged user that cannot read the
        // test's private folder; they stay with the test's own user.
        std::string modules = ::geteuid() == 0 ? "user root;\n" : "";
        // load_module must come before the events and http blocks, so these lines go at the front
        // of the configuration. The line is written only if the module file exists, because nginx
        // refuses to start on a missing one.
        if (QFile::exists(QStringLiteral("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so"))) {
            modules += "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n";
        }
        // "daemon off" keeps nginx as the direct child that QProcess watches and ends. The temp
        // paths stay in the private folder, and a body size of 0 lifts nginx's upload limit.
        writeFile("nginx.conf",
                  modules + "daemon off;\nworker_processes 1;\nerror_log " + base + "/error.log;\npid " + base +
                      "/nginx.pid;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " + base +
                      "/temp;\n  proxy_temp_path " + base + "/temp;\n  fastcgi_temp_path " + base +
                      "/temp;\n  uwsgi_temp_path " + base + "/temp;\n  scgi_temp_path " + base +
                      "/temp;\n  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + ";\n    root " + base +
                      "/root;\n    location /dav/ {\n      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                      "      dav_ext_methods PROPFIND OPTIONS;\n      create_full_put_path on;\n"
                      "      client_max_body_size 0;\n      auth_basic \"dav\";\n      auth_basic_user_file " +
                      base + "/htpasswd;\n    }\n  }\n}\n");
        m_nginx.start(QStringLiteral("/usr/sbin/nginx"),
                      {QStringLiteral("-p"), dir(), QStringLiteral("-c"), dir() + QStringLiteral("/nginx.conf")});
        // Tries up to 100 times, each with at most 100 ms to connect and a 20 ms pause, so about
        // 12 s in all. If no try connects, m_running stays false.
        for (int attempt = 0; attempt < 100 && m_nginx.state() != QProcess::NotRunning; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100)) {
                m_running = true;
                return;
            }
            QThread::msleep(20);
        }
    }
    // nginx is ended here, before the members go, so it no longer uses the folder when that is
    // destroyed.
    ~WebDavServer() {
        if (m_nginx.state() != QProcess::NotRunning) {
            m_nginx.terminate();
            m_nginx.waitForFinished(5000);
        }
    }

    bool isRunning() const { return m_running; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/dav"; }
    // The folder served as "/dav".
    std::string root() const { return m_folder.path() + "/root/dav"; }
    std::string errorLog() const {
        QFile log(dir() + QStringLiteral("/error.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

private:
    QString dir() const { return QString::fromStdString(m_folder.path()); }
    void writeFile(const char* name, const std::string& text) {
        QFile file(dir() + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
    }

    // Declared before the process, so it is destroyed after it.
    TempFolder m_folder;
    QProcess m_nginx;
    // Set before nginx is started, so a port other than 0 does not mean that the server is up.
    quint16 m_port = 0;
    bool m_running = false;
};

} // namespace vantrel

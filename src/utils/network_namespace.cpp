#include "utils/network_namespace.h"

#include <sys/stat.h>

#include <QDir>
#include <QString>
#include <QStringList>

namespace vantrel {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

} // namespace

bool runsInOwnNetworkNamespace() {
    struct stat own {};
    if (::stat("/proc/self/ns/net", &own) != 0) {
        return false;
    }
    struct stat initial {};
    if (::stat("/proc/1/ns/net", &initial) == 0) {
        return !sameFile(own, initial);
    }
    for (const char* folder : {"/run/netns", "/var/run/netns"}) {
        const QStringList names = QDir(QString::fromLatin1(folder)).entryList(QDir::Files | QDir::System);
        for (const QString& name : names) {
            struct stat named {};
            const QByteArray path = (QString::fromLatin1(folder) + u'/' + name).toLocal8Bit();
            if (::stat(path.constData(), &named) == 0 && sameFile(own, named)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace vantrel

#include "utils/network_namespace.h"

#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

namespace vantrel {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

} // namespace

bool runsInOwnNetworkNamespace() {
    // A namespace with nothing but loopback interfaces reaches no network whatever its origin
    // (`unshare -n` makes such an unnamed one, whose link to process 1 may not be readable).
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (!interfaces.isEmpty() && std::ranges::all_of(interfaces, [](const QNetworkInterface& interface) {
            return interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        })) {
        return true;
    }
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

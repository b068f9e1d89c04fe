/*
 * The constructor makes the six subfolders once, and the getters only join a name to the root path
 * without touching the disk, so the paths they return lead to real folders just while this object
 * lives.
 */
#pragma once

#include <string>

#include <QDir>

#include "support/temp_folder.h"
#include "utils/platform_folders.h"

namespace vantrel {

// Every platform folder as an existing subfolder of one fresh temporary folder.
class FakePlatformFolders final : public PlatformFolders {
public:
    FakePlatformFolders() {
        QDir root(QString::fromStdString(m_root.path()));
        // Each name must equal the literal in its getter below; a getter for "Music", say, without
        // an entry here would return the path of a folder nobody made.
        for (const char* name : {"AppSupport", "Documents", "Downloads", "Pictures", "Videos", "Temporary"}) {
            root.mkdir(QString::fromLatin1(name));
        }
    }

    std::string root() const { return m_root.path(); }

    std::string appSupport() const override { return m_root.filePath("AppSupport"); }
    std::string documents() const override { return m_root.filePath("Documents"); }
    std::string downloads() const override { return m_root.filePath("Downloads"); }
    std::string pictures() const override { return m_root.filePath("Pictures"); }
    std::string videos() const override { return m_root.filePath("Videos"); }
    std::string temporary() const override { return m_root.filePath("Temporary"); }

private:
    TempFolder m_root;
};

} // namespace vantrel

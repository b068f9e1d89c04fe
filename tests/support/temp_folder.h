#pragma once

#include <string>
#include <string_view>

#include <QTemporaryDir>

namespace vantrel {

// A fresh empty folder for one test, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    std::string path() const { return m_folder.path().toStdString(); }
    std::string filePath(std::string_view name) const { return path() + "/" + std::string(name); }

private:
    QTemporaryDir m_folder;
};

} // namespace vantrel

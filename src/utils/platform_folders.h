#pragma once

#include <string>

namespace vantrel {

// The folders of the platform the application works in, as UTF-8 paths.
class PlatformFolders {
public:
    virtual ~PlatformFolders() = default;

    // Private application data (settings, stores, caches); exists when the object is made.
    virtual std::string appSupport() const = 0;
    virtual std::string documents() const = 0;
    virtual std::string downloads() const = 0;
    virtual std::string pictures() const = 0;
    virtual std::string videos() const = 0;
    // A private folder of this process (mode 0700); exists while the object lives.
    virtual std::string temporary() const = 0;
};

// The XDG folders through QStandardPaths. The application-support folder is AppDataLocation, so the
// host sets the application name ("Vantrel") before making this.
class XdgPlatformFolders final : public PlatformFolders {
public:
    // Throws std::system_error when the private temporary folder cannot be created.
    XdgPlatformFolders();
    // Removes the temporary folder with everything in it.
    ~XdgPlatformFolders() override;
    XdgPlatformFolders(const XdgPlatformFolders&) = delete;
    XdgPlatformFolders& operator=(const XdgPlatformFolders&) = delete;

    std::string appSupport() const override { return m_appSupport; }
    std::string documents() const override { return m_documents; }
    std::string downloads() const override { return m_downloads; }
    std::string pictures() const override { return m_pictures; }
    std::string videos() const override { return m_videos; }
    std::string temporary() const override { return m_temporary; }

private:
    std::string m_appSupport;
    std::string m_documents;
    std::string m_downloads;
    std::string m_pictures;
    std::string m_videos;
    std::string m_temporary;
};

// Creates `path` and its missing parents with mode 0700 (existing folders keep their mode). True when
// `path` is a folder afterwards.
bool createPrivateFolder(const std::string& path);

} // namespace vantrel

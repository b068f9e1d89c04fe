#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vantrel {

// The free bytes of the disk holding a folder; nothing when they cannot be told.
using FreeSpaceProbe = std::function<std::optional<std::int64_t>(const std::string& folder)>;

// Keeps the uploads of a session, all of them together, from writing into the free-space reserve of
// their disk. The free space already counts what each upload wrote; what an upload declared but has
// not written yet is held for it against every other upload, so two that each fit alone cannot both
// be admitted when together they do not.
class WebUploadSpace {
public:
    // Its share of the space for one upload in flight, given back when it goes.
    class Claim {
    public:
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // Whether `bytes` more may be written and still leave the reserve free; counted as written when so.
        bool admit(std::size_t bytes);

    private:
        friend class WebUploadSpace;
        Claim(WebUploadSpace& space, std::string folder, std::optional<std::int64_t> declared)
            : m_space(space), m_folder(std::move(folder)), m_declared(declared) {}
        // Declared bytes not written yet.
        std::int64_t outstanding() const;

        WebUploadSpace& m_space;
        std::string m_folder;
        std::optional<std::int64_t> m_declared;
        std::int64_t m_written = 0;
    };

    // An empty probe reads the disk's own figure.
    WebUploadSpace(FreeSpaceProbe probe, std::int64_t reserve);
    WebUploadSpace(const WebUploadSpace&) = delete;
    WebUploadSpace& operator=(const WebUploadSpace&) = delete;

    // A claim for an upload into `folder`; nothing when its declared length does not fit.
    std::unique_ptr<Claim> claim(const std::string& folder, std::optional<std::int64_t> declared);

private:
    // What `asking` may still write into `folder`: the free space less the reserve and less what the
    // other uploads still owe; nothing when the free space cannot be told.
    std::optional<std::int64_t> room(const std::string& folder, const Claim* asking) const;

    FreeSpaceProbe m_probe;
    std::int64_t m_reserve;
    std::set<const Claim*> m_claims;
};

} // namespace vantrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "storage/disk_reserve.h"

namespace vantrel {

// Keeps the uploads of a session out of the free-space reserve of their disk, counted together with
// every other writer of the reserve (DiskReserve). The free space already counts what each upload
// wrote; what an upload declared but has not written yet is held for it against every other writer,
// so two that each fit alone cannot both be admitted when together they do not.
class WebUploadSpace {
public:
    // Its share of the space for one upload in flight, given back when it goes.
    class Claim {
    public:
        // Whether `bytes` more may be written and still leave the reserve free; counted as written when so.
        bool admit(std::size_t bytes);

    private:
        friend class WebUploadSpace;
        Claim(std::unique_ptr<DiskReserve::Hold> hold, std::optional<std::int64_t> declared)
            : m_hold(std::move(hold)), m_declared(declared) {}

        std::unique_ptr<DiskReserve::Hold> m_hold;
        std::optional<std::int64_t> m_declared;
        std::int64_t m_written = 0;
    };

    explicit WebUploadSpace(DiskReserve& disk) : m_disk(disk) {}
    WebUploadSpace(const WebUploadSpace&) = delete;
    WebUploadSpace& operator=(const WebUploadSpace&) = delete;

    // A claim for an upload into `folder`; nothing when its declared length does not fit or the free
    // space cannot be told.
    std::unique_ptr<Claim> claim(const std::string& folder, std::optional<std::int64_t> declared);

private:
    DiskReserve& m_disk;
};

} // namespace vantrel

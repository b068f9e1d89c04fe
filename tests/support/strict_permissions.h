#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel {

// Makes permission bits bind this thread even when it runs as root, by dropping the effective
// file-access overrides while it lives.
class StrictPermissions {
public:
    StrictPermissions() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~StrictPermissions() {
        if (m_active) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    StrictPermissions(const StrictPermissions&) = delete;
    StrictPermissions& operator=(const StrictPermissions&) = delete;

    bool bindsThisProcess() const { return m_active || ::geteuid() != 0; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

} // namespace vantrel

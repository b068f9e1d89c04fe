#pragma once

#include <optional>

#include <QPointer>

#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"

namespace vantrel {

// The facades a view was last presented with, held the way a view holds them between presentations
// and across a wait: it reads as empty before the first presentation and once the application that
// built them is gone (its facades live and go together).
class DesktopFacades {
public:
    // Takes a copy first: `facades` may be the ones held here.
    void reset(const AppFacades& facades) {
        const AppFacades next = facades;
        m_facades.emplace(next);
        m_alive = &next.conversations;
    }

    explicit operator bool() const { return !m_alive.isNull(); }
    const AppFacades& operator*() const { return *m_facades; }
    const AppFacades* operator->() const { return &*m_facades; }

private:
    std::optional<AppFacades> m_facades;
    QPointer<ConversationsFacade> m_alive;
};

} // namespace vantrel

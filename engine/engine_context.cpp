#include "engine/engine_context.h"

#include <algorithm>

namespace vantrel::engine {

EngineContext::~EngineContext() {
    while (destroyNewest(Kind::root)) {
    }
    while (destroyNewest(Kind::instance)) {
    }
}

bool EngineContext::destroyNewest(Kind kind) {
    const auto newest = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                     [kind](const Entry& entry) { return entry.kind == kind; });
    if (newest == m_entries.rend()) {
        return false;
    }
    // One at a time, and out of the tables before it dies, so a destructor that looks up another
    // instance finds only the ones still alive.
    Entry last = std::move(*newest);
    m_entries.erase(std::next(newest).base());
    m_index.erase(last.type);
    return true;
}

void EngineContext::adopt(std::type_index type, Object object, Kind kind) {
    destroy(type);
    m_index.insert_or_assign(type, object.get());
    m_entries.push_back(Entry{type, std::move(object), kind});
}

void EngineContext::destroy(std::type_index type) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& entry) { return entry.type == type; });
    if (it == m_entries.end()) {
        return;
    }
    Entry old = std::move(*it);
    m_entries.erase(it);
    m_index.erase(type);
}

} // namespace vantrel::engine

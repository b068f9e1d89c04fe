#include "engine/engine_context.h"

#include <algorithm>

namespace vantrel::engine {

EngineContext::~EngineContext() {
    // One at a time, and out of the tables before it dies, so a destructor that looks up another
    // instance finds only the ones still alive.
    while (!m_entries.empty()) {
        Entry last = std::move(m_entries.back());
        m_entries.pop_back();
        m_index.erase(last.type);
    }
}

void EngineContext::adopt(std::type_index type, Object object) {
    destroy(type);
    m_index.insert_or_assign(type, object.get());
    m_entries.push_back(Entry{type, std::move(object)});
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

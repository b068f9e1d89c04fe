/*
 * Keeps entry points by name; a pointer from find() aims into the map, so it must not outlive the
 * registry.
 */
#include "engine/entry_point_registry.h"

namespace vantrel::engine {

void EntryPointRegistry::add(std::string name, EntryPoint entryPoint) {
    m_entryPoints.insert_or_assign(std::move(name), std::move(entryPoint));
}

const EntryPoint* EntryPointRegistry::find(std::string_view name) const {
    const auto it = m_entryPoints.find(name);
    return it == m_entryPoints.end() ? nullptr : &it->second;
}

} // namespace vantrel::engine

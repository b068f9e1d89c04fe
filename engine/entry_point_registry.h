#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::engine {

class Engine;

using EntryPoint = std::function<void(Engine& engine, const std::vector<std::string>& arguments)>;

// The named functions an engine can start with ("main", "mediaPlayerWindowMain"). The application
// fills one registry; the host hands it to every engine it creates.
class EntryPointRegistry {
public:
    // Replaces an entry point of the same name.
    void add(std::string name, EntryPoint entryPoint);
    // nullptr for an unknown name.
    const EntryPoint* find(std::string_view name) const;

private:
    std::map<std::string, EntryPoint, std::less<>> m_entryPoints;
};

} // namespace vantrel::engine

#pragma once

namespace vantrel::engine {
class EntryPointRegistry;
}

namespace vantrel {

// Adds the application's entry points to the registry the host hands to every engine it starts.
void registerAppEntryPoints(engine::EntryPointRegistry& registry);

} // namespace vantrel

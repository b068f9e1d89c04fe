#pragma once

namespace vantrel {

// True only with positive evidence that this process does not share the machine's network: it sees
// loopback interfaces only, or its namespace differs from the one of process 1, or (where process 1
// cannot be inspected) it is one that `ip netns add` created and named. Anything else, an unreadable
// /proc included, means no.
// Programs that start discovery for tests and measurements refuse to run without it.
bool runsInOwnNetworkNamespace();

} // namespace vantrel

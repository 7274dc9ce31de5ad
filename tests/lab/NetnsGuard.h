#pragma once
// The guard that keeps test traffic out of this machine's own network: nothing may be sent from
// the machine's own network namespace.
#include <sys/types.h>

namespace lab {

// The inode of the machine's own network namespace: PID 1's when this process may read it,
// otherwise that of the outermost ancestor process it can read. Worked out once; call it before
// entering a user namespace (which hides the ancestors).
ino_t MachineNamespace();

// From now on refuses the calling thread's current namespace as well: the private, empty home
// that a process without root makes for itself is no lab host either.
void RefuseCurrentNamespaceToo();

// Raises LabError when the calling thread's network namespace is the machine's own (or cannot be
// read), or one refused as above. Call it before anything is sent.
void RequireLabNamespace();

// Raises LabError when the namespace that `nsFd` refers to is the machine's own.
void RequireLabNamespace(int nsFd);

} // namespace lab

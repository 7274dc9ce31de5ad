#pragma once
// Files that must not outlive the process: the metrics file and the temporary on its way to
// becoming it. A watch that stops cleanly removes its file itself; one that an interrupt ends at
// once (a second signal, a console closing before the report is out) calls EndRemovingFiles,
// which removes them first, so that no exporter serves a dead watch's last check as current.
// Only a crash or a kill leaves the file, for the stale rule to tell. The sockets the watch
// makes (UDP, no path) go with the process.
// TextFile registers its paths here; the lock also covers its rename, so that once the end has
// begun no temporary can be renamed into place after the removal.
#include <mutex>
#include <string>

namespace cli {

class ExitRemoval {
public:
    // Held while a path is made, renamed or removed: the end waits for it, then holds it for good.
    static std::unique_lock<std::mutex> Hold();
    // Under Hold(): `path` exists, or may, and goes at the end; it no longer needs to.
    static void Add(const std::string& path);
    static void Drop(const std::string& path);
};

// Removes every path added and not dropped, then ends the process with `code` at once (no
// destructors run, no buffers are flushed: another thread may be in the middle of anything).
[[noreturn]] void EndRemovingFiles(int code);

// The platform's removal of one path, quietly: on the way out there is no one left to tell.
void RemovePathNow(const std::string& path);

} // namespace cli

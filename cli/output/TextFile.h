#pragma once
// A file that readers only ever see whole: each new content goes to a new temporary file of a
// unique name in the same folder, made for this one write (never opened by a name that was
// there before, so no planted link or stale file can redirect or block it), and is then renamed
// over the old one. The temporary's name, PATH.tmp.<random>, does not end in .prom, so
// node_exporter's and windows_exporter's textfile collectors skip it.
#include <optional>
#include <string>

namespace cli {

class TextFile {
public:
    explicit TextFile(std::string path) : m_path(std::move(path)) {}

    // Replaces the file with `content`; the system's reason, naming the file, when it could not.
    // Nothing of the attempt is left behind when it fails. On POSIX the file is made 0644 whatever
    // the umask: it exists to be read by another user (node_exporter's). The reason never names
    // the temporary file, so the same failure reads the same every time.
    std::optional<std::string> Replace(const std::string& content);
    // Removes the file (a stopped watch must leave no stale metrics); the reason when it could not.
    std::optional<std::string> Remove();

private:
    std::string m_path;
};

} // namespace cli

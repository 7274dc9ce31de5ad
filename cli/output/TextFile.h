#pragma once
// A file that readers only ever see whole: each new content goes to a temporary file in the same
// folder (whose name does not end in .prom, so node_exporter skips it) and is renamed over the
// old one.
#include <optional>
#include <string>

namespace cli {

class TextFile {
public:
    explicit TextFile(std::string path) : m_path(std::move(path)), m_temporary(m_path + ".tmp") {}

    // The system's reason, naming the file, when it could not be replaced.
    std::optional<std::string> Replace(const std::string& content);
    // Removes the file (a stopped watch must leave no stale metrics); the reason when it could not.
    std::optional<std::string> Remove();

private:
    std::string m_path;
    std::string m_temporary;
};

} // namespace cli

#pragma once
// Where the program's output goes: standard output, written with every result checked. A report
// that could not be written must not end in exit code 0.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace cli {

class IOutputChannel {
public:
    virtual ~IOutputChannel() = default;
    // Writes all `size` bytes (blocking as long as the reader lets it); the system's reason when
    // it cannot ("No space left on device", "Broken pipe").
    virtual std::optional<std::string> Write(const char* data, size_t size) = 0;
    // Closes it, as the last step before exit; the system's reason when that fails (a disk that
    // reports a full or failed write only at close).
    virtual std::optional<std::string> Close() = 0;
};

// The process's standard output. POSIX: SIGPIPE is ignored from here on, so that a reader that
// went away is a write error (EPIPE) and not the end of the process; descriptors 0 to 2 that
// were closed are held open on /dev/null so that no socket takes their number, while a closed
// standard output still fails every write. Call it once, before any thread starts.
// A standard output that the caller made non-blocking is waited on until it takes bytes again,
// as a blocking one would wait in the write (POSIX: poll; a Windows pipe in PIPE_NOWAIT mode has
// nothing to wait on, so the write is tried again after a short sleep).
std::shared_ptr<IOutputChannel> OpenStandardOutput();

// The process's standard error, written the same way; closing it leaves it open, for whatever
// the program still has to say on its way out.
std::shared_ptr<IOutputChannel> OpenStandardError();

} // namespace cli

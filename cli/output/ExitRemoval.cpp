#include "output/ExitRemoval.h"

#include <cstdlib>
#include <set>

namespace cli {
namespace {

struct Paths {
    std::mutex mutex;
    std::set<std::string> paths;
};

Paths& ThePaths()
{
    static Paths* paths = new Paths; // never destroyed: the end may come from any thread, at any time
    return *paths;
}

} // namespace

std::unique_lock<std::mutex> ExitRemoval::Hold()
{
    return std::unique_lock<std::mutex>(ThePaths().mutex);
}

void ExitRemoval::Add(const std::string& path)
{
    ThePaths().paths.insert(path);
}

void ExitRemoval::Drop(const std::string& path)
{
    ThePaths().paths.erase(path);
}

void EndRemovingFiles(int code)
{
    const std::unique_lock<std::mutex> hold = ExitRemoval::Hold(); // kept: nothing is renamed after this
    for (const std::string& path : ThePaths().paths)
        RemovePathNow(path);
    std::_Exit(code);
}

} // namespace cli

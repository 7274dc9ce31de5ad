/*
 * Keeps one process-wide map from class name to factory, guarded by a mutex. Registration fills
 * it; creation looks the name up and runs the factory it finds.
 */
#include "ClassRegistry.h"

#include "Exception.h"

#include <map>
#include <mutex>

class EClassNotFound : public Exception {
public:
    using Exception::Exception;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, TComponentFactory, std::less<>> classes;
};

Registry& TheRegistry()
{
    // Built on first use, so registrations made by static initialisers of other source files work
    // in whatever order those run.
    static Registry registry;
    return registry;
}

} // namespace

void RegisterComponentClass(std::string className, TComponentFactory factory)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.classes[std::move(className)] = std::move(factory);
}

bool IsClassRegistered(std::string_view className)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.classes.find(className) != r.classes.end();
}

TComponent* CreateComponent(std::string_view className, TComponent* owner)
{
    TComponentFactory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.classes.find(className);
        if (it == r.classes.end())
            throw EClassNotFound("Class " + std::string(className) + " not found");
        // Copied so that the factory runs after the lock is released; a constructor that itself
        // uses the registry would otherwise lock the same mutex twice.
        factory = it->second;
    }
    return factory(owner);
}

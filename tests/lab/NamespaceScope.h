#pragma once
// Moves the calling thread into a network namespace for the scope's lifetime. Sockets made
// inside stay in that namespace after the scope ends; threads started inside start there too.

namespace lab {

class NamespaceScope {
public:
    // Enters the namespace `nsFd` refers to, then checks the guard; raises LabError (and stays
    // where it was) when either fails.
    explicit NamespaceScope(int nsFd);
    ~NamespaceScope(); // back to the namespace the thread came from
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;

private:
    int m_back;
};

} // namespace lab

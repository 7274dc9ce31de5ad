#pragma once
// The lab of the tests of -I and -A: host a has eth0 to host b (198.51.100.0/24) and eth1 to
// host c (203.0.113.0/24).
#include "LabFixture.h"

#include <string>

namespace clilab {

class CliTwoLinks : public lab::LabFixture {
public:
    static constexpr const char* kAOnSecondLink = "203.0.113.1";
    static constexpr const char* kC = "203.0.113.2";

protected:
    void SetUp() override
    {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        TheLab().AddHost("c");
        TheLab().Link("a", "eth1", std::string(kAOnSecondLink) + "/24", "c", "eth0", std::string(kC) + "/24");
    }

    // Pulls the cable of a's link `interface`: its far end goes down, a sees no carrier.
    void CableOut(const std::string& interface)
    {
        if (interface == "eth0")
            TheLab().Unplug("a");
        else
            TheLab().Ip("c", {"link", "set", "eth0", "down"});
    }
};

} // namespace clilab

#include "CliReport.h"

#include "LinkCheck.h"

namespace cli {

int ExitCode(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Plug: return kExitPlug;
    case CheckStatus::NoEcho: return kExitNoEcho;
    case CheckStatus::NotSent: return kExitNotSent;
    case CheckStatus::CouldNotStart: break;
    }
    return kExitCouldNotStart;
}

const char* VerdictText(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Plug: return kPlugText;
    case CheckStatus::NoEcho: return "No echo";
    case CheckStatus::NotSent: return kNoLinkText;
    case CheckStatus::CouldNotStart: break;
    }
    return "Could not start";
}

const char* StatusWord(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Plug: return "plug";
    case CheckStatus::NoEcho: return "no_echo";
    case CheckStatus::NotSent: return "not_sent";
    case CheckStatus::CouldNotStart: break;
    }
    return "could_not_start";
}

const char* LinkStateWord(LinkState state)
{
    switch (state) {
    case LinkState::Read: return "read";
    case LinkState::Unread: return "unread";
    case LinkState::NotNeeded: break;
    }
    return "not_needed";
}

void HeardList::Add(HeardDatagram datagram)
{
    ++m_total;
    if (m_kept.size() < kHeardKept)
        m_kept.push_back(std::move(datagram));
}

} // namespace cli

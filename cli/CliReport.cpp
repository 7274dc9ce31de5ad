/*
 * Turns check statuses into exit codes, human text and stable words, and folds a check's links
 * into one result. Each switch leaves its last case to the return after it, so a value outside the
 * enum gets that answer too. SummariseLinks takes its status from WorseStatus and needs the links
 * filled in first.
 */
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

CheckStatus WorseStatus(CheckStatus a, CheckStatus b)
{
    auto rank = [](CheckStatus s) { return s == CheckStatus::Plug ? 0 : s == CheckStatus::NoEcho ? 1 : 2; };
    return rank(b) > rank(a) ? b : a;
}

int WorseState(int a, int b)
{
    // From worst to best the order is 2, 1, 3, 0: WorseState(3, 1) compares ranks 1 and 2 and
    // gives 1. Other values rank as 0 does.
    auto rank = [](int state) { return state == 2 ? 3 : state == 1 ? 2 : state == 3 ? 1 : 0; };
    return rank(b) > rank(a) ? b : a;
}

void SummariseLinks(CheckReport& r)
{
    if (r.links.empty())
        return;
    // Status and link state start at their best, since the loop only worsens them.
    r.status = CheckStatus::Plug;
    r.echoSeconds.reset();
    r.error.clear();
    r.linkState = LinkState::Read;
    for (const LinkReport& link : r.links) {
        r.status = WorseStatus(r.status, link.status);
        if (link.echoSeconds && (!r.echoSeconds || *link.echoSeconds > *r.echoSeconds))
            r.echoSeconds = link.echoSeconds;
        if (!link.error.empty())
            r.error += (r.error.empty() ? "" : "; ") + link.name + ": " + link.error;
        if (link.linkState == LinkState::Unread)
            r.linkState = LinkState::Unread;
    }
}

void HeardList::Add(HeardDatagram datagram)
{
    // Counted before the cap applies: after 70 datagrams Total() is 70 and Kept() holds the first
    // 64.
    ++m_total;
    if (m_kept.size() < kHeardKept)
        m_kept.push_back(std::move(datagram));
}

} // namespace cli

/*
 * Gets a check's result from a running watch over a local channel instead of probing, and fits it
 * to what the user asked for. AskWatch tries the candidate channels in turn and yields a decoded
 * answer or a reason in `why`. FromWatchReport then turns an answer into a report: it refuses one
 * that is too old, and narrows the links to the interfaces named in the options. A refusal there
 * is itself a report, carrying an error and the watch's age and interval, so the caller handles
 * one type.
 */
#include "channel/AskWatch.h"

#include "channel/LocalChannel.h"
#include "channel/ReportCodec.h"
#include "LinkChoice.h"
#include "NamePattern.h"
#include "format/FromWatchText.h"

#include <algorithm>

namespace cli {
namespace {

// Starts from an empty report, so none of the watch's link results are passed on beside the error.
CheckReport Unknown(const WatchAnswer& answer, std::string why)
{
    CheckReport report;
    report.error = std::move(why);
    report.fromWatch = FromWatch{answer.ageSeconds, answer.intervalSeconds};
    return report;
}

} // namespace

std::optional<WatchAnswer> AskWatch(const std::string& request, std::string& why)
{
    // The watch's own time for a client, and a little more: a check asked for ends within it.
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kChannelClientTime) +
                         std::chrono::milliseconds(500);
    // The loop uses an empty `why` to tell that no reason is recorded yet, so text left by the
    // caller must go first.
    why.clear();
    for (const std::string& where : ChannelCandidates()) {
        const ChannelAnswer asked = AskLocalChannel(where, request, timeout);
        if (asked.failure != ChannelFailure::None) {
            // The first reason that is not "no watch" says most (the permission to join a group).
            if (why.empty() || asked.failure != ChannelFailure::NoWatch)
                why = asked.why;
            // Only the absence of a watch moves on to the next candidate; any other failure ends
            // the search with its own reason.
            if (asked.failure == ChannelFailure::NoWatch)
                continue;
            return std::nullopt;
        }
        std::optional<WatchAnswer> answer = DecodeWatchAnswer(asked.answer, why);
        if (answer && answer->kind == WatchAnswer::Kind::Refused) {
            why = "the watch did not answer: " + answer->refused;
            return std::nullopt;
        }
        return answer;
    }
    if (why.empty())
        why = "no channel to ask a watch on";
    // Reached only when no candidate had a watch, so the explanation is not added to a refusal or
    // another failure.
    why += "; so another program holds port 4000 (the plugcheck window, another check, or a watch without its "
           "channel)";
    return std::nullopt;
}

CheckReport FromWatchReport(const Options& options, const WatchAnswer& answer)
{
    CheckReport report = answer.report;
    report.fromWatch = FromWatch{answer.ageSeconds, answer.intervalSeconds};
    // With a 60 second interval, an answer 120 seconds old still passes and one of 121 does not.
    if (answer.ageSeconds > 2 * answer.intervalSeconds)
        return Unknown(answer, "the watch's last check is " + SecondsText(answer.ageSeconds) +
                                   " old, more than two of its intervals (" + SecondsText(answer.intervalSeconds) +
                                   "): its checks have stopped");
    if (options.interfaces.empty())
        return report; // the watch's links, or its route's
    std::string watched = answer.routeLink;
    for (const LinkReport& link : report.links)
        watched += (watched.empty() ? "" : ", ") + link.name;
    // A name asked for is a link's name, a pattern (NamePattern.h) or @route, the route's link.
    const auto names = [&](const std::string& asked, const std::string& link) {
        // The empty test keeps @route from matching an unnamed link when the watch gave no route
        // link.
        return asked == link || (asked == kRouteLinkName && link == answer.routeLink && !link.empty()) ||
               (IsNamePattern(asked) && MatchesNamePattern(asked, link));
    };
    const auto notWatched = [&](const std::string& asked) {
        return Unknown(answer, asked + " is not watched (the watch checks " + (watched.empty() ? "no named link" : watched) +
                                   "): ask for a link it checks, or add it to the watch's -I");
    };
    // Along the route, every link asked for must be the route's.
    if (report.links.empty()) {
        for (const std::string& asked : options.interfaces)
            if (!names(asked, answer.routeLink))
                return notWatched(asked);
        return report;
    }
    std::vector<LinkReport> links;
    for (const std::string& asked : options.interfaces) {
        bool found = false;
        for (const LinkReport& link : report.links)
            if (names(asked, link.name)) {
                found = true;
                // Overlapping requests, such as a name and a pattern that covers it, would
                // otherwise list a link twice. The result follows the order of the request, not
                // the watch's.
                if (std::none_of(links.begin(), links.end(), [&](const LinkReport& l) { return l.name == link.name; }))
                    links.push_back(link);
            }
        // One request without a match fails the whole report, rather than quietly returning fewer
        // links than were asked for.
        if (!found)
            return notWatched(asked);
    }
    report.links = std::move(links);
    // Must follow the replacement of the links, since the report copied from the answer was made
    // for the watch's full set.
    SummariseLinks(report);
    return report;
}

} // namespace cli

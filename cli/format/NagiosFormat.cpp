// --format nagios (and the program called as check_plugcheck): one line in the monitoring-plugin
// form, "PLUGCHECK <STATE> - <what happened> | <performance data>", for Nagios, Icinga, Naemon
// and Sensu. OK is Plug, WARNING no echo, CRITICAL a probe that could not be sent, UNKNOWN a
// check that could not start, or a Plug whose link state could not be read (a pulled cable would
// have answered Plug too). With several links (-I, -A), the worst of their states. Only our own words and numbers go into it, never a peer's bytes.
#include "format/FromWatchText.h"
#include "format/PerfData.h"
#include "format/PrintableText.h"
#include "format/ReportFormat.h"

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

const char* const kStates[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// A system's reason as plain text for the line: '|' would start the performance data.
std::string LineText(const std::string& text)
{
    std::string line = PrintableText(text);
    for (char& c : line)
        if (c == '|')
            c = '/';
    return line;
}

std::string Milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    return text;
}

class NagiosFormat final : public IReportFormat {
public:
    NagiosFormat(std::optional<ThresholdRange> warning, std::optional<ThresholdRange> critical)
        : m_warning(std::move(warning)), m_critical(std::move(critical))
    {
    }

    std::string Check(const CheckReport& r) const override
    {
        if (r.status == CheckStatus::CouldNotStart) {
            std::string why = LineText(r.error);
            if (r.portTaken)
                why += " Port 4000 is held by another program: the plugcheck window, a plugcheck-cli --watch, or "
                       "another check (a host runs either plugin checks or a watch).";
            return Line(3, why, "", r);
        }
        if (!r.links.empty())
            return Links(r);
        std::vector<PerfDatum> data;
        if (r.echoSeconds)
            data.push_back({"echo", *r.echoSeconds, "s", Text(m_warning), Text(m_critical), 0.0, 1.0});
        data.push_back({"heard", static_cast<double>(r.heard.Total()), "", "", "", 0.0, std::nullopt});
        data.push_back({"peers", static_cast<double>(r.peers), "", "", "", 0.0, std::nullopt});
        const std::string unread =
            r.linkState == LinkState::Unread ? "; the link state could not be read, so a pulled cable would go unseen" : "";
        switch (r.status) {
        case CheckStatus::Plug: {
            const int state = CheckExitCode(r);
            return Line(state, PlugText(state, r.echoSeconds.value_or(0)) + unread, PerfData(data), r);
        }
        case CheckStatus::NoEcho:
            return Line(1, "No echo within the second" + unread, PerfData(data), r);
        case CheckStatus::NotSent:
        case CheckStatus::CouldNotStart:
            break;
        }
        return Line(2, std::string(VerdictText(r.status)) + (r.error.empty() ? "" : ": " + LineText(r.error)),
                    PerfData(data), r);
    }

    std::string Heard(const HeardDatagram&) const override { return ""; }
    std::string ListenEnd(const ListenReport&) const override { return ""; }
    std::string WatchChange(const CheckReport& r) const override { return Check(r); }
    // The check's state stays what it was: a link that hears nobody may be the only host there.
    std::string WatchCensus(const CheckReport& r, const CensusChange& c) const override
    {
        return Line(CheckExitCode(r), LineText(CensusText(c)), "");
    }

    // A Plug whose echo took a time outside a threshold range is WARNING or CRITICAL: a slow echo
    // means a loaded host. Otherwise a Plug whose link state could not be read is UNKNOWN, never
    // OK: monitoring acts on the state, not on the text.
    // With several links, the worst of theirs (WorseState).
    int CheckExitCode(const CheckReport& r) const override
    {
        if (r.links.empty())
            return State(r.status, r.echoSeconds, r.linkState);
        int state = 0;
        for (const LinkReport& link : r.links)
            state = WorseState(state, State(link.status, link.echoSeconds, link.linkState));
        return r.status == CheckStatus::NotSent ? 2 : state; // also when no link was there to check
    }

private:
    int State(CheckStatus status, const std::optional<double>& echoSeconds, LinkState linkState) const
    {
        if (status != CheckStatus::Plug)
            return ExitCode(status);
        const double echo = echoSeconds.value_or(0);
        if (m_critical && m_critical->Alerts(echo))
            return 2;
        if (m_warning && m_warning->Alerts(echo))
            return 1;
        return linkState == LinkState::Unread ? 3 : 0;
    }

    // What a Plug says: the echo time, and the range it fell out of.
    std::string PlugText(int state, double echoSeconds) const
    {
        std::string what = "Plug, echo after " + Milliseconds(echoSeconds);
        if (state == 2)
            what += " (critical range " + m_critical->text + " s)";
        else if (state == 1)
            what += " (warning range " + m_warning->text + " s)";
        return what;
    }

    // One line for several links: the worst state, then each link named, the worst first
    // ("eth1: Socket Error or UnPlug: <reason>; eth0: Plug, echo after 0.3 ms"); per link its echo
    // time and peers in the performance data, labelled with its name.
    std::string Links(const CheckReport& r) const
    {
        struct Part {
            int state;
            std::string text;
        };
        std::vector<Part> parts;
        std::vector<PerfDatum> data;
        for (const LinkReport& link : r.links) {
            const int state = State(link.status, link.echoSeconds, link.linkState);
            std::string what = LineText(link.name) + ": ";
            if (link.status == CheckStatus::Plug)
                what += PlugText(state, link.echoSeconds.value_or(0));
            else if (link.status == CheckStatus::NoEcho)
                what += "No echo within the second";
            else
                what += std::string(VerdictText(link.status)) + (link.error.empty() ? "" : ": " + LineText(link.error));
            parts.push_back({state, what});
            if (link.echoSeconds)
                data.push_back({link.name + " echo", *link.echoSeconds, "s", Text(m_warning), Text(m_critical), 0.0, 1.0});
            data.push_back({link.name + " peers", static_cast<double>(link.peers), "", "", "", 0.0, std::nullopt});
        }
        data.push_back({"heard", static_cast<double>(r.heard.Total()), "", "", "", 0.0, std::nullopt});
        std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
            return WorseState(a.state, b.state) == a.state && a.state != b.state;
        });
        std::string what;
        for (const Part& part : parts)
            what += (what.empty() ? "" : "; ") + part.text;
        return Line(CheckExitCode(r), what, PerfData(data), r);
    }

    static std::string Text(const std::optional<ThresholdRange>& range) { return range ? range->text : ""; }

    static std::string Line(int state, const std::string& what, const std::string& perfData)
    {
        return std::string("PLUGCHECK ") + kStates[state] + " - " + what + (perfData.empty() ? "" : " | " + perfData) +
               "\n";
    }
    // The line of a check, with the words that say the watch answered it.
    std::string Line(int state, const std::string& what, const std::string& perfData, const CheckReport& r) const
    {
        return Line(state, what + FromWatchText(r), perfData);
    }

    std::optional<ThresholdRange> m_warning, m_critical;
};

} // namespace

std::unique_ptr<IReportFormat> MakeNagiosFormat(std::optional<ThresholdRange> warning,
                                                std::optional<ThresholdRange> critical)
{
    return std::make_unique<NagiosFormat>(std::move(warning), std::move(critical));
}

} // namespace cli

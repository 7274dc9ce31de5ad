// --format nagios (and the program called as check_plugcheck): one line in the monitoring-plugin
// form, "PLUGCHECK <STATE> - <what happened> | <performance data>", for Nagios, Icinga, Naemon
// and Sensu. OK is Plug, WARNING no echo, CRITICAL a probe that could not be sent, UNKNOWN a
// check that could not start, or a Plug whose link state could not be read (a pulled cable would
// have answered Plug too). Only our own words and numbers go into it, never a peer's bytes.
#include "format/PerfData.h"
#include "format/PrintableText.h"
#include "format/ReportFormat.h"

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
            return Line(3, why, "");
        }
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
            std::string what = "Plug, echo after " + Milliseconds(r.echoSeconds.value_or(0));
            if (state == 2)
                what += " (critical range " + m_critical->text + " s)";
            else if (state == 1)
                what += " (warning range " + m_warning->text + " s)";
            return Line(state, what + unread, PerfData(data));
        }
        case CheckStatus::NoEcho:
            return Line(1, "No echo within the second" + unread, PerfData(data));
        case CheckStatus::NotSent:
        case CheckStatus::CouldNotStart:
            break;
        }
        return Line(2, std::string(VerdictText(r.status)) + (r.error.empty() ? "" : ": " + LineText(r.error)),
                    PerfData(data));
    }

    std::string Heard(const HeardDatagram&) const override { return ""; }
    std::string ListenEnd(const ListenReport&) const override { return ""; }
    std::string WatchChange(const CheckReport& r) const override { return Check(r); }

    // A Plug whose echo took a time outside a threshold range is WARNING or CRITICAL: a slow echo
    // means a loaded host. Otherwise a Plug whose link state could not be read is UNKNOWN, never
    // OK: monitoring acts on the state, not on the text.
    int CheckExitCode(const CheckReport& r) const override
    {
        if (r.status != CheckStatus::Plug)
            return ExitCode(r.status);
        const double echo = r.echoSeconds.value_or(0);
        if (m_critical && m_critical->Alerts(echo))
            return 2;
        if (m_warning && m_warning->Alerts(echo))
            return 1;
        return r.linkState == LinkState::Unread ? 3 : 0;
    }

private:
    static std::string Text(const std::optional<ThresholdRange>& range) { return range ? range->text : ""; }

    static std::string Line(int state, const std::string& what, const std::string& perfData)
    {
        return std::string("PLUGCHECK ") + kStates[state] + " - " + what + (perfData.empty() ? "" : " | " + perfData) +
               "\n";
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

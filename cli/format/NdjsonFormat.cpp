// --format ndjson: one JSON object per line, each with its "type": a check's object, or for a
// listen one "datagram" line as each is heard and one "summary" line at the end; for a watch one
// "watch" line per change of verdict and a "census" line when what a link's census finds
// changes (its "event" says what).
#include "format/JsonReport.h"
#include "format/PrintableText.h"
#include "format/UtcTime.h"
#include "format/ReportFormat.h"

namespace cli {
namespace {

OrderedJson Typed(const char* type)
{
    OrderedJson o = OrderedJson::object();
    o["type"] = type;
    return o;
}

// With several links, one object per link: the check's time, name and elapsed time, then the
// link's own fields (JsonReport.h) and its exit code; the datagrams are left out.
std::string PerLink(const char* type, const CheckReport& r)
{
    const OrderedJson whole = CheckFields(r);
    std::string lines;
    for (const LinkReport& link : r.links) {
        OrderedJson o = Typed(type);
        for (const char* key : {"time", "computer_name", "elapsed_ms"})
            o[key] = whole[key];
        o.update(LinkFields(link));
        o["exit_code"] = ExitCode(link.status);
        AddFromWatch(o, r);
        lines += DumpLine(o);
    }
    return lines;
}

class NdjsonFormat final : public IReportFormat {
public:
    std::string Check(const CheckReport& r) const override
    {
        if (!r.links.empty())
            return PerLink("check", r);
        OrderedJson o = Typed("check");
        o.update(CheckFields(r));
        return DumpWithHeard(o, r.heard, true);
    }

    std::string Heard(const HeardDatagram& d) const override
    {
        OrderedJson o = Typed("datagram");
        o.update(DatagramFields(d, false));
        return DumpLine(o);
    }

    std::string ListenEnd(const ListenReport& r) const override
    {
        OrderedJson o = Typed("summary");
        o["listen_seconds"] = r.seconds;
        o["heard_total"] = r.heard.Total();
        o["census_datagrams"] = r.censusDatagrams;
        o["dropped"] = r.dropped;
        o["interrupted"] = r.interrupted;
        o["exit_code"] = r.exitCode;
        o["error"] = ErrorValue(r.error);
        return DumpLine(o);
    }

    // One "link_census" line per link, then the "summary" line of a listen that the watch answered.
    std::string WatchCensusAnswer(const CensusReport& c) const override
    {
        const OrderedJson whole = CensusFields(c);
        std::string lines;
        for (const OrderedJson& link : whole["links"]) {
            OrderedJson o = Typed("link_census");
            o.update(link);
            lines += DumpLine(o);
        }
        OrderedJson o = Typed("summary");
        for (const auto& [key, value] : whole.items())
            if (key != "links")
                o[key] = value;
        return lines + DumpLine(o);
    }

    // A check's fields under "type": "watch", without the datagrams.
    std::string WatchChange(const CheckReport& r) const override
    {
        if (!r.links.empty())
            return PerLink("watch", r);
        OrderedJson o = Typed("watch");
        o.update(CheckFields(r));
        return DumpLine(o);
    }

    std::string WatchCensus(const CheckReport&, const CensusChange& c) const override
    {
        OrderedJson o = Typed("census");
        o["time"] = Rfc3339Utc(c.time);
        o["interface"] = PrintableText(c.link);
        o["network"] = c.network;
        o["peers"] = c.peers;
        o["hearing"] = c.hearing;
        o["census_window_s"] = c.windowSeconds;
        o["event"] = CensusEventWord(c.event);
        o["address"] = c.address.empty() ? OrderedJson(nullptr) : OrderedJson(PrintableText(c.address));
        o["peers_own_network"] = c.peersOwnNetwork;
        o["peers_other_networks"] = c.peersOtherNetworks;
        o["heard_by"] = c.heardBy;
        o["census_senders"] = c.censusSenders;
        o["lost"] = c.lostTotal;
        return DumpLine(o);
    }
};

} // namespace

std::unique_ptr<IReportFormat> MakeNdjsonFormat()
{
    return std::make_unique<NdjsonFormat>();
}

} // namespace cli

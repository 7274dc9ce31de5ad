/*
 * Turns checks, links, censuses and datagrams into ordered JSON objects, and those into single
 * lines of text. The functions that build objects leave the writing to DumpLine and DumpWithHeard,
 * which both go through Dump. A missing measurement or an empty error becomes null, so its key
 * stays, while the interfaces and the watch's keys appear only when they apply. No state is kept
 * between calls.
 */
#include "format/JsonReport.h"

#include "format/PrintableText.h"
#include "format/UtcTime.h"

#include <algorithm>
#include <cstdint>

namespace cli {
namespace {

// Text fields went through PrintableText, so UTF-8 is written as it is (a name reads as written,
// not as \u escapes); a stray byte still must not throw or pass raw.
std::string Dump(const OrderedJson& value)
{
    // The indent of -1 keeps the object on one line without spaces, which DumpWithHeard relies on
    // when it cuts the last character. The replace handler writes U+FFFD for invalid UTF-8, where
    // the default one would throw.
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A duration in milliseconds to the microsecond, for the eye (not std::round, whose libm would be
// one more library for every check to load). Durations here are never negative.
double ToMicrosecond(double milliseconds)
{
    // Adding 0.5 before the cast cuts off the fraction rounds to the nearest: 0.3126 ms becomes
    // 313.1, then 313, then 0.313. With 0.0 as the first argument, max turns a NaN into 0 as well
    // as a negative value, so neither reaches the cast.
    return static_cast<double>(static_cast<int64_t>(std::max(0.0, milliseconds) * 1000 + 0.5)) / 1000;
}

} // namespace

OrderedJson ErrorValue(const std::string& error)
{
    return error.empty() ? OrderedJson(nullptr) : OrderedJson(PrintableText(error));
}

OrderedJson CheckFields(const CheckReport& r)
{
    OrderedJson o = OrderedJson::object();
    o["verdict"] = VerdictText(r.status);
    o["status"] = StatusWord(r.status);
    // Both arms are spelled as OrderedJson because a conditional needs one common type for the
    // string and the null.
    o["time"] = r.time ? OrderedJson(Rfc3339Utc(*r.time)) : OrderedJson(nullptr);
    o["computer_name"] = r.computerName ? OrderedJson(PrintableText(*r.computerName)) : OrderedJson(nullptr);
    o["elapsed_ms"] = r.elapsedMs ? OrderedJson(ToMicrosecond(*r.elapsedMs)) : OrderedJson(nullptr);
    // The code follows from the status alone; a link state that could not be read shows only in
    // link_state.
    o["exit_code"] = ExitCode(r.status);
    o["error"] = ErrorValue(r.error);
    o["heard_total"] = r.heard.Total();
    o["echo_ms"] = r.echoSeconds ? OrderedJson(ToMicrosecond(*r.echoSeconds * 1000)) : OrderedJson(nullptr);
    o["peers"] = r.peers;
    o["peers_own_network"] = r.peersOwnNetwork;
    o["peers_other_networks"] = r.peersOtherNetworks;
    o["census_datagrams"] = r.censusDatagrams;
    o["link_state"] = LinkStateWord(r.linkState);
    // Without links the key is left out, not written as an empty array.
    if (!r.links.empty()) {
        o["interfaces"] = OrderedJson::array();
        for (const LinkReport& link : r.links)
            o["interfaces"].push_back(LinkFields(link));
    }
    AddFromWatch(o, r);
    return o;
}

void AddFromWatch(OrderedJson& o, const CheckReport& r)
{
    if (!r.fromWatch)
        return;
    o["answered_by"] = "watch";
    // ToMicrosecond works in milliseconds, so the seconds are scaled up and back: 12.3456789
    // becomes 12.345679.
    o["age_seconds"] = ToMicrosecond(r.fromWatch->ageSeconds * 1000) / 1000;
    o["watch_interval_seconds"] = r.fromWatch->intervalSeconds;
}

OrderedJson CensusFields(const CensusReport& c)
{
    OrderedJson o = OrderedJson::object();
    // An otherwise blank report carries the watch's details, so that a census gets the same keys
    // as a check from the same function.
    CheckReport from;
    from.fromWatch = c.fromWatch;
    AddFromWatch(o, from);
    o["census_window_s"] = c.windowSeconds;
    o["exit_code"] = 0;
    o["error"] = nullptr;
    o["links"] = OrderedJson::array();
    for (const WatchedLink& link : c.links) {
        OrderedJson l = OrderedJson::object();
        l["interface"] = PrintableText(link.interface);
        l["network"] = link.network.empty() ? OrderedJson(nullptr) : OrderedJson(PrintableText(link.network));
        l["address"] = link.address.empty() ? OrderedJson(nullptr) : OrderedJson(PrintableText(link.address));
        l["peers"] = OrderedJson::array();
        for (const std::string& peer : link.peers)
            l["peers"].push_back(PrintableText(peer));
        l["heard_by"] = link.heardBy;
        l["census_senders"] = link.censusSenders;
        // This is the full count; lost_addresses may be shorter, as the watch limits the hosts it
        // sends.
        l["lost"] = link.lostTotal;
        l["lost_addresses"] = OrderedJson::array();
        for (const std::string& lost : link.lost)
            l["lost_addresses"].push_back(PrintableText(lost));
        o["links"].push_back(std::move(l));
    }
    return o;
}

OrderedJson LinkFields(const LinkReport& link)
{
    OrderedJson o = OrderedJson::object();
    o["name"] = PrintableText(link.name);
    o["index"] = link.index;
    o["address"] = link.address.empty() ? OrderedJson(nullptr) : OrderedJson(link.address);
    o["network"] = link.network.empty() ? OrderedJson(nullptr) : OrderedJson(link.network);
    o["verdict"] = VerdictText(link.status);
    o["status"] = StatusWord(link.status);
    o["echo_ms"] = link.echoSeconds ? OrderedJson(ToMicrosecond(*link.echoSeconds * 1000)) : OrderedJson(nullptr);
    o["link_state"] = LinkStateWord(link.linkState);
    o["peers"] = link.peers;
    o["peers_own_network"] = link.peersOwnNetwork;
    o["peers_other_networks"] = link.peersOtherNetworks;
    o["census_datagrams"] = link.censusDatagrams;
    o["error"] = ErrorValue(link.error);
    return o;
}

OrderedJson DatagramFields(const HeardDatagram& d, bool withEcho)
{
    OrderedJson o = OrderedJson::object();
    o["time"] = Rfc3339Utc(d.time);
    o["address"] = d.address;
    o["port"] = d.port;
    // The size counts the raw bytes, so it can differ from the length of the escaped text;
    // data_hex holds two digits for each.
    o["size"] = d.bytes.size();
    if (withEcho)
        o["echo"] = d.echo;
    o["text"] = PrintableText(d.bytes);
    o["data_hex"] = HexText(d.bytes);
    return o;
}

std::string DumpWithHeard(const OrderedJson& object, const HeardList& heard, bool withEcho)
{
    // The array is spliced into finished text, so `object` must be a JSON object without a "heard"
    // key. {"a":1} loses its brace and gets a comma before the new key; {} leaves a single
    // character, and the comma is left out.
    std::string text = Dump(object);
    text.pop_back(); // the closing brace
    text += text.size() > 1 ? ",\"heard\":[" : "\"heard\":[";
    bool first = true;
    for (const HeardDatagram& d : heard.Kept()) {
        if (!first)
            text += ',';
        first = false;
        text += Dump(DatagramFields(d, withEcho));
    }
    text += "]}\n";
    return text;
}

std::string DumpLine(const OrderedJson& object)
{
    return Dump(object) + "\n";
}

} // namespace cli

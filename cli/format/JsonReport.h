#pragma once
// The JSON objects that --format json and --format ndjson share. Keys keep the order they are
// set in, and every key that existed stays: scripts read them.
#include "CliReport.h"

#include <nlohmann/json.hpp>

#include <string>

namespace cli {

using OrderedJson = nlohmann::ordered_json;

// A check's fields without its heard list: verdict, status, time, computer_name, elapsed_ms,
// exit_code, error, heard_total, echo_ms, peers, peers_own_network, peers_other_networks,
// census_datagrams, link_state, with -I or -A interfaces, and from a watch AddFromWatch's.
OrderedJson CheckFields(const CheckReport& report);

// A check that this host's watch answered: "answered_by": "watch", "age_seconds" (since its
// check ended), "watch_interval_seconds"; nothing for a check of this program's own.
void AddFromWatch(OrderedJson& object, const CheckReport& report);

// A watch's census as a listen on its host reports it: answered_by, age_seconds,
// watch_interval_seconds, census_window_s, exit_code, error and "links", each with interface,
// network, address, peers (addresses), heard_by, census_senders, lost and lost_addresses.
OrderedJson CensusFields(const CensusReport& report);

// One link of a check with -I or -A: name, index, address, network, verdict, status, echo_ms,
// link_state, peers, peers_own_network, peers_other_networks, census_datagrams, error.
OrderedJson LinkFields(const LinkReport& link);

// One datagram: time, address, port, size, [echo,] text (escaped), data_hex (the exact bytes).
OrderedJson DatagramFields(const HeardDatagram& datagram, bool withEcho);

// `object` on one line, with a "heard" array of the kept datagrams appended as its last key. The
// entries are written one at a time, so a report of large datagrams never exists twice as a tree.
std::string DumpWithHeard(const OrderedJson& object, const HeardList& heard, bool withEcho);

// An error text, escaped, or null when there is none.
OrderedJson ErrorValue(const std::string& error);

// `object` on one line, with its newline.
std::string DumpLine(const OrderedJson& object);

} // namespace cli

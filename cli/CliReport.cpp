#include "CliReport.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace cli {
namespace {

// Keys in the order they are set: the verdict first, for a reader.
using json = nlohmann::ordered_json;

json ErrorValue(const std::string& error)
{
    return error.empty() ? json(nullptr) : json(error);
}

json HeardArray(const std::vector<HeardDatagram>& heard, bool withEcho)
{
    json array = json::array();
    for (const HeardDatagram& d : heard) {
        json entry = {{"address", d.address}, {"port", d.port}, {"size", d.size}};
        if (withEcho)
            entry["echo"] = d.echo;
        entry["text"] = d.text;
        array.push_back(std::move(entry));
    }
    return array;
}

// Everything is printable ASCII already; a stray byte still must not throw or pass raw.
std::string Dump(const json& object)
{
    return object.dump(-1, ' ', true, json::error_handler_t::replace) + "\n";
}

} // namespace

std::string CheckLine(const CheckReport& report)
{
    if (report.exitCode == kExitNotSent && !report.error.empty())
        return report.verdict + ": " + report.error + "\n";
    return report.verdict + "\n";
}

std::string CheckJson(const CheckReport& report)
{
    json object = json::object();
    object["verdict"] = report.verdict;
    object["computer_name"] = report.computerName ? json(*report.computerName) : json(nullptr);
    object["elapsed_ms"] = report.elapsedMs ? json(std::round(*report.elapsedMs * 1000) / 1000) : json(nullptr);
    object["exit_code"] = report.exitCode;
    object["error"] = ErrorValue(report.error);
    object["heard"] = HeardArray(report.heard, true);
    return Dump(object);
}

std::string ListenLine(const HeardDatagram& datagram)
{
    return datagram.address + ":" + std::to_string(datagram.port) + " " + std::to_string(datagram.size) +
           " bytes: " + datagram.text + "\n";
}

std::string ListenJson(const ListenReport& report)
{
    json object = json::object();
    object["listen_seconds"] = report.seconds;
    object["exit_code"] = report.exitCode;
    object["error"] = ErrorValue(report.error);
    object["heard"] = HeardArray(report.heard, false);
    return Dump(object);
}

} // namespace cli

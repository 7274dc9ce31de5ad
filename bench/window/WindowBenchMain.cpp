// window_bench: the in-process measurements of bench/run, inside a fresh network lab, written
// as one JSON object to stdout.
//   window_bench handover [TIMED FLOOD]   one window round and one baseline round
//   window_bench checks [PRESSES]         press -> box, link up and cable out, against a baseline
//   window_bench sweep [CHECKS [ROUNDS]]  floods at 1k, 10k, 100k datagrams/s and full speed
// Needs root (the lab). Runs Qt on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "CheckRound.h"
#include "HandOverRound.h"
#include "SweepRound.h"
#include "Lab.h"
#include "forms/Application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Joins the values with commas; an empty list gives []. Strings must arrive already quoted, as
// Quoted passes them.
template <class T>
std::string Json(const std::vector<T>& values)
{
    std::ostringstream out;
    out << '[';
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    out << ']';
    return out.str();
}

// Chosen over the template for optional values, which have no stream output of their own. A list
// of 1.5, empty, 2 becomes [1.5,null,2], so indexes still match between the lists.
std::string Json(const std::vector<std::optional<double>>& values)
{
    std::ostringstream out;
    out << '[';
    for (size_t i = 0; i < values.size(); ++i) {
        out << (i ? "," : "");
        if (values[i])
            out << *values[i];
        else
            out << "null"; // a press without the expected box: counted, not dropped
    }
    out << ']';
    return out.str();
}

std::string Quoted(const std::vector<std::string>& texts)
{
    std::vector<std::string> quoted;
    for (const std::string& t : texts)
        quoted.push_back('"' + t + '"'); // our own fixed descriptions: no escaping needed
    return Json(quoted);
}

// Nests the latency list through the template above; the other members are plain numbers.
std::string Json(const bench::RoundResult& r)
{
    std::ostringstream out;
    out << "{\"latency_us\":" << Json(r.latencyUs) << ",\"lost\":" << r.lost << ",\"flood_handled\":" << r.floodHandled
        << ",\"flood_per_s\":" << r.floodPerSecond << ",\"timer_gap_quiet_ms\":" << r.timerGapQuietMs
        << ",\"timer_gap_flood_ms\":" << r.timerGapFloodMs << '}';
    return out.str();
}

// Writes to stderr, so that stdout carries nothing but JSON. Exit code 2 tells a wrong call from a
// failed measurement, which gives 1.
int Usage()
{
    std::fprintf(stderr, "usage: window_bench handover [TIMED FLOOD] | checks [PRESSES] | sweep [CHECKS [ROUNDS]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before anything that could start a thread, because Linux refuses a new user namespace
    // to a process with several threads.
    lab::EnterUserNamespaceIfUnprivileged();
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    // The final 0 keeps a value the user has already set. Qt reads the variable when its
    // application object is created, so it must be in place before Initialize.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        if (const auto why = lab::Lab::Unavailable())
            throw std::runtime_error(*why);
        Application->Initialize();
        // Lives inside the try block, so the lab is gone before Shutdown runs, whether the
        // measurement succeeded or threw.
        lab::Lab lab;
        std::string json;
        if (mode == "handover") {
            // Arguments replace the defaults from the left: TIMED alone leaves the flood at
            // 200000.
            bench::RoundSettings settings;
            if (argc > 2)
                settings.timed = std::atol(argv[2]);
            if (argc > 3)
                settings.flood = std::atol(argv[3]);
            const bench::RoundResult window = bench::RunWindowRound(lab, settings);
            // Runs strictly after the window round, as both receivers need port 4000 in host a.
            // The same settings go to both, so their figures can be set side by side.
            const bench::RoundResult raw = bench::RunRawRound(lab, settings);
            json = "{\"window\":" + Json(window) + ",\"raw\":" + Json(raw) + "}";
        } else if (mode == "checks") {
            // Each press with the link up takes about a second and is paired with a baseline
            // press, so the default of 50 means well over a minute and a half.
            const int presses = argc > 2 ? std::atoi(argv[2]) : 50;
            const bench::CheckResult r = bench::RunCheckRound(lab, presses);
            json = "{\"plug_ms\":" + Json(r.plugMs) + ",\"baseline_ms\":" + Json(r.baselineMs) +
                   ",\"plug_cpu_ms\":" + Json(r.plugCpuMs) + ",\"unplug_ms\":" + Json(r.unplugMs) +
                   ",\"unexpected\":" + Quoted(r.unexpected) + "}";
        } else if (mode == "sweep") {
            const int checks = argc > 2 ? std::atoi(argv[2]) : 3;
            const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
            std::vector<long> rates;
            // Whole rounds are repeated, not single rates: two rounds give 1000, 10000, 100000, 0,
            // 1000 and so on. A slow drift of the machine is then spread over the rates. 0 stands
            // for full speed.
            for (int i = 0; i < rounds; ++i)
                rates.insert(rates.end(), {1000, 10000, 100000, 0});
            std::ostringstream out;
            // The nominal length of each flood: one idle second plus about one per check, so 4
            // with the default of 3 checks. The sent_per_s figures use the measured time instead.
            out << "{\"seconds\":" << 1 + checks << ",\"runs\":[";
            const std::vector<bench::SweepRun> runs = bench::RunSweep(lab, rates, checks);
            for (size_t i = 0; i < runs.size(); ++i) {
                const bench::SweepRun& r = runs[i];
                out << (i ? "," : "") << "{\"rate\":" << r.rate << ",\"sent\":" << r.sent << ",\"handled\":" << r.handled
                    << ",\"sent_per_s\":" << r.sentPerSecond << ",\"checks\":" << r.checks << ",\"plug\":" << r.plug
                    << ",\"silent\":" << r.silent << ",\"wrong\":" << r.wrong << ",\"timer_gap_ms\":" << r.timerGapMs
                    << '}';
            }
            out << "]}";
            json = out.str();
        } else {
            return Usage();
        }
        // Printed only once the whole measurement is complete, so a run that throws leaves stdout
        // empty.
        std::printf("%s\n", json.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_bench: %s\n", e.what());
        Application->Shutdown();
        return 1;
    }
    Application->Shutdown();
    return 0;
}

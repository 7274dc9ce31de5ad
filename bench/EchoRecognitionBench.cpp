// The cost of handling one received datagram on the UI thread: a private copy of the datagram and
// a length comparison. A burst of datagrams from many copies on one segment must not stall the
// window, so this should stay far below a millisecond even for the largest datagram.
#include "LinkCheck.h"

#include "rtl/Stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

static void BM_RecogniseEcho(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const std::string payload(size, 'x');
    TMemoryStream datagram;
    datagram.WriteBuffer(payload.data(), static_cast<int64_t>(size));
    std::strcpy(LocalName, "ALPHA");
    for (auto _ : state) {
        datagram.SetPosition(0);
        RecogniseEcho(datagram);
        benchmark::DoNotOptimize(EchoHeard);
    }
    std::memset(LocalName, 0, sizeof LocalName);
    EchoHeard = false;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_RecogniseEcho)->Arg(0)->Arg(5)->Arg(1023)->Arg(8192);

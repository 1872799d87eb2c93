// Benchmark of reading a project: the token stream over the project file of a generated
// office building (tools/gen-building.py, 1 000 to 100 000 zones) with its echo to a log
// file on, every word read and converted as a number where it is one, and the input test
// (-t) of the same building by the vexlar-x executable, which reads, checks and builds the
// network. Reports the bytes read per second and, for the input test, its wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common-src/convert.h"
#include "common-src/messages.h"
#include "common-src/tokens.h"

using namespace vexlar;

namespace {

// The building's project file in a folder of the case's own; "" when the generator failed.
std::string building(int zones)
{
    const std::string dir = "/tmp/vexlar-bench-read-" + std::to_string(zones) + "/";
    const std::string prep = "mkdir -p " + dir + " && python3 '" VEXLAR_SOURCE_DIR "/tools/gen-building.py' " +
                             std::to_string(zones) + " -o " + dir + "b.prj";
    return std::system(prep.c_str()) == 0 ? dir : "";
}

long sizeOf(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void TokenStreamReadsBuilding(benchmark::State& state)
{
    const std::string dir = building((int)state.range(0));
    if (dir.empty()) {
        state.SkipWithError("the building generator failed");
        return;
    }
    const std::string prj = dir + "b.prj";
    FILE* log = fopen((dir + "echo.log").c_str(), "w");
    _ulog = log;
    _errorLogFileP = &_ulog;
    _echo = 1;
    static char word[4096];
    long words = 0;
    for (auto _ : state) {
        if (nxtopen(prj.c_str(), __FILE__, __LINE__) != 0) {
            state.SkipWithError("the project could not be opened");
            break;
        }
        double value;
        for (words = 0; nxtwrd(word, NXT_WORD, sizeof word); words++) benchmark::DoNotOptimize(dblcon(word, &value));
        nxtclose();
        rewind(log);
    }
    _echo = 0;
    _ulog = nullptr;
    _errorLogFileP = nullptr;
    fclose(log);
    state.SetBytesProcessed(state.iterations() * sizeOf(prj));
    state.counters["words"] = (double)words;
    std::system(("rm -rf " + dir).c_str());
}

void InputTestOfBuilding(benchmark::State& state)
{
    const std::string dir = building((int)state.range(0));
    if (dir.empty()) {
        state.SkipWithError("the building generator failed");
        return;
    }
    const std::string run = "cd " + dir + " && '" VEXLAR_X_BIN "' -t b.prj >/dev/null 2>&1";
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(run.c_str()) != 0) {
            state.SkipWithError("vexlar-x -t failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * sizeOf(dir + "b.prj"));
    std::system(("rm -rf " + dir).c_str());
}

BENCHMARK(TokenStreamReadsBuilding)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(InputTestOfBuilding)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

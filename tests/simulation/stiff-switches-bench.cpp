// Benchmark of the stiff integrator's control switches: a day of the generated office
// building of 100 zones (tools/gen-building.py --transient --species --day --stiff: hourly
// listings, CO2 released in every room, windows opening and closing over the day), without
// switches, and with the windows of 20 rooms on a lower band switch of each room's CO2
// (threshold 7e-4, band 1e-4 and 3e-5), run by the vexlar-x executable. Every switch is a
// root of the integrator's; each root restarts it. Reports the wall time of the day.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Switched rooms and their band: none; 20 at 1e-4; 20 at 3e-5.
const char* const RUNS[] = {" --switches 0", " --switches 20 --band 1e-4", " --switches 20 --band 3e-5"};

void StiffSwitchedDay(benchmark::State& state)
{
    const int kind = (int)state.range(0);
    const std::string dir = "/tmp/vexlar-bench-switches-" + std::to_string(kind) + "/";
    const std::string prep = "mkdir -p " + dir + " && python3 '" VEXLAR_SOURCE_DIR
                             "/tools/gen-building.py' 100 --transient --species --day --stiff --sim-only" +
                             RUNS[kind] + " -o " + dir + "day.prj";
    if (std::system(prep.c_str()) != 0) {
        state.SkipWithError("the building generator failed");
        return;
    }
    const std::string run = "cd " + dir + " && '" VEXLAR_X_BIN "' day.prj >/dev/null 2>&1";
    double wall = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(run.c_str());
        auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("vexlar-x failed");
            break;
        }
        wall = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(wall);
    }
    state.counters["day_s"] = wall;
    std::system(("rm -rf " + dir).c_str());
}

BENCHMARK(StiffSwitchedDay)
    ->ArgNames({"switches"})
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

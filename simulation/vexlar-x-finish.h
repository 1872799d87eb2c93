// The end of a run that does not reach the normal end: every FATAL message (status 2,
// through the finish hook main installs), a timed input file that cannot be opened
// (status 1), the input test (status 0) and a stopped transient run. A failed run removes
// the result files it opened and no other, so an earlier run's results stay until this run
// writes its own in their place; a stopped run keeps its files, whole up to its stop; the
// input test removes an earlier run's result files. Input files are closed and a
// connected peer told before the exit.
#pragma once

namespace vexlar {

[[noreturn]] void finish(int status);

// A transient run stopped on request, or by its co-simulation peer's end: its results are
// kept, the log says why and after which step it stopped, and the process exits with
// status 1.
[[noreturn]] void finishStopped(const char* why = "on request");

// The input test's end: the result files of an earlier run are removed, status 0.
[[noreturn]] void finishInputTest();

// Closes the timed input files that are open (weather, ambient contaminant, values).
void closeTimedInputs();

// Closes every result file and every input file. With `remove` a result file this run
// opened (the list its openers keep, output/sim-out.h) is removed; otherwise one not
// written in full is counted as a failed write.
void closeRunFiles(int remove);

}  // namespace vexlar

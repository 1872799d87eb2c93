// The project reader against damaged files. From each example and a few small fixtures
// come up to a thousand inputs of each kind: a number set to 0, -1, 2147483647 or a huge
// float; the file cut after or inside a line; a line dropped or repeated. Every input must
// end in a clean read or a counted ERROR, with a bounded number of messages, bounded
// allocation and bounded CPU time.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common-src/memory.h"
#include "common-src/messages.h"
#include "common-src/prj-read.h"
#include "model/prj-common.h"
#include "model/prj-records.h"
#include "model/run-control.h"
#include "tests/common-src/section-test-util.h"

using namespace vexlar;

namespace {

// Work allowed for one input: messages (the Run Control section alone holds about 130
// values, each of which may be reported), and CPU seconds before the alarm ends the test.
constexpr int MAX_MESSAGES = 200;
constexpr int CPU_SECONDS = 10;

// What the current input is, for a failure or a runaway read.
char s_input[256];
int s_messages;
std::vector<std::string> s_errors;   // texts of the ERRORs of the current input

void die(const char* what)
{
    fprintf(stderr, "\n%s while reading %s\n", what, s_input);
    fflush(stderr);
    _exit(3);
}

void on_alarm(int) { die("CPU time limit exceeded"); }

void sink(const char* head, const char* text, int*)
{
    if (++s_messages > MAX_MESSAGES) die("Too many messages");
    if (strcmp(head, "ERROR") == 0) s_errors.push_back(text);
    // The caller of any other FATAL does not expect the run to go on.
    if (strcmp(head, "FATAL") == 0 && strcmp(text, " Project file errors must be fixed.\n") != 0)
        die(text);
}

void finish(int) {}   // prj_read returns 1 after its closing FATAL

std::string fileText(const std::string& rel)
{
    std::ifstream f(std::string(VEXLAR_SOURCE_DIR) + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool isNumber(const std::string& w)
{
    if (w.empty()) return false;
    char* end;
    strtod(w.c_str(), &end);
    return *end == '\0';
}

// Start and length of every number word outside "!" comments, as the token stream splits.
std::vector<std::pair<size_t, size_t>> numberWords(const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> words;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; };
    size_t i = 0;
    while (i < text.size()) {
        if (sep(text[i])) { ++i; continue; }
        if (text[i] == '!') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !sep(text[i])) ++i;
        if (isNumber(text.substr(start, i - start))) words.push_back({start, i - start});
    }
    return words;
}

enum Kind { NUMBERS, CUTS, LINES };

struct Source {
    const char* file;
    Kind kind;
};

std::string sourceName(const ::testing::TestParamInfo<Source>& info)
{
    std::string name = info.param.file;
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-') c = '_';
    static const char* const kinds[] = {"Numbers", "Cuts", "Lines"};
    return name + kinds[info.param.kind];
}

// One change to a source text: the bytes [at, at + len) give way to text.
struct Change {
    std::string label;
    size_t at, len;
    std::string text;
};

std::string applied(const std::string& source, const Change& c)
{
    return source.substr(0, c.at) + c.text + source.substr(c.at + c.len);
}

// Every change of one kind that can be made to a source.
std::vector<Change> allChanges(const std::string& source, Kind kind)
{
    std::vector<Change> out;
    if (kind == NUMBERS) {
        static const char* const values[] = {"0", "-1", "2147483647", "1e300"};
        for (auto [at, len] : numberWords(source))
            for (const char* v : values)
                out.push_back({"byte " + std::to_string(at) + " set to " + v, at, len, v});
        return out;
    }
    size_t start = 0;
    for (const std::string& line : splitLines(source)) {
        std::string n = std::to_string(out.size() / 2 + 1);
        if (kind == CUTS) {
            // Cut after the line, and in the middle of it without its line end.
            size_t end = start + line.size(), half = start + line.size() / 2;
            out.push_back({"cut after line " + n, end, source.size() - end, ""});
            out.push_back({"cut inside line " + n, half, source.size() - half, ""});
        } else {
            out.push_back({"line " + n + " dropped", start, line.size(), ""});
            out.push_back({"line " + n + " repeated", start, 0, line});
        }
        start += line.size();
    }
    return out;
}

// Inputs of one kind per source, so that the test stays quick in the sanitizer build.
constexpr size_t BUDGET = 1000;

// The changes of one kind, a long list thinned to about BUDGET evenly spread ones. The
// stride is odd, so the changes made at one place (the four values, or dropping and
// repeating) still take turns along the file.
std::vector<Change> changes(const std::string& source, Kind kind)
{
    std::vector<Change> all = allChanges(source, kind);
    size_t stride = ((all.size() + BUDGET - 1) / BUDGET) | 1;
    std::vector<Change> out;
    for (size_t i = 0; i < all.size(); i += stride) out.push_back(all[i]);
    return out;
}

// Reads project texts in this process: messages captured, the reader's closing FATAL
// returning to it, and the model released after each read.
class ReaderRun : public ::testing::Test {
protected:
    // The inputs live in memory; the reader opens them by name like any file.
    int fd = -1;
    std::string path;
    FILE* devnull = nullptr;

    void SetUp() override
    {
        fd = memfd_create("project", 0);
        ASSERT_GE(fd, 0);
        path = "/proc/self/fd/" + std::to_string(fd);
        devnull = fopen("/dev/null", "w");
        _ulog = devnull;
        _errorLogFileP = &_ulog;
        _errorAuxFcnP = sink;
        _errorFinishFcnP = finish;
        signal(SIGPROF, on_alarm);
    }
    void TearDown() override
    {
        itimerval off{};
        setitimer(ITIMER_PROF, &off, nullptr);
        signal(SIGPROF, SIG_DFL);
        _errorAuxFcnP = nullptr;
        _errorFinishFcnP = nullptr;
        _errorLogFileP = nullptr;
        _ulog = nullptr;
        fclose(devnull);
        close(fd);
        error(-2, __FILE__, __LINE__, "reset count", "");
    }

    // Reads one input; an empty string when it ended as it must, else what went wrong.
    // The ERROR count and the messages stay for the caller.
    std::string readOne(const std::string& label, const std::string& text)
    {
        snprintf(s_input, sizeof s_input, "%s", label.c_str());
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != (ssize_t)text.size())
            return label + ": could not be written";
        _ms = alc_eci(32000, "ms-block");
        _mb = alc_eci(8000, "mb-block");
        _rcdat = RunControlData{};
        _wthdat = WeatherData{};
        s_messages = 0;
        s_errors.clear();
        error(-2, __FILE__, __LINE__, "reset count", "");
        itimerval limit{};
        limit.it_value.tv_sec = CPU_SECONDS;
        setitimer(ITIMER_PROF, &limit, nullptr);
        uint64_t bytes = _bytesAllocated;
        int rc = prj_read(path.c_str());
        uint64_t used = _bytesAllocated - bytes;
        int errors = error(-1, __FILE__, __LINE__, "count", "");
        testutil::releaseProjectModel();
        if ((rc == 0) != (errors == 0))
            return label + ": returned " + std::to_string(rc) + " with " + std::to_string(errors) +
                   " ERRORs";
        // Records are a few hundred bytes each and every one takes some bytes of the file.
        if (used > 100 * text.size() + (1u << 20))
            return label + ": allocated " + std::to_string(used) + " bytes";
        return "";
    }
};

class DamagedProject : public ReaderRun, public ::testing::WithParamInterface<Source> {};

TEST_P(DamagedProject, EndsInACleanReadOrACountedError)
{
    std::string original = fileText(GetParam().file);
    ASSERT_EQ(readOne(GetParam().file, original), "");
    ASSERT_EQ(error(-1, __FILE__, __LINE__, "count", ""), 0) << "the original reads clean";
    std::vector<std::string> failures;
    size_t n = 0, rejected = 0;
    for (const Change& c : changes(original, GetParam().kind)) {
        std::string why = readOne(std::string(GetParam().file) + ", " + c.label, applied(original, c));
        if (!why.empty()) failures.push_back(why);
        // One word changed is one fault: its record's one ERROR, never a second about the
        // value the reader put in for a word it refused.
        if (GetParam().kind == NUMBERS && s_errors.size() > 1)
            failures.push_back(c.label + ": " + s_errors[0] + " then" + s_errors[1]);
        rejected += error(-1, __FILE__, __LINE__, "count", "") > 0;
        ++n;
    }
    // Damage is noticed; some (a value changed within its range, a repeated comment line)
    // cannot be.
    EXPECT_GT(rejected, n / 4) << n << " inputs";
    std::string first;
    for (size_t i = 0; i < failures.size() && i < 10; ++i) first += failures[i] + "\n";
    EXPECT_EQ(failures.size(), 0u) << first;
}

const char* const kFiles[] = {"examples/balance.prj",      "examples/catalog.prj",
                              "examples/lab.prj",          "examples/office.prj",
                              "tests/e2e/prj/minimal.prj", "tests/e2e/prj/ducts.prj",
                              "tests/e2e/balance/two-terminals.prj"};

std::vector<Source> allSources()
{
    std::vector<Source> v;
    for (const char* f : kFiles)
        for (Kind k : {NUMBERS, CUTS, LINES}) v.push_back({f, k});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedProject, ::testing::ValuesIn(allSources()), sourceName);

// A value put into the minimal project: one the reader cannot take stops it with one ERROR
// naming its record; one it takes reads clean.
struct ValueEdit {
    const char* name;
    const char* from;
    const char* to;
    const char* error;   // the ERROR's text; "" for a value the reader takes
    const char* file = "tests/e2e/prj/minimal.prj";
    const char* field = nullptr;   // the end of the place line, when the only ERROR is checked
};

// The edit's file with its first `from` changed to `to`; empty when `from` is not in it.
std::string edited(const ValueEdit& v)
{
    std::string text = fileText(v.file);
    size_t at = text.find(v.from);
    return at == std::string::npos ? "" : text.replace(at, strlen(v.from), v.to);
}

class RejectedValue : public ReaderRun, public ::testing::WithParamInterface<ValueEdit> {};

TEST_P(RejectedValue, IsACountedErrorNamingItsRecord)
{
    std::string text = edited(GetParam());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(readOne(GetParam().name, text), "");
    std::string all;
    for (const std::string& e : s_errors) all += e;
    ASSERT_EQ(s_errors.size(), 1u) << all;
    // The text, then the line that says where the reader stood.
    size_t end = s_errors[0].find('\n') + 1;
    EXPECT_EQ(s_errors[0].substr(0, end), std::string(" ") + GetParam().error + "\n");
    EXPECT_EQ(s_errors[0].substr(end, 5), "  in ") << s_errors[0];
    if (GetParam().field) {
        std::string place = s_errors[0].substr(end);
        EXPECT_EQ(place.substr(place.size() - strlen(GetParam().field) - 1), std::string(GetParam().field) + "\n")
            << place;
    }
}


INSTANTIATE_TEST_SUITE_P(Minimal, RejectedValue, ::testing::Values(
    ValueEdit{"LevelIcons", "1 0.0 3.0 0 0 0 Ground", "1 0.0 3.0 2147483647 0 0 Ground",
             "Count in Level record 1 is larger than the rest of the file: 2147483647"},
    ValueEdit{"CefLines", "0 ! filter elements\n", "1\n1 cef 1 1 1 0 0 F\nd\n2147483647\n",
             "Count in Filter Element record 1 is larger than the rest of the file: 2147483647"},
    ValueEdit{"SuperElementMembers", "1 0 plr_orfc Opening\nA small opening\n0.002 0.03 0.5\n",
             "1 0 sup_afe Opening\nd\n2147483647 1 0\n",
             "Count in Airflow Element record 1 is larger than the rest of the file: 2147483647"},
    ValueEdit{"OccupantEmissions", "0 ! occupants\n",
             "1\n1 1 2147483647 1 0\nd\n0 0 0 0 0 0 0 0 0 0 0 0\n",
             "Count in Occupant Exposure record 1 is larger than the rest of the file: 2147483647"},
    ValueEdit{"Levels", "1 ! levels", "2147483647 ! levels",
             "Record count in Level section is larger than the rest of the file: 2147483647"},
    // Each record takes a word and a separator: the 709 bytes after the count hold at most
    // 355 records, so 500 is refused before anything is sized by it.
    ValueEdit{"LevelsMoreThanHalfTheRestOfTheFile", "1 ! levels", "500 ! levels",
             "Record count in Level section is larger than the rest of the file: 500"},
    ValueEdit{"ZoneAtZeroKelvin", "0 50 293.15 0 Room", "0 50 0 0 Room", "Invalid temperature, zone 1"},
    // 20 C written as 20: air at 20 K would be fourteen times as dense as it is.
    ValueEdit{"ZoneInCelsius", "0 50 293.15 0 Room", "0 50 20 0 Room",
             "Invalid temperature, zone 1 (Room): 20 K, below 150 K: temperatures are in K (20 C is 293.15 K)"},
    // A junction has no name: its number alone says which.
    ValueEdit{"JunctionInCelsius", "0 0 1 2 2 2.5 293.15 0 0 0 0 0 0 0 0 0 0 0 0 1", "0 0 1 2 2 2.5 20 0 0 0 0 0 0 0 0 0 0 0 0 1",
             "Invalid temperature, junction 1: 20 K, below 150 K: temperatures are in K (20 C is 293.15 K)",
             "tests/e2e/prj/ducts.prj"},
    ValueEdit{"ZoneOfNegativeVolume", "0 50 293.15 0 Room", "0 -90 293.15 0 Room",
             "Invalid volume, zone 1: -90 m3"},
    // The zone's mass fractions are solved for CO2, so its air mass enters the balance.
    ValueEdit{"SolvedZoneWithoutVolume", "0 50 293.15 0 Room", "0 0 293.15 0 Room",
             "Invalid volume, zone 1: 0 m3", "tests/e2e/prj/ventilated-co2.prj"},
    // A word that is no pressure: its one ERROR, and no density worked out from it.
    ValueEdit{"PbarNotANumber", "293.15 101325", "293.15 x", "Bad float value: x", "tests/e2e/prj/minimal.prj",
             "field Pbar"},
    ValueEdit{"AmbientBelowZero", "293.15 101325", "-1 101325",
             "Invalid ambient temperature -1 K in Run Control: set Tambt, the outdoor temperature in K, "
             "above 0 (e.g. 293.15 for 20 C)"},
    // The stiff integrator (mf_solver 2) weighs its masses by both tolerances.
    ValueEdit{"StiffAbsoluteToleranceZero", "0 1e-6 1e-12 0", "0 1e-6 0 0",
             "Invalid cv_atol 0 in Run Control: set the stiff integrator's absolute tolerance above 0 (e.g. 1e-12)",
             "tests/e2e/prj/heavy-gas.prj"},
    ValueEdit{"StiffRelativeToleranceNegative", "0 1e-6 1e-12 0", "0 -1e-6 1e-12 0",
             "Invalid cv_rtol -1e-6 in Run Control: set the stiff integrator's relative tolerance above 0 (e.g. 1e-6)",
             "tests/e2e/prj/heavy-gas.prj", "field cv_rtol"},
    // A word that is no number: printed as read, at the field that holds it, once.
    ValueEdit{"StiffRelativeToleranceNotANumber", "0 1e-6 1e-12 0", "0 nan 1e-12 0",
             "Invalid cv_rtol nan in Run Control: set the stiff integrator's relative tolerance above 0 (e.g. 1e-6)",
             "tests/e2e/prj/heavy-gas.prj", "field cv_rtol"},
    ValueEdit{"StiffAbsoluteToleranceNotANumber", "0 1e-6 1e-12 0", "0 1e-6 1e-12x 0",
             "Invalid cv_atol 1e-12x in Run Control: set the stiff integrator's absolute tolerance above 0 (e.g. 1e-12)",
             "tests/e2e/prj/heavy-gas.prj", "field cv_atol"},
    // The clock counts whole seconds: 1.5 s would run as 1 s, 0.05 s as no step at all.
    ValueEdit{"TimeStepOfAFractionalSecond", "24:00:00 0:05:00", "24:00:00 0:00:01.5",
             "Invalid time_step 0:00:01.5 in Run Control: the engine's clock counts whole seconds: set "
             "time_step to whole seconds (e.g. 00:00:02)", "tests/e2e/prj/minimal.prj", "field time_step"},
    ValueEdit{"TimeStepBelowASecond", "24:00:00 0:05:00", "24:00:00 0:00:00.05",
             "Invalid time_step 0:00:00.05 in Run Control: the engine's clock counts whole seconds: set "
             "time_step to whole seconds (e.g. 00:00:01)", "tests/e2e/prj/minimal.prj", "field time_step"}),
    [](const ::testing::TestParamInfo<ValueEdit>& i) { return std::string(i.param.name); });

// A value at the edge of what the reader takes reads clean: no ERROR at all.
class AcceptedValue : public ReaderRun, public ::testing::WithParamInterface<ValueEdit> {};

TEST_P(AcceptedValue, ReadsClean)
{
    std::string text = edited(GetParam());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(readOne(GetParam().name, text), "");
    EXPECT_TRUE(s_errors.empty()) << s_errors[0];
}

INSTANTIATE_TEST_SUITE_P(Minimal, AcceptedValue, ::testing::Values(
    // A zone whose mass fractions are not solved for (here no species is simulated) may have
    // no volume: it holds no mass that any balance needs.
    ValueEdit{"ZoneWithoutVolume", "0 50 293.15 0 Room", "0 0 293.15 0 Room", ""},
    // Cold, but no temperature in Celsius: only below 150 K is refused.
    ValueEdit{"ZoneAt150K", "0 50 293.15 0 Room", "0 50 150 0 Room", ""},
    // Week schedules hold day types 1 to 12, the last as well as the first.
    ValueEdit{"DayTypeTwelve", "293.15 101325 0 0 0 1 ", "293.15 101325 0 0 0 12 ", ""},
    // A whole second written with its decimals is still whole seconds.
    ValueEdit{"TimeStepOfWholeSecondsWithDecimals", "24:00:00 0:05:00", "24:00:00 0:00:02.0", ""}),
    [](const ::testing::TestParamInfo<ValueEdit>& i) { return std::string(i.param.name); });

}  // namespace

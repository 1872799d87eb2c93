// The frame every timed input file shares: header, date range and record errors with
// their exact texts and exit statuses for each file kind, and a missing file.
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "simulation/weather.h"
#include "tests/simulation/timed-file-util.h"

namespace vexlar {
namespace {

// The order of these kinds matters: field() indexes its table of file-name buffers by it, and the
// missing-file test indexes its kind names by the first four.
enum Kind { CVF, DVF, WTH, CTM, WPC };

// One frame fault: the file text and the run's days that the kind's init is given, an optional
// read after it, and what the run must print before it exits with status 2.
struct FrameFault {
    const char* label;
    Kind kind;
    int day0, day1;      // the run's days
    const char* text;    // the file
    // At -1 the fault must show during init; otherwise the test also reads up to this time on
    // day0, as wth_decreasing does with 7200 to reach the out-of-order record after the first
    // hour.
    int read_until;      // time of day read to after the initialisation; -1 none
    const char* expect;  // what standard error shows
    size_t path_length = 0;   // the file's path is this long (folders of its own), 0: v.txt
};

// Lets gtest name a failing case by its label rather than dumping the struct.
void PrintTo(const FrameFault& f, std::ostream* os) { *os << f.label; }

// Each expect is a regular expression matched against standard error, so literal parentheses are
// escaped and .* spans the lines between the ERROR or WARNING and the FATAL.
const FrameFault kFaults[] = {
    {"cvf_version", CVF, 1, 1, "ContinuousValuesFile VexlarW 2.0\nd\n1/1 1/1\n0\n1/1 0:00:00\n", -1,
     "WARNING Bad CVF: .*v.txt\n.*FATAL Invalid header: ContinuousValuesFile VexlarW 2.0\n"},
    {"cvf_dates_collected", CVF, 2, 5, "ContinuousValuesFile VexlarW 2.1\nd\n1/4 1/3\n1\nx\n", -1,
     "ERROR Invalid CVF date sequence: 1/3, the last date, is before 1/4, the first\n  in .*v.txt, line 3, the "
     "line after the description: the first and "
     "the last date of the file, m/d each.*ERROR Start date not on CVF file .*v.txt: the run starts Jan02 "
     "\\(start_date in Run Control; 1/2 in the file\\), the file's first date is 1/4: make the file begin on "
     "or before it, or start the run later\n.*ERROR End date not on CVF file .*v.txt: the run ends Jan05 "
     "\\(end_date in Run Control; 1/5 in the file\\), the file's last date is 1/3: make the file go on to "
     "it, or end the run earlier\n.*FATAL Fix CVF file or control node errors\n"},
    {"cvf_date_without_time", CVF, 1, 1, "ContinuousValuesFile VexlarW 2.1\nd\n1/1 1/1\n1\nx\n1/1", -1,
     "ERROR Expecting time after read date 1/1\n"
     ".*FATAL Bad day, bad time, or end-of-file, in first hourly entry of CVF file .*v.txt\n  in .*v.txt, "
     "line 6, a record: it begins with a date m/d and a time h:mm:ss"},
    {"dvf_kind", DVF, 1, 1, "DiscreteValueFile VexlarW 2.1\nd\n1/1 1/1\n0\n", -1,
     "WARNING Bad DVF: .*v.txt\n.*FATAL Invalid header: DiscreteValueFile VexlarW 2.1\n"},
    {"dvf_start", DVF, 1, 1, "DiscreteValuesFile VexlarW 2.1\nd\n1/2 1/3\n0\n", -1,
     "FATAL Start date not on DVF file .*v.txt: the run starts Jan01 \\(start_date in Run Control; 1/1 in "
     "the file\\), the file's first date is 1/2: make the file begin on or before it, or start the run "
     "later\n  in .*v.txt, line 3, the line after the description"},
    {"wth_end", WTH, 1, 2, "WeatherFile VexlarW 2.0\nd\n1/1 1/1\n1/1 1 1 0 0\n", -1,
     "FATAL End date not on weather file .*v.txt: the run ends Jan02 \\(end_date in Run Control; 1/2 in "
     "the file\\), the file's last date is 1/1: make the file go on to it, or end the run earlier\n  in "
     ".*v.txt, line 3, the line after the description"},
    {"wth_end_over_the_year_end", WTH, 365, 1, "WeatherFile VexlarW 2.0\nd\n1/1 12/30\n", -1,
     "FATAL End date not on weather file .*v.txt: the run ends Dec31 \\(it goes past the year's end; "
     "12/31 in the file\\), the file's last date is 12/30: "},
    {"wth_sequence", WTH, 1, 1, "WeatherFile VexlarW 2.0\nd\n1/2 1/1\n", -1,
     "FATAL Invalid weather file date sequence: 1/1, the last date, is before 1/2, the first\n"},
    {"wth_day_table_date", WTH, 1, 2, "WeatherFile VexlarW 2.0\nd\n1/1 1/2\n1/1 1 1 0 0\n1/3 1 1 0 0\n", -1,
     "FATAL Incorrect weather file date: 1/3\n"},
    {"wth_day_type", WTH, 1, 2, "WeatherFile VexlarW 2.0\nd\n1/1 1/2\n1/1 1 1 0 0\n1/2 8 13 0 0\n", -1,
     "WARNING Invalid day of week in weather file; day 1/2: 8 in .*v.txt, line 5, where 1 to 7 belongs\n.*"
     "FATAL Invalid day type in weather file; day 1/2\n"},
    // Day types run from 1: a 0 would select no day schedule.
    {"wth_day_type_zero", WTH, 1, 1, "WeatherFile VexlarW 2.0\nd\n1/1 1/1\n1/1 1 0 0 0\n", -1,
     "FATAL Invalid day type in weather file; day 1/1\n"},
    {"wth_decreasing", WTH, 1, 2, "WeatherFile VexlarW 2.0\nd\n1/1 1/2\n1/1 1 1 0 0\n1/2 2 1 0 0\n"
     "1/1 01:00:00 280 101325 0 0 0 0 0 0 0 0\n1/1 00:30:00 280 101325 0 0 0 0 0 0 0 0\n", 7200,
     "ERROR File day-times decrease near day 1/1 time 00:30:00\n.*FATAL Error encountered while reading WTH file .*v.txt\n"},
    {"wth_short_record", WTH, 1, 2, "WeatherFile VexlarW 2.0\nd\n1/1 1/2\n1/1 1 1 0 0\n1/2 2 1 0 0\n"
     "1/1 01:00:00 280 101325 0 0 0 0 0 0 0 0\n1/1 02:00:00 280 101325 0 0\n1/1 03:00:00 280 101325 0 0 0 0 0 0 0 0\n",
     7200, "ERROR 1/1 is not a \\(valid\\) number\n  in .*v.txt, line 8, value 5 of the record of 1/1 "
     "02:00:00: a record is a date m/d, a time h:mm:ss and ten numbers.*FATAL Error encountered while reading WTH file .*v.txt\n"},
    {"ctm_version", CTM, 1, 1, "SpeciesFile VexlarW 2.1\nd\n1/1 1/1\n0\n", -1,
     "WARNING Bad contaminant file: .*v.txt\n.*FATAL Invalid header: SpeciesFile VexlarW 2.1\n"},
    // A count below 0 is no table: refused before anything is sized or looped by it.
    // Each name costs two words, its own and its value in the first record: the four bytes
    // after the count hold two words, not four.
    {"cvf_names_beyond_the_file", CVF, 1, 1, "ContinuousValuesFile VexlarW 2.1\nd\n1/1 1/1\n2\na\nb\n", -1,
     "FATAL Invalid count 2 in CVF file\n"},
    {"ctm_count_negative", CTM, 1, 1, "SpeciesFile VexlarW 2.0\nd\n1/1 1/1\n-1\n1/1 00:00:00\n", -1,
     "FATAL Invalid count -1 in CTM file\n"},
    // The header names the kind, the program that wrote it and the version.
    {"wth_writer", WTH, 1, 1, "WeatherFile VexlarX 2.0\nd\n1/1 1/1\n1/1 1 1 0 0\n", -1,
     "WARNING Bad weather file: .*v.txt\n.*FATAL Invalid header: WeatherFile VexlarX 2.0\n"},
    {"ctm_no_records", CTM, 1, 1, "SpeciesFile VexlarW 2.0\nd\n1/1 1/1\n1 CO2\n", -1,
     "FATAL Bad day, bad time, or end-of-file, in first hourly entry of CTM file .*v.txt\n"},
    {"ctm_start", CTM, 5, 5, "SpeciesFile VexlarW 2.0\nd\n1/6 1/9\n0\n", -1, "FATAL Start date not on CTM file .*v.txt: the "
     "run starts Jan05 \\(start_date in Run Control; 1/5 in the file\\), the file's first date is 1/6: "},
    {"wpc_without_envelope_list", WPC, 1, 1, "WPCfile VexlarW 2.4\nd\n", -1,
     "FATAL No path or duct terminal takes its values from the WPC file: add 2 \\(wind pressure\\) or 4 "
     "\\(ambient mass fractions\\) to the flags of each path or terminal at the ambient that should, or "
     "switch the WPC file off in Run Control\n"},
    // The place under the ERROR holds a path of a thousand characters and what follows it.
    {"wth_bad_number_in_a_long_path", WTH, 1, 1, "WeatherFile VexlarW 2.0\nd\n1/1 1/1\n1/1 1 1 0 0\n"
     "1/1 00:00:00 280 1O1325 0 0 0 0 0 0 0 0\n", -1,
     "ERROR 1O1325 is not a \\(valid\\) number\n  in .*/v.txt, line 5, value 2 of the record of 1/1 "
     "00:00:00: a record is a date m/d, a time h:mm:ss and ten numbers: .* and five more, read and not used\n"
     ".*FATAL Error encountered while reading WTH file .*/v.txt\n", 1020},
};

// A path of `length` characters in the test's directory ending in v.txt, its folders made.
std::string longPath(const std::string& dir, size_t length)
{
    // Each loop turn adds a folder of 199 characters plus a slash; the loop stops when fewer than
    // 206 characters remain, so the last folder gets at most 200. With a 20-character dir and
    // length 1020: 220, 420, 620, 820, then 194 f's and a slash make 1015 and v.txt makes 1020.
    std::string path = dir;
    while (path.size() + 200 + 6 < length) {
        path += std::string(199, 'd') + "/";
        mkdir(path.c_str(), 0700);
    }
    // length - size - 6 leaves room for this slash and the five characters of v.txt, so the result
    // is exactly length; it needs length to be at least dir's size plus 6.
    path += std::string(length - path.size() - 6, 'f') + "/";
    // Every folder is made as it is named, so the file can be written at the end of the chain.
    mkdir(path.c_str(), 0700);
    return path + "v.txt";
}

// Starts the reader of the given kind for the run's days; all but the DVF reader also get a
// trailing 1.
void init(Kind kind, int day0, int day1)
{
    switch (kind) {
    case CVF: CVF_init_data(day0, day1, 1); break;
    case DVF: DVF_init_data(day0, day1); break;
    case WTH: WTH_init(day0, day1, 1); break;
    case CTM: CTM_init(day0, day1, 1); break;
    case WPC: WPC_init(day0, day1, 1); break;
    }
}

// Reads the kind's file up to time on day, passing start through; WPC is the default so every path
// returns a value.
int get(Kind kind, int day, int time, int start)
{
    switch (kind) {
    case CVF: return CVF_get(day, time, start);
    case DVF: return DVF_get(day, time, start);
    case WTH: return WTH_get(day, time, start);
    case CTM: return CTM_get(day, time, start);
    default: return WPC_get(day, time, start);
    }
}

// Returns the global buffer that holds the path of the kind's file, picked by the enum's order.
char* field(Kind kind)
{
    char* fields[] = {_CVFfile, _DVFfile, _WTHfile, _CTMfile, _WPCfile};
    return fields[kind];
}

// TimedFileTest supplies the scratch dir and the name and file helpers; the parameter is one row
// of kFaults.
class TimedFileFrame : public TimedFileTest, public ::testing::WithParamInterface<FrameFault> {};

TEST_P(TimedFileFrame, FaultEndsTheRunWithItsMessages)
{
    const FrameFault& c = GetParam();
    // file() is given the path relative to the test's directory, and name() stores what it returns
    // in the kind's path buffer.
    std::string path = c.path_length ? longPath(dir, c.path_length) : dir + "v.txt";
    name(field(c.kind), file(path.substr(dir.size()), c.text));
    // Checks that longPath reached the requested length; without one the check compares the size
    // with itself and always holds.
    ASSERT_EQ(path.size(), c.path_length ? c.path_length : path.size());
    // Init and the optional read run in the death test's child, so the fatal exit ends only that
    // process; the regex must match its standard error and its status must be 2.
    EXPECT_EXIT(
        {
            init(c.kind, c.day0, c.day1);
            if (c.read_until >= 0) get(c.kind, c.day0, c.read_until, 0);
        },
        ::testing::ExitedWithCode(2), c.expect);
}

// The label becomes the test's name, so each label must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Faults, TimedFileFrame, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FrameFault>& i) { return std::string(i.param.label); });

using TimedFileOpen = TimedFileTest;

// An unopenable file ends the run with status 1, not the 2 of a bad file, and the message names
// the kind in words; WPC is left out of the loop.
TEST_F(TimedFileOpen, FileThatCannotBeOpenedIsNamedByItsKindAndEndsTheRunWithStatusOne)
{
    // Indexed by Kind, so these must stay in the order CVF, DVF, WTH, CTM.
    const char* const kinds[] = {"continuous values", "discrete values", "weather", "ambient contaminant"};
    for (Kind kind : {CVF, DVF, WTH, CTM}) {
        // Every kind reads the same missing path from its own buffer, so each pass of the loop is
        // a separate death test.
        name(field(kind), dir + "missing.txt");
        EXPECT_EXIT(init(kind, 1, 1), ::testing::ExitedWithCode(1),
                    std::string("ERROR Could not open ") + kinds[kind] + " file " + dir +
                        "missing.txt: No such file or directory\n");
    }
}

}  // namespace
}  // namespace vexlar

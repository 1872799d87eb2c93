// End to end: the mistakes a user makes in a project file, each run by the real vexlar-x
// on ventilated-co2.prj with one or two lines changed. A plausible value that does nothing
// gets a WARNING that says what the run does instead, and the run still writes its
// results; a word the reader cannot take is an ERROR followed by the file, the line, the
// section and the record or field where it stands, on the terminal and in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e-sqlite.h"
#include "e2e-util.h"
#include "tests/param-names.h"

namespace {

const char* const CLOCK = "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00";
const Edit TRANSIENT{"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"};   // sim_mf 2
const Edit STIFF{"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"};                 // mf_solver 2

Edit clock(const std::string& line) { return {CLOCK, line}; }

struct Mistake {
    const char* name;
    std::vector<Edit> edits;
    int status;
    const char* level;     // "WARNING" or "ERROR": the text is the one message of this level
    const char* text;      // "%d" stands for the line of the first edit; "": no such message
    int listed;            // rows of the TIME table, -1 not checked
    int last_day, last_time;   // its last row, day 0 not checked
};

void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

// Ends before it starts on one day; lists more often than it steps.
const Edit BACKWARDS = clock("Jan01 0:00:00 Jan01 10:00:00 Jan01 8:00:00 0:10:00 0:10:00 1:00:00");
const char* const ONE_STEP = "End time 08:00:00 is not after the start time 10:00:00 on Jan01: the "
                             "run ends after its first step, at 10:10:00";
const Edit SHORT_LISTING =
    clock("Jan01 0:00:00 Jan01 0:00:00 Jan01 2:00:00 0:10:00 0:05:00 6:00:00");

const Edit SEVEN_MINUTES = clock("Jan01 0:00:00 Jan01 0:00:00 Jan01 2:00:00 0:05:00 0:07:00 6:00:00");

const Mistake MISTAKES[] = {
    {"SourceNamingASpeciesNotSimulated", {{"1 CO2 ccf people", "1 C02 ccf people"}}, 0, "WARNING",
     "Source/sink element people names species C02, which is not simulated: it releases and "
     "removes nothing", 1, 1, 0},
    // Dec30, Dec31 and Jan01.
    {"EndDateBeforeStartDate",
     {TRANSIENT, clock("Jan01 0:00:00 Dec30 0:00:00 Jan01 2:00:00 1:00:00 1:00:00 6:00:00")}, 0,
     "WARNING",
     "End date Jan01 is before the start date Dec30: the run wraps the year and runs 3 days",
     -1, 1, 7200},
    {"EndTimeBeforeStartTimeImplicit", {TRANSIENT, BACKWARDS}, 0, "WARNING", ONE_STEP, 2, 1, 36600},
    {"EndTimeBeforeStartTimeStiff", {TRANSIENT, STIFF, BACKWARDS}, 0, "WARNING", ONE_STEP, 2, 1,
     36600},
    // Two hours listed every 10 min by the implicit method, every 5 min by the integrator.
    {"ListingStepShorterThanTimeStep", {TRANSIENT, SHORT_LISTING}, 0, "WARNING",
     "Listing time step 00:05:00 is shorter than the time step 00:10:00: results are listed only "
     "at the ends of time steps", 13, 1, 7200},
    {"ListingStepShorterThanTimeStepStiff", {TRANSIENT, STIFF, SHORT_LISTING}, 0, "WARNING", "",
     25, 1, 7200},
    // Seven-minute listings of five-minute steps: the step ends meet them every 35 min, at
    // 0:00, 0:35, 1:10 and 1:45 of two hours. The stiff integrator lists every 7 min.
    {"ListingStepNotAMultipleOfTheTimeStep", {TRANSIENT, SEVEN_MINUTES}, 0, "WARNING",
     "Listing time step 00:07:00 is not a multiple of the time step 00:05:00: results are listed every "
     "00:35:00, at the step ends that are multiples of both", 4, 1, 6300},
    {"ListingStepNotAMultipleOfTheTimeStepStiff", {TRANSIENT, STIFF, SEVEN_MINUTES}, 0, "WARNING", "", 18, 1,
     7140},
    {"WeatherFileUnderSteadyAirflow", {{"null   ! weather file", "gone.wth   ! weather file"}}, 0,
     "WARNING",
     "Weather file gone.wth is not read: airflow is steady (sim_af 0): the ambient state of Run "
     "Control is used", 1, 1, 0},
    {"BadDateInRunControl",
     {clock("Jan01 0:00:00 Jna01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00")}, 2, "ERROR",
     "Jna01 is not a valid date\n  in mistake.prj, line %d, Run Control section, field start_date",
     -1, 0, 0},
    {"BadFloatInAZone",
     {{"1 3 0 0 0 1 0 50 293.15 0 Room", "1 3 0 0 0 1 0 50 293.15 7S Room 0 0 0 0 0 0 0 0"}}, 2,
     "ERROR", "Bad float value: 7S\n  in mistake.prj, line %d, Zone section, record 1", -1, 0, 0},
    // A tolerance that is no number: once, as written, at its field, with a value that works.
    {"StiffToleranceNotANumber", {{"1 1e-4 1e-15 0", "0 nan 1e-15 0"}, TRANSIENT, STIFF}, 2, "ERROR",
     "Invalid cv_rtol nan in Run Control: set the stiff integrator's relative tolerance above 0 (e.g. "
     "1e-6)\n  in mistake.prj, line %d, Run Control section, field cv_rtol", -1, 0, 0},
    // The outdoor state of Run Control: a pressure in kPa, and words that are no number,
    // each once, at its field.
    {"ZoneTemperatureInCelsius",
     {{"1 3 0 0 0 1 0 50 293.15 0 Room", "1 3 0 0 0 1 0 50 20 0 Room 0 0 0 0 0 0 0 0"}}, 2, "ERROR",
     "Invalid temperature, zone 1 (Room): 20 K, below 150 K: temperatures are in K (20 C is 293.15 K)\n"
     "  in mistake.prj, line %d, Zone section, record 1", -1, 0, 0},
    // A word the reader refuses is its record's one ERROR: no check of the value put in for it.
    {"ZoneVolumeBeyondFloat",
     {{"1 3 0 0 0 1 0 50 293.15 0 Room", "1 3 0 0 0 1 0 1e300 293.15 0 Room 0 0 0 0 0 0 0 0"}}, 2, "ERROR",
     "Bad float value: 1e300\n  in mistake.prj, line %d, Zone section, record 1", -1, 0, 0},
    {"ElementTypeMisspelt", {{"1 0 plr_orfc Opening", "1 0 plr_orfx Opening"}}, 2, "ERROR",
     "Undefined Element Type: plr_orfx\n  in mistake.prj, line %d, Airflow Element section, record 1", -1, 0, 0},
    {"BarometricPressureInKilopascals", {{"293.15 101325 0 0 0 1", "293.15 101.325 0 0 0 1 0 0 0 0"}}, 2, "ERROR",
     "Invalid barometric pressure 101.325 Pa in Run Control (outdoor air of 0.0012041 kg/m3): set Pbar, the "
     "outdoor barometric pressure in Pa, near 101325 (e.g. 101325 at sea level)\n  in mistake.prj, line %d, "
     "Run Control section, field Pbar", -1, 0, 0},
    {"AmbientTemperatureNotANumber", {{"293.15 101325 0 0 0 1", "nan 101325 0 0 0 1 0 0 0 0"}}, 2, "ERROR",
     "Bad float value: nan\n  in mistake.prj, line %d, Run Control section, field Tambt", -1, 0, 0},
    {"DayTypeNotANumber", {{"293.15 101325 0 0 0 1", "293.15 101325 0 0 0 x 0 0 0 0"}}, 2, "ERROR",
     "Bad short integer: x\n  in mistake.prj, line %d, Run Control section, field day_type", -1, 0, 0},
    // Three people written as three emission lines: the line the count promises is missing.
    {"OccupantCountingPeople",
     {{"0 ! occupants", "1 ! occupants\n1 1 3 3.0 0\nThree workers\n1 1 1 1 1 1 1 1 1 1 1 1\nCO2 0 5e-6 0 0"},
      {"0 ! occupancy schedules", "1 ! occupancy schedules\n1 2 0 day\nAll day\n0:00:00 1 0 0 0\n24:00:00 1 0 0 0"}},
     2, "ERROR",
     "Emission line 2 of 3 of exposure 1 missing: -999 ends the section where it belongs; set the record's third "
     "word, the number of emission lines, to 1\n  in mistake.prj, line 109, Occupant Exposure section, record 1",
     -1, 0, 0},
    // A NUL byte where a blank belongs: one ERROR, the words after it never read out of step.
    {"NulForABlankInRunControl", {{"293.15 101325 0 0 0 1", std::string("293.15") + '\0' + "101325 0 0 0 1 0 0 0 0"}}, 2,
     "ERROR", "A NUL byte (character 0) in mistake.prj, line %d: the file is damaged or not a text file; save it again as text",
     -1, 0, 0},
    // Saved by an editor that puts a byte-order mark before the first line.
    {"ProjectWithAByteOrderMark", {{"VexlarW 3.4.0.0 0", "\xEF\xBB\xBFVexlarW 3.4.0.0 0"}}, 0, "ERROR", "",
     1, 1, 0},
    // A bad reference is its record's one ERROR: the section's count is right.
    {"BadReferenceInASource", {{"1 1 1 0 0 1 0", "1 1 3 0 0 1 0 0 0 0 0 0 0 0 0 0 0"}}, 2, "ERROR",
     "Invalid element number, source 1\n  in mistake.prj, line %d, Source/Sink section, record 1",
     -1, 0, 0},
    // 400 ppm written where the mass fraction 6.08e-4 belongs: refused by the reader, at -t
    // as in the run, not by the transport once the run is under way.
    {"OutdoorConcentrationInPpm",
     {{"1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840 0 0 0 0 0 0 CO2", "1 0 0 44.0 0 0 0 1.6e-5 400 840 0 0 0 0 0 0 CO2"}}, 2,
     "ERROR",
     "Invalid outdoor mass fraction 400 of species CO2: it lies between 0 and 1 [kg/kg] (400 ppm of CO2 is "
     "6.08e-4 kg/kg)\n  in mistake.prj, line %d, Species section, record 1", -1, 0, 0},
    // Fans on at 18:00 and off at 8:00 written in that order: the schedule would never reach
    // the later point.
    {"DaySchedulePointsOutOfOrder",
     {{"0 ! day schedules",
       "1 ! day schedules\n1 4 0 0 0 fans\nFan hours\n0:00:00 0\n18:00:00 1\n08:00:00 0\n24:00:00 0"}},
     2, "ERROR",
     "Day schedule 1: time 08:00:00 of point 3 is before 18:00:00 of point 2: the times of a day schedule "
     "increase through the day, from 0:00:00 to 24:00:00\n  in mistake.prj, line 51, Day Schedule section, "
     "record 1", -1, 0, 0},
    {"ZoneNameOfThirtyEightCharacters",
     {{"1 3 0 0 0 1 0 50 293.15 0 Room", "1 3 0 0 0 1 0 50 293.15 0 East_wing_meeting_room_on_level_two_AB 0 0 0 0 0 0 0 0"}},
     2, "ERROR",
     "Name East_wing_meeting_room_on_level_two_AB is too long: 38 characters, where at most 31 fit; shorten "
     "it\n  in mistake.prj, line %d, Zone section, record 1", -1, 0, 0},
    // A sensor of path 1's flow with the path's number and its kind exchanged: it names zone 2.
    {"SensorWordsOutOfOrder",
     {{"0 ! controls", "1 ! controls\n1 sns 1 0 0 0 0 flow\nSupply flow\n0 1 0 0 2 1 2 0 0 0 0 CO2"}}, 2, "ERROR",
     "Invalid zone 2, control 1: the project's zones are numbered 1 to 1; a sensor's line holds its offset, scale, "
     "time constant, a word not used, the number sensed, its kind (1 zone, 2 path, 3 junction, 4 duct, 5 occupant, "
     "6 terminal), the measure (0 mass fraction, 1 temperature, 2 flow, 3 pressure, 4 gauge pressure, 5 "
     "occupancy), x, y, z, a word not used and the species\n  in mistake.prj, line 78, Controls section, record 1",
     -1, 0, 0},
    // Three zeros too many: air that thin ends the run at its first airflow solution.
    {"ZoneTemperatureAThousandTimesTooHigh",
     {{"1 3 0 0 0 1 0 50 293.15 0 Room", "1 3 0 0 0 1 0 50 293150 0 Room 0 0 0 0 0 0 0 0"}}, 2, "ERROR",
     "Invalid temperature, zone 1 (Room): 293150 K leaves air of 0.0012041 kg/m3 at 101325 Pa: temperatures are in "
     "K (20 C is 293.15 K)\n  in mistake.prj, line %d, Zone section, record 1", -1, 0, 0},
    {"ZoneConcentrationInPpm", {{"1 6.08e-4", "1 400"}}, 2, "ERROR",
     "Initial mass fraction 400 of CO2 above 1: it lies between 0 and 1 [kg/kg] (400 ppm of CO2 is 6.08e-4 kg/kg)\n"
     "  in mistake.prj, line %d, Zone CC section, record 1", -1, 0, 0},
    {"SectionCountAboveItsRecords", {{"1 ! sources", "2 ! sources"}}, 2, "ERROR",
     "S/S number mis-match: 2 expected, -999 found: the section ends after 1 record, so set its "
     "count to 1", -1, 0, 0},
    {"SectionCountBelowItsRecords", {{"1 ! sources", "0 ! sources"}}, 2, "ERROR",
     "PRJ read error in Source/Sink section; enable the echo feature then see Log file for where "
     "error occurred: the count says 0 records; after them the file has 1 where -999 should end "
     "the section", -1, 0, 0},
};

// The line (from 1) of the text that begins with head; 0 when none does.
int lineOf(const std::string& text, const std::string& head)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.rfind(head, 0) == 0) return n;
    }
    return 0;
}

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class UserMistake : public E2eTest, public ::testing::WithParamInterface<Mistake> {};

TEST_P(UserMistake, GetsItsMessageAndLosesNothing)
{
    const Mistake& m = GetParam();
    std::string prj = slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/ventilated-co2.prj");
    std::string text = edited(prj, m.edits);
    std::ofstream(dir + "mistake.prj") << text;
    char message[1024];
    snprintf(message, sizeof message, m.text, lineOf(text, m.edits.front().second));

    Outcome r = runEngine("mistake", "mistake.prj");
    EXPECT_EQ(r.status, m.status) << r.err;
    std::string level = m.level;
    if (message[0]) {
        EXPECT_NE(r.err.find(level + " " + message + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.log.find(std::string("\n ") + message + "\n"), std::string::npos) << r.log;
    }
    EXPECT_EQ(occurrences(r.err, level + " "), message[0] ? 1 : 0) << r.err;

    std::string db = dir + "mistake.sqlite3";
    if (m.status != 0) {
        EXPECT_NE(r.err.find("FATAL Project file errors must be fixed.\n"), std::string::npos);
        EXPECT_FALSE(exists(db));
        return;
    }
    EXPECT_NE(r.log.find("Simulation completed successfully."), std::string::npos) << r.log;
    auto times = sqlRows(db, "SELECT dayofyear, Time FROM TIME ORDER BY TimeID");
    ASSERT_FALSE(times.empty());
    if (m.listed >= 0) {
        EXPECT_EQ((int)times.size(), m.listed);
    }
    if (m.last_day > 0) {
        EXPECT_EQ(times.back()[0], m.last_day);
        EXPECT_EQ(times.back()[1], m.last_time);
    }
}

INSTANTIATE_TEST_SUITE_P(ProjectFile, UserMistake, ::testing::ValuesIn(MISTAKES),
                         testnames::named([](const Mistake& m) { return std::string(m.name); }));

}  // namespace

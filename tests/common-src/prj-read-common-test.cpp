// Section readers of species, levels, day and week schedules, wind profiles and kinetic
// reactions: the records they fill, the simulated-species list, each mis-match and
// cross-reference message, and the fits and fall-backs of wind profiles.
#include "common-src/prj-read-common.h"

#include <gtest/gtest.h>

#include "tests/common-src/section-test-util.h"
#include "tests/param-names.h"

namespace vexlar {
namespace {

using testutil::SectionTest;

// ---- Species ----------------------------------------------------------------------------------

const char* kThreeSpecies =
    "3\n"
    "! no  -  nontr  molar  diam  dens  decay  diff  conc  cp  uv  - - - - -  name\n"
    "1 0 1 28.0 0 0 0 0 0.0 1040.0 0 0 0 0 0 0 N2\n"
    "nitrogen\n"
    "2 0 0 44.0 0 0 0 1.6e-5 6e-4 846 0.5 0 0 0 0 0 CO2\n"
    "carbon dioxide\n"
    "3 0 0 30 1e-6 1000 0 0 0 1000 0 0 0 0 0 0 PM1\n"
    "particles of one micron\n"
    "-999\n"
    "next\n";

// A simulated-species list of "0" reads every record through -999 but keeps none, so no
// per-species array is allocated.
TEST_F(SectionTest, UnsimulatedSpeciesAreReadAndDropped)
{
    // The section opens with the simulated-species list (its count, then species numbers),
    // followed by the record count and the records.
    input(std::string("0\n") + kThreeSpecies);
    EXPECT_EQ(0, species_read(pool.get()));
    EXPECT_EQ(0, _nctm);
    EXPECT_EQ(nullptr, _ctm);
    EXPECT_EQ(nullptr, _Rs);
    EXPECT_EQ(nullptr, _Cp);
    EXPECT_EQ(nullptr, _penf);
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
    EXPECT_NE(std::string::npos, log().find("Speices section read successfully.\n"));
    // The reader stops right after -999, so the word that follows the section is still unread.
    EXPECT_EQ("next", next_word());
}

// "2 3 1" simulates species 3 and 1: _ctm follows the list order, not file order, so PM1 is slot 0
// and N2 is slot 1.
TEST_F(SectionTest, SimulatedSpeciesFollowTheListOrder)
{
    input(std::string("2 3 1\n") + kThreeSpecies);
    EXPECT_EQ(2, species_read(pool.get()));
    ASSERT_EQ(2, _nctm);
    EXPECT_EQ(3, _ctm[0].number);
    EXPECT_STREQ("PM1", _ctm[0].name);
    EXPECT_FLOAT_EQ(1e-6f, _ctm[0].mean_diameter);
    EXPECT_FLOAT_EQ(1000.0f, _ctm[0].effective_density);
    EXPECT_EQ(1, _ctm[1].number);
    EXPECT_STREQ("N2", _ctm[1].name);
    EXPECT_EQ(1, _ctm[1].non_trace);
    // Only N2 has the third field set (non-trace), so one non-trace species is counted among the
    // simulated ones.
    EXPECT_EQ(1, _nntc);
    // The gas constant is 8314.41 divided by the molar mass: for N2 that is 8314.41 / 28 ≈ 296.94,
    // and cv is cp minus that, 1040 − 296.94 ≈ 743.06. _Rs and _Cp repeat these per simulated
    // slot.
    EXPECT_FLOAT_EQ(8314.41f / 28.0f, _ctm[1].gas_const);
    EXPECT_FLOAT_EQ(1040.0f - 8314.41f / 28.0f, _ctm[1].cv);
    EXPECT_DOUBLE_EQ(_ctm[1].gas_const, _Rs[1]);
    EXPECT_DOUBLE_EQ(1040.0, _Cp[1]);
    // Every simulated species gets a penetration factor of 1.
    EXPECT_EQ(1.0f, _penf[0]);
    EXPECT_EQ(1.0f, _penf[1]);
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

// In a record, the eighth to eleventh fields are the diffusivity, default concentration, cp and UV
// coefficient. CO2 is a trace species, so nothing is counted as non-trace.
TEST_F(SectionTest, SpeciesDiffusivityDecayAndUvAreKept)
{
    input(std::string("1 2\n") + kThreeSpecies);
    species_read(pool.get());
    EXPECT_FLOAT_EQ(1.6e-5f, _ctm[0].diffusivity);
    EXPECT_FLOAT_EQ(6e-4f, _ctm[0].default_conc);
    EXPECT_FLOAT_EQ(0.5f, _ctm[0].uv_coef);
    EXPECT_FLOAT_EQ(846.0f, _ctm[0].cp);
    EXPECT_EQ(0, _nntc);
}

// Species 2 decays at 1e-4 1/s and is simulated, species 1 decays at 5e-5 1/s and is not:
// one WARNING, for species 2, read once whatever else the record holds.
TEST_F(SectionTest, DecayConstantOfASimulatedSpeciesIsAWarning)
{
    // Species 1 decays too, but it is not in the list "2 2 3", so it draws no warning.
    input("2 2 3\n3\n"
          "1 0 1 28.0 0 0 5e-5 0 0.0 1040.0 0 0 0 0 0 0 N2\nnitrogen\n"
          "2 0 0 44.0 0 0 1e-4 1.6e-5 6e-4 846 0.5 0 0 0 0 0 CO2\ncarbon dioxide\n"
          "3 0 0 30 1e-6 1000 0 0 0 1000 0 0 0 0 0 0 PM1\nparticles\n-999\n");
    EXPECT_EQ(2, species_read(pool.get()));
    EXPECT_FLOAT_EQ(1e-4f, _ctm[0].decay_constant);
    EXPECT_EQ(1, msgs.count("WARNING")) << msgs.dump();
    // The warning prints the constant 1e-4 as 0.0001.
    EXPECT_TRUE(msgs.has("WARNING", " Decay constant 0.0001 1/s of species CO2 is not applied; "
                                    "a kinetic reaction models decay\n"))
        << msgs.dump();
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

// One faulty section: text is the whole input, and message is a part of one expected ERROR
// message.
struct SpeciesFault {
    const char* text;
    const char* message;
};

class SpeciesFaults : public SectionTest, public ::testing::WithParamInterface<SpeciesFault> {};

// Each fault must raise at least one counted error carrying its message.
TEST_P(SpeciesFaults, AreCountedErrors)
{
    input(GetParam().text);
    species_read(pool.get());
    EXPECT_GE(msgs.errors(), 1);
    EXPECT_TRUE(msgs.has("ERROR", GetParam().message)) << msgs.dump();
}

// The cases are: a record numbered 3 after 1; a file that ends before -999; a simulated number
// given twice; a simulated number with no record; a simulated species with molar mass 0; and a
// negative record count.
INSTANTIATE_TEST_SUITE_P(
    Species, SpeciesFaults,
    ::testing::Values(
        SpeciesFault{"1 1\n2\n1 0 0 28 0 0 0 0 0 1000 0 0 0 0 0 0 A\nd\n"
                     "3 0 0 28 0 0 0 0 0 1000 0 0 0 0 0 0 B\nd\n-999\n",
                     " Contaminant number mis-match: 2 expected, 3 found"},
        SpeciesFault{"1 1\n1\n1 0 0 28 0 0 0 0 0 1000 0 0 0 0 0 0 A\nd\n",
                     " PRJ read error in Species section; enable the echo feature then see Log "
                     "file for where error occurred: the count says 1 record; after it the file "
                     "ends where -999 should end the section\n"},
        SpeciesFault{"2 1 1\n1\n1 0 0 28 0 0 0 0 0 1000 0 0 0 0 0 0 A\nd\n-999\n",
                     " Simulated species number given twice: 1\n"},
        SpeciesFault{"2 1 4\n1\n1 0 0 28 0 0 0 0 0 1000 0 0 0 0 0 0 A\nd\n-999\n",
                     " No record for simulated species: 4\n"},
        SpeciesFault{"1 1\n1\n1 0 0 0 0 0 0 0 0 1000 0 0 0 0 0 0 A\nd\n-999\n",
                     " Invalid molar mass for species A\n"},
        SpeciesFault{"-1\n0\n-999\n", "Negative record count in Species section: -1"}),
    testnames::indexed([](const auto& c) { return std::string(c.message); }));

// The molar mass is checked only for simulated species: B (species 2) has 0, but only species 1 is
// listed.
TEST_F(SectionTest, MolarMassZeroOfAnUnsimulatedSpeciesIsHarmless)
{
    input("1 1\n2\n1 0 0 28 0 0 0 0 0 1000 0 0 0 0 0 0 A\nd\n"
          "2 0 0 0 0 0 0 0 0 1000 0 0 0 0 0 0 B\nd\n-999\n");
    species_read(pool.get());
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

// ---- Levels -----------------------------------------------------------------------------------

TEST_F(SectionTest, LevelsAreLinkedInFileOrderAndIconsSkipped)
{
    // A level record holds its number, reference height, height, icon count and name, with one
    // icon line per count: 2 under Ground, none under First, 1 under Roof.
    input("3\n"
          "1 0.0 3.0 2 0 0 Ground\n"
          "  14 1 2 5\n"
          "  15 3 4 6\n"
          "2 3.0 3.5 0 0 0 First\n"
          "3 6.5 3.5 1 0 0 Roof\n"
          "  5 0 0 1\n"
          "-999\n");
    // _LevList is indexed by level number from 1. _Lev0 and _LevH are the first and last levels,
    // linked both ways in file order.
    EXPECT_EQ(3, level_read(pool.get()));
    EXPECT_EQ(3, _nlev);
    EXPECT_EQ(_LevList[1], _Lev0);
    EXPECT_EQ(_LevList[3], _LevH);
    EXPECT_EQ(_LevList[2], _Lev0->next);
    EXPECT_EQ(_LevList[2], _LevH->prev);
    EXPECT_EQ(nullptr, _Lev0->prev);
    EXPECT_EQ(nullptr, _LevH->next);
    EXPECT_STREQ("First", _LevList[2]->name);
    EXPECT_FLOAT_EQ(6.5f, _LevList[3]->ref_height);
    EXPECT_FLOAT_EQ(3.5f, _LevList[3]->height);
    EXPECT_EQ(2, _LevList[2]->number);
    EXPECT_NE(std::string::npos, log().find("Level section read successfully.\n"));
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

// With no levels, no list is allocated and the chain stays empty.
TEST_F(SectionTest, EmptyLevelSectionAllocatesNoList)
{
    input("0\n-999\n");
    EXPECT_EQ(0, level_read(pool.get()));
    EXPECT_EQ(nullptr, _LevList);
    EXPECT_EQ(nullptr, _Lev0);
    EXPECT_EQ(0, msgs.errors());
}

// A level numbered 3 where 2 is expected gives exactly one error, so the reader reports no further
// fault for that record or after it.
TEST_F(SectionTest, LevelNumberMismatchStopsTheSection)
{
    input("2\n1 0 3 0 0 0 A\n3 3 3 0 0 0 B\n-999\n");
    level_read(pool.get());
    EXPECT_TRUE(msgs.has("ERROR", " Level number mis-match: 2 expected, 3 found: number the "
                                   "records of a section 1, 2, 3, ... in file order\n"))
        << msgs.dump();
    EXPECT_EQ(msgs.count("ERROR"), 1) << msgs.dump();
}

// ---- Day and week schedules -----------------------------------------------------------------

const char* kDaySchedules =
    "2\n"
    "1 3 1 0 0 office hours\n"
    "occupied from 8 to 18\n"
    "0:00:00 0.0\n"
    "12:00:00 1.0\n"
    "24:00:00 0.25\n"
    "2 2 0 0 0 on\n"
    "always on\n"
    "0 1\n"
    "86400 1\n"
    "-999\n";

// Record fields are the number, point count and shape, then the name; a description line and the
// points follow. A time may be written as h:mm:ss or as plain seconds: 12:00:00 becomes 43200, and
// "86400" is taken as it stands. A day schedule stays inactive until a week schedule refers to it.
TEST_F(SectionTest, DaySchedulesKeepTheirPointsAndShape)
{
    input(kDaySchedules);
    DaySchedRec* head = nullptr;
    EXPECT_EQ(2, dschd_read(&head, pool.get()));
    EXPECT_EQ(_DschList[1], head);
    const DaySchedRec* d = _DschList[1];
    ASSERT_EQ(3, d->npts);
    EXPECT_EQ(1, d->shape);
    EXPECT_EQ(43200, d->times[1]);
    EXPECT_EQ(86400, d->times[2]);
    EXPECT_FLOAT_EQ(0.25f, d->values[2]);
    EXPECT_EQ(0, _DschList[2]->shape);
    EXPECT_EQ(86400, _DschList[2]->times[1]);
    EXPECT_EQ(0, d->active_flag);
    EXPECT_NE(std::string::npos, log().find("Day Schedule section read successfully.\n"));
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

// The week record's twelve day-schedule numbers fill dsch[0] to dsch[11] in order, so slots 0 and
// 6 get schedule 2 and slots 1 to 5 get schedule 1. Each schedule named there is marked active.
TEST_F(SectionTest, WeekScheduleBindsDaySchedulesByDayType)
{
    input(std::string(kDaySchedules) +
          "1\n"
          "1 0 0 week1\n"
          "weekdays office, weekends on\n"
          "2 1 1 1 1 1 2 1 1 1 1 1\n"
          "-999\n");
    dschd_read(nullptr, pool.get());
    WeekSchedRec* head = nullptr;
    EXPECT_EQ(1, wschd_read(&head, 2, pool.get()));
    const WeekSchedRec* w = _WschList[1];
    EXPECT_EQ(w, head);
    EXPECT_EQ(_DschList[2], w->dsch[0]);
    EXPECT_EQ(_DschList[1], w->dsch[1]);
    EXPECT_EQ(_DschList[2], w->dsch[6]);
    EXPECT_EQ(0, w->use_count);
    EXPECT_EQ(1, _DschList[1]->active_flag);
    EXPECT_EQ(1, _DschList[2]->active_flag);
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

// In the list, 0 and 3 are each reported. Slot 2, which names 0, stays null.
TEST_F(SectionTest, WeekScheduleNamingDaySchedule0IsAnError)
{
    input(std::string(kDaySchedules) + "1\n1 0 0 w\nd\n1 1 0 1 1 1 1 1 1 1 1 3\n-999\n");
    dschd_read(nullptr, pool.get());
    wschd_read(nullptr, 2, pool.get());
    EXPECT_TRUE(msgs.has("ERROR", " Bad day-schedule: 0\n"));
    EXPECT_TRUE(msgs.has("ERROR", " Bad day-schedule: 3\n"));
    EXPECT_EQ(nullptr, _WschList[1]->dsch[2]);
}

// A point whose time is before the one above it: the schedule, sought forward, would never
// reach the points before it. Equal times (a step) are a schedule's own.
struct DayPoints {
    // Used as the test name.
    const char* name;
    const char* points;   // four points of day schedule 1
    const char* error;    // "" when it is read
};

// Makes GoogleTest print a case by its name rather than as bytes.
void PrintTo(const DayPoints& d, std::ostream* os) { *os << d.name; }

class DaySchedulePoints : public SectionTest, public ::testing::WithParamInterface<DayPoints> {};

// Schedule 1 declares 4 points. A run gives no error unless a time is lower than the one before
// it; then it gives exactly one, citing both times as HH:MM:SS and the points numbered from 1.
TEST_P(DaySchedulePoints, TimesThatDecreaseAreAnErrorNamingTheSchedule)
{
    input(std::string("1\n1 4 0 0 0 fans\nfan hours\n") + GetParam().points + "-999\n");
    dschd_read(nullptr, pool.get());
    const std::string error = GetParam().error;
    EXPECT_EQ(msgs.errors(), error.empty() ? 0 : 1) << msgs.dump();
    if (!error.empty()) {
        EXPECT_TRUE(msgs.has("ERROR", error)) << msgs.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    DaySchedule, DaySchedulePoints,
    ::testing::Values(DayPoints{"Increasing", "0:00:00 0\n8:00:00 1\n18:00:00 0\n24:00:00 0\n", ""},
                      DayPoints{"StepAtEightRepeatsItsTime", "0:00:00 0\n8:00:00 0\n8:00:00 1\n24:00:00 1\n", ""},
                      DayPoints{"TwoPointsExchanged", "0:00:00 0\n18:00:00 0\n8:00:00 1\n24:00:00 0\n",
                                "Day schedule 1: time 08:00:00 of point 3 is before 18:00:00 of point 2: the times "
                                "of a day schedule increase through the day, from 0:00:00 to 24:00:00"},
                      DayPoints{"EndOfDayFirst", "24:00:00 0\n0:00:00 0\n8:00:00 1\n18:00:00 0\n",
                                "Day schedule 1: time 00:00:00 of point 2 is before 24:00:00 of point 1"}),
    testnames::named([](const DayPoints& d) { return std::string(d.name); }));

// ---- Wind profiles ----------------------------------------------------------------------------

std::string wind_record(int number, int type, const std::string& points, int npts)
{
    // The record writes the point count before the type, the reverse of the argument order.
    return std::to_string(number) + " " + std::to_string(npts) + " " + std::to_string(type) +
           " wp" + std::to_string(number) + "\ndescription\n" + points;
}

// Both ends are 0.6, at azimuths 0 and 360, so the profile closes on itself.
const char* kPeriodic = "0 0.6\n90 -0.3\n180 -0.45\n270 -0.3\n360 0.6\n";

// Type 2 gives a spline fit, 3 a trigonometric fit and 5 a linear one. spline[2].a is the third
// point's Cp (−0.45), and spline[4].x is the last azimuth. The trig values expected are the sum
// (0.15) and difference (1.05) of the largest and smallest Cp, and the linear arrays are indexed
// from 0.
TEST_F(SectionTest, WindProfilesGetTheirFits)
{
    input("3\n" + wind_record(1, 2, kPeriodic, 5) + wind_record(2, 3, kPeriodic, 5) +
          wind_record(3, 5, kPeriodic, 5) + "-999\n");
    EXPECT_EQ(3, wind_read(nullptr, pool.get()));
    const WindProfileRec* sp = _WpfList[1];
    EXPECT_EQ(WPF_SPLINE, sp->fit_type);
    ASSERT_NE(nullptr, sp->spline);
    EXPECT_FLOAT_EQ(-0.45f, sp->spline[2].a);
    EXPECT_EQ(360.0f, sp->spline[4].x);
    const WindProfileRec* tr = _WpfList[2];
    EXPECT_EQ(WPF_TRIG, tr->fit_type);
    EXPECT_FLOAT_EQ(0.6f - 0.45f, tr->trig[0]);
    EXPECT_FLOAT_EQ(0.6f + 0.45f, tr->trig[1]);
    EXPECT_EQ(WPF_LINEAR, _WpfList[3]->fit_type);
    EXPECT_FLOAT_EQ(-0.3f, _WpfList[3]->wp_cp[3]);
    EXPECT_FLOAT_EQ(270.0f, _WpfList[3]->wp_azimuth[3]);
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
    EXPECT_NE(std::string::npos, log().find("WindP Profile section read successfully.\n"));
}

// Profile 1 begins at 0.6 and ends at 0.5, and profile 2 stops at azimuth 270. Each fit fails,
// falls back to linear with warnings and counts no error; the spline array is then null.
TEST_F(SectionTest, FailedWindFitsFallBackToLinearWithAWarning)
{
    input("2\n" + wind_record(1, 2, "0 0.6\n180 -0.4\n360 0.5\n", 3) +
          wind_record(2, 3, "0 0.6\n90 -0.3\n180 -0.4\n270 -0.3\n", 4) + "-999\n");
    wind_read(nullptr, pool.get());
    EXPECT_EQ(WPF_LINEAR, _WpfList[1]->fit_type);
    EXPECT_EQ(nullptr, _WpfList[1]->spline);
    EXPECT_EQ(WPF_LINEAR, _WpfList[2]->fit_type);
    EXPECT_TRUE(msgs.has("WARNING", "Wind pressure profile data is not periodic"));
    EXPECT_TRUE(msgs.has("WARNING", " Wind profile 1: spline fit failed, linear profile used\n"));
    EXPECT_TRUE(msgs.has("WARNING", " Wind profile 2: trigonometric fit failed"));
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
}

class WindAzimuthFaults : public SectionTest, public ::testing::WithParamInterface<const char*> {};

// Unlike day-schedule times, azimuths may not repeat: both 90 given twice and 180 followed by 90
// are errors.
TEST_P(WindAzimuthFaults, RepeatedOrDecreasingAzimuthsAreErrors)
{
    input("1\n" + wind_record(1, 1, GetParam(), 4) + "-999\n");
    wind_read(nullptr, pool.get());
    EXPECT_TRUE(msgs.has("ERROR", " Azimuths must increase, wind profile 1\n")) << msgs.dump();
}

INSTANTIATE_TEST_SUITE_P(Wind, WindAzimuthFaults,
                         ::testing::Values("0 0.6\n90 0.1\n90 -0.4\n360 0.6\n",
                                           "0 0.6\n180 0.1\n90 -0.4\n360 0.6\n"),
                         testnames::indexed([](const char* s) { return std::string(s); }));

// ---- Kinetic reactions ------------------------------------------------------------------------

TEST_F(SectionTest, ReactionTermsWithUnsimulatedSpeciesGetZeroRate)
{
    // The simulated species are indexed in this order: O3 is 0, NO is 1 and NO2 is 2.
    species({"O3", "NO", "NO2"});
    input("1\n"
          "1 3 ozone\n"
          "titration\n"
          "NO2 O3 -0.002\n"
          "HNO3 NO2 0.5\n"
          "NO2 CH4 0.7\n"
          "-999\n");
    // A reaction record holds its number, term count and name, then a description, then one
    // "product source coefficient" line per term. A term naming an unsimulated species keeps its
    // coefficient as 0, puts 0 in that species' index and logs a warning.
    EXPECT_EQ(1, kinetic_read(nullptr, nullptr, pool.get()));
    const ReactionRec* r = _KinrList[1];
    ASSERT_EQ(3, r->nterms);
    EXPECT_EQ(2, r->prod[0]);
    EXPECT_EQ(0, r->src[0]);
    EXPECT_FLOAT_EQ(-0.002f, r->coef[0]);
    EXPECT_EQ(0.0f, r->coef[1]);
    EXPECT_EQ(0, r->prod[1]);
    EXPECT_EQ(2, r->src[1]);
    EXPECT_EQ(0.0f, r->coef[2]);
    EXPECT_TRUE(msgs.has("WARNING", " Reaction product contaminant not simulated: HNO3\n"));
    EXPECT_TRUE(msgs.has("WARNING", " Reaction source contaminant not simulated: CH4\n"));
    EXPECT_EQ(0, msgs.errors()) << msgs.dump();
    EXPECT_NE(std::string::npos, log().find("Kinetic Reaction section read successfully.\n"));
}

TEST_F(SectionTest, ReactionNumberMismatchIsAnError)
{
    species({"A"});
    // The record is numbered 2 where 1 is expected.
    input("1\n2 0 r\nd\n-999\n");
    kinetic_read(nullptr, nullptr, pool.get());
    EXPECT_TRUE(msgs.has("ERROR", " Reaction number mis-match: 1 expected, 2 found"));
}

TEST_F(SectionTest, NegativeTermCountIsAnError)
{
    species({"A"});
    input("1\n1 -2 r\nd\n-999\n");
    kinetic_read(nullptr, nullptr, pool.get());
    // The negative count is reported, and the record keeps no terms.
    EXPECT_TRUE(msgs.has("ERROR", "Negative count in Kinetic Reaction record 1: -2"));
    EXPECT_EQ(0, _KinrList[1]->nterms);
}

}  // namespace
}  // namespace vexlar

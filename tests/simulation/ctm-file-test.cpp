// The ambient contaminant file: columns mapped to simulated species by name, the first
// non-trace species taking the balance, interpolation between records, a 24:00:00 record,
// unnamed species left at their initial values, and the end of the data.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "model/prj-common.h"
#include "simulation/weather.h"
#include "tests/simulation/timed-file-util.h"

namespace vexlar {
namespace {

class AmbientContaminantFile : public TimedFileTest {
protected:
    // Species A and B (non-trace) and C (trace), with their initial ambient mass fractions.
    void SetUp() override
    {
        TimedFileTest::SetUp();
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; i++) std::strcpy(species[i].name, names[i]);
        _ctm = species;
        _nctm = 3;
        _nntc = 2;
        ambient.mf = mf;
        _pambt = &ambient;
    }
    void TearDown() override
    {
        _ctm = nullptr;
        _nctm = _nntc = 0;
        TimedFileTest::TearDown();
    }
    SpeciesRec species[3] = {};
    double mf[3] = {0.9, 0.1, 0.002};
    AirNode ambient = AirNode{};
};

TEST_F(AmbientContaminantFile, NamedColumnsInterpolateAndTheFirstSpeciesTakesTheBalance)
{
    name(_CTMfile, file("a.ctm", "SpeciesFile VexlarW 2.0\ndescription\n1/1 1/2\n4\nC Smoke\nB A\n"
                                 "1/1 01:00:00 0.004 7 0.2 0.5\n"
                                 "1/1 03:00:00 0.008 7 0.4 0.5\n"
                                 "1/1 24:00:00 0.012 7 0.3 0.5\n"));
    CTM_init(1, 2, 1);
    EXPECT_EQ(CTM_get(1, 3600, 1), 7200);
    EXPECT_EQ(CTM_get(1, 5400, 0), 5400);   // a quarter of the way from 1:00 to 3:00
    EXPECT_NEAR(mf[2], 0.75 * 0.004 + 0.25 * 0.008, 1e-8);
    EXPECT_NEAR(mf[1], 0.75 * 0.2 + 0.25 * 0.4, 1e-7);
    EXPECT_NEAR(mf[0], 1.0 - mf[1], 1e-7);   // not the file's 0.5; the trace species stays out
    EXPECT_EQ(CTM_get(1, 9000, 0), 1800);   // three quarters of the way
    EXPECT_NEAR(mf[2], 0.25 * 0.004 + 0.75 * 0.008, 1e-8);
    EXPECT_EQ(CTM_get(1, 43200, 0), 43200);   // 3/7 of the way from 3:00 to 24:00
    EXPECT_NEAR(mf[2], 0.008 + (0.012 - 0.008) * 32400.0 / 75600.0, 1e-8);
    EXPECT_NEAR(mf[1], 0.4 - 0.1 * 32400.0 / 75600.0, 1e-7);
    CTM_get(1, 86400, 0);
    CTM_get(2, 0, 1);
    EXPECT_NEAR(mf[2], 0.012, 1e-8);         // the 24:00:00 record stands at the start of day 2
    EXPECT_NEAR(mf[0], 0.7, 1e-7);
    EXPECT_EQ(logged("NOTE", "End of CTM file before end of simulation"), 1);
    EXPECT_EQ(messages("ERROR"), 0);
}

TEST_F(AmbientContaminantFile, ColumnsOfSpeciesNotSimulatedLeaveTheAmbientAsItWas)
{
    _nntc = 0;
    name(_CTMfile, file("a.ctm", "SpeciesFile VexlarW 2.0\nd\n1/1 1/1\n1 Smoke\n"
                                 "1/1 00:00:00 0.5\n1/1 01:00:00 0.7\n"));
    CTM_init(1, 1, 1);
    CTM_get(1, 0, 1);
    CTM_get(1, 1800, 0);
    EXPECT_NEAR(mf[0], 0.9, 1e-7);
    EXPECT_NEAR(mf[1], 0.1, 1e-7);
    EXPECT_NEAR(mf[2], 0.002, 1e-9);
}

// 0 and 1 are mass fractions: the air may hold none of a species or be all of it.
TEST_F(AmbientContaminantFile, MassFractionsOfZeroAndOneAreTaken)
{
    _nntc = 0;
    name(_CTMfile, file("a.ctm", "SpeciesFile VexlarW 2.0\nd\n1/1 1/1\n3 A B C\n"
                                 "1/1 00:00:00 1 0 1\n1/1 24:00:00 1 0 1\n"));
    CTM_init(1, 1, 1);
    EXPECT_EQ(CTM_get(1, 3600, 0), 82800);
    EXPECT_EQ(std::vector<double>(mf, mf + 3), (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(messages("ERROR"), 0);
}

// A value no outdoor air can have ends the run: its ERROR names the file, the line and the
// value of the record.
struct ImpossibleAir {
    const char* name;
    int nntc;             // non-trace species of A, B, C
    const char* records;  // after the table "3 A B C"
    int read_until;       // time of day read to after the initialisation; -1 none
    const char* expect;
};

void PrintTo(const ImpossibleAir& a, std::ostream* os) { *os << a.name; }

const char* const CTM_LAYOUT = "a record is a date m/d, a time h:mm:ss and one outdoor mass fraction \\[kg/kg\\] "
                               "for each species of the file's table, in its order\n";

const ImpossibleAir kImpossible[] = {
    {"TraceAboveOne", 2, "1/1 00:00:00 0 0.1 6e-4\n1/1 02:00:00 0 0.1 9\n1/1 24:00:00 0 0.1 6e-4\n", 7200,
     "ERROR 9 is not a mass fraction: it lies between 0 and 1 \\[kg/kg\\]\n  in .*a.ctm, line 6, value 3 of the "
     "record of 1/1 02:00:00: .*FATAL Error encountered while reading CTM file .*a.ctm\n"},
    {"NegativeInTheFirstRecord", 2, "1/1 00:00:00 0 -0.1 6e-4\n1/1 24:00:00 0 0.1 6e-4\n", -1,
     "ERROR -0.1 is not a mass fraction: it lies between 0 and 1 \\[kg/kg\\]\n  in .*a.ctm, line 5, value 2 of "
     "the record of 1/1 00:00:00: .*FATAL Error encountered while reading CTM file .*a.ctm\n"},
    // B and C leave A, the rest of the air, less than nothing.
    {"NonTraceSumAboveOne", 3, "1/1 00:00:00 0 0.6 0.5\n1/1 24:00:00 0 0.1 6e-4\n", -1,
     "ERROR Mass fractions of the non-trace species after A sum to 1.1, above 1\n  in .*a.ctm, line 5, value 3 "
     "of the record of 1/1 00:00:00: .*FATAL Error encountered while reading CTM file"},
};

class AmbientContaminantRefused : public AmbientContaminantFile, public ::testing::WithParamInterface<ImpossibleAir> {};

TEST_P(AmbientContaminantRefused, EndsTheRunNamingTheFileAndLine)
{
    const ImpossibleAir& a = GetParam();
    _nntc = a.nntc;
    name(_CTMfile, file("a.ctm", std::string("SpeciesFile VexlarW 2.0\nd\n1/1 1/1\n3 A B C\n") + a.records));
    EXPECT_EXIT(
        {
            CTM_init(1, 1, 1);
            if (a.read_until >= 0) CTM_get(1, a.read_until, 0);
        },
        ::testing::ExitedWithCode(2), a.expect);
}

INSTANTIATE_TEST_SUITE_P(Values, AmbientContaminantRefused, ::testing::ValuesIn(kImpossible),
                         [](const ::testing::TestParamInfo<ImpossibleAir>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vexlar

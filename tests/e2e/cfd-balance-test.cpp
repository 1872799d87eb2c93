// Species conservation of a CFD zone whose relief carries flow both ways. The zone "office"
// of tests/e2e/cfd/relief.prj is 5 x 5 x 3 m in cells of 0.5 m; a fan blows 0.05 kg/s of
// outdoor air (6.08e-4 kg/kg of CO2) in through the ceiling, people release 6e-5 kg/s of CO2
// (and in the heated rows 420 W), and a relief on the x = 5 m wall lets the air out to a
// corridor that leaks it outdoors. A warm room draws corridor air back in through the
// lower part of a tall relief; what enters and what leaves must still agree.
#include <gtest/gtest.h>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "e2e-util.h"

namespace {

const double SUPPLY = (double)0.05f;

struct Room {
    const char* name;
    const char* relief;   // z cells of the relief
    const char* heat;     // kind and heat of the people's block
    bool heated;
    const char* source = "6e-5";   // the people's CO2 [kg/s]
    const char* outdoor = "6.08e-4";   // the outdoor CO2 [kg/kg]
    bool humid = false;   // water vapour, 7e-3 kg/kg everywhere, a second species after the CO2
};

void PrintTo(const Room& r, std::ostream* os) { *os << r.name; }

double retValue(const std::string& ret, const std::string& key)
{
    std::smatch m;
    std::regex re(key + "=([-+0-9.eE]+)");
    return std::regex_search(ret, m, re) ? std::atof(m[1].str().c_str()) : std::nan("");
}

// The line of the file at path that begins with head.
std::string slurpLine(const std::string& path, const std::string& head)
{
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) return line;
    return "";
}

double zoneConcentration(const std::string& db, int zone)
{
    sqlite3* h = nullptr;
    double v = std::nan("");
    std::string sql = "SELECT C0 FROM NODEZONECCDATA WHERE ZoneNumber = " + std::to_string(zone) + " ORDER BY TimeID DESC";
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return v;
}

double corridorConcentration(const std::string& db) { return zoneConcentration(db, 2); }

class CfdRelief : public E2eTest, public ::testing::WithParamInterface<Room> {};

TEST_P(CfdRelief, SpeciesLeavingEqualsWhatEntersInTheResultAndTheNetwork)
{
    const Room& room = GetParam();
    const double G = (double)std::strtof(room.source, nullptr), OUTDOOR = (double)std::strtof(room.outdoor, nullptr);
    const double IN = SUPPLY * OUTDOOR + G;   // species into the zone [kg/s]
    const double LEAVING = IN / SUPPLY;       // concentration of what leaves [kg/kg]
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    std::vector<Edit> prj = {{"6e-5 0 0 0", std::string(room.source) + " 0 0 0"},
                             {"1 0 0 44.0", std::string("1 0 0 44.0 0 0 0 1.6e-5 ") + room.outdoor + " 840 0 0 0 0 0 0 CO2"}};
    std::vector<Edit> pieces;
    if (room.humid)
        pieces = {{"1 1\n1\n", "2 1 2\n2\n"},
                  {"Carbon dioxide\n", "Carbon dioxide\n2 0 0 18.0 0 0 0 2.4e-5 7e-3 1870 0 0 0 0 0 0 H2O\nWater vapour\n"},
                  {"2 ! zone concentrations\n1 0.000\n2 0.000\n", "4 ! zone concentrations\n1 0 7e-3\n2 0 7e-3\n"}};
    std::ofstream(dir + "relief.prj") << replaced(edited(slurp(src + "relief.prj"), prj), pieces);
    std::string cfd = edited(slurp(src + "relief_office.CFD"), {{"4,5", room.relief}, {"2,420", room.heat}});
    std::ofstream(dir + "relief_office.CFD") << cfd;
    Outcome r = runEngine("relief.prj", "relief.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("balance misses"), std::string::npos) << r.err;
    std::string ret = slurp(dir + "relief_office.ret");
    double in = retValue(ret, "TotalInput"), out = retValue(ret, "TotalOutput");
    EXPECT_NEAR(in, IN, 1e-6 * IN) << ret.substr(ret.find("Contaminant computation"));
    EXPECT_NEAR(out, in, 1e-6 * in);
    // The relief's line gives the net flow and the concentration the network takes.
    size_t relief = ret.find("*Outlet #1 :exhaust");
    ASSERT_NE(relief, std::string::npos);
    EXPECT_NEAR(retValue(ret.substr(relief), "MassFraction"), LEAVING, 1e-6 * LEAVING);
    // The corridor receives all the office lets out, to the coupling's tolerance (cfd_cnvg)
    // of what the CO2 exchanges, G, however small beside the outdoor CO2 or the vapour.
    EXPECT_NEAR(corridorConcentration(dir + "relief.sqlite3") - OUTDOOR, G / SUPPLY, 1e-3 * G / SUPPLY);
    // The monitoring line's T(C): without heat the room keeps the supply's 20.15 C (293.15 K
    // as a float); with it the air in the heated block is warmer.
    std::string mon = slurp(dir + "relief_office.mon");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mon, m, std::regex(R"(\n00:00:00\t(?:\S+\t){5}(\S+)\t)"))) << mon;
    double t = std::atof(m[1].str().c_str());
    if (room.heated) EXPECT_GT(t, 21.0) << mon;
    else EXPECT_NEAR(t, (double)293.15f - 273.0, 1e-5) << mon;
}

// The building's books with the office of tests/e2e/cfd/relief.prj in it: outdoor air
// without CO2, so that after the office and the corridor have filled (a few of their
// time constants of half an hour to a few hours) each step lets out of the building exactly
// what the source released in it, G x 7200 s, less what a sink or a filter takes, whatever
// way the air goes through the office's openings and whichever cell the office is
// monitored at. Transient species over steady airflow, in steps of 2 h over a day; the
// exfiltration file lists every step. Over the day the summary's books close: what was
// released is what the sinks and filters removed, what the envelope let out and what the
// air holds at the end.
struct BooksRoom {
    const char* name;
    std::vector<Edit> prj;    // lines of relief.prj replaced
    std::vector<Edit> cfd;    // pieces of relief_office.CFD replaced
    std::vector<Edit> pieces; // pieces of relief.prj replaced
    bool corridorGets;        // the corridor receives the office's air (CO2 above 0 there)
    double share = 1.0;       // of G x 7200 s let out in the last step, by hand
    double shareTol = 1e-3;   // ... to within
    bool byOccupant = false;  // an occupant releases G (the summary lists sources only)
    // The day run in two parts, the second resumed from the record the first wrote at this
    // time of Jan01 (24:00:00 or 12:00:00); null for one unbroken run.
    const char* resumeAt = nullptr;
};

void PrintTo(const BooksRoom& r, std::ostream* os) { *os << r.name; }

// The last step's exfiltration of the building [kg] in the .cex file.
double lastStepExfiltration(const std::string& cex)
{
    size_t sum = cex.rfind("\nSum");
    size_t line = sum == std::string::npos ? sum : cex.rfind('\n', sum - 1);
    if (line == std::string::npos) return std::nan("");
    std::vector<std::string> f = fieldsOf(cex.substr(line + 1, sum - line - 1), "1/");
    return f.size() >= 3 ? std::atof(f[2].c_str()) : std::nan("");
}

// The species mass [kg] in the air at the end of the run, at the air's 1.2041 kg/m3 at
// 20 C: the office's 75 m3 at the mean of its cells, all of one size, as the result file
// lists them last; the corridor's 50 m3 at its last listed value.
double airHoldsAtEnd(const std::string& ret, const std::string& db)
{
    std::istringstream in(ret);
    std::vector<double> cells;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(" C1=", 0) != 0) continue;
        std::istringstream values(line.substr(4));
        for (double v; values >> v;) cells.push_back(v);
    }
    double sum = 0.0;
    for (double v : cells) sum += v;
    double office = cells.size() == 600 ? 75.0 * 1.2041 * sum / 600 : std::nan("");
    return office + 50.0 * 1.2041 * corridorConcentration(db);
}

// The summary's books over the run [kg]: released by the sources and the sinks' surfaces,
// removed by the sinks and held by the filter, let out less taken in by the envelope.
struct Books {
    double released = 0.0, removed = 0.0, outdoors = 0.0;
};

Books summaryBooks(const std::string& csm)
{
    Books b;
    size_t rows = csm.find("\nContaminant source/sink summary.\n");
    size_t end = csm.find("\n\n", rows + 1);
    std::istringstream in(rows == std::string::npos ? "" : csm.substr(rows, end - rows));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = fieldsOf(line, "");
        if (f.size() != 15 || f[0] == "s/s#") continue;
        b.released += num(f, 12);
        b.removed += num(f, 13);
    }
    size_t loading = csm.find("\nFilter loading summary.\n");
    if (loading != std::string::npos) b.removed += num(fieldsOf(csm.substr(loading), "2p\t"), 1);
    size_t amb = csm.find("\nInteractions with ambient.\n");
    std::vector<std::string> env = fieldsOf(amb == std::string::npos ? "" : csm.substr(amb + 1), "CO2\t");
    b.outdoors = num(env, 2) - num(env, 1);
    return b;
}

class CfdBuildingBooks : public E2eTest, public ::testing::WithParamInterface<BooksRoom> {};

TEST_P(CfdBuildingBooks, EveryStepLetsOutWhatTheOfficeReleased)
{
    const BooksRoom& b = GetParam();
    const double G = (double)6e-5f;
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    std::vector<Edit> prj = {{"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"},
                             {"Jan01 0:00:00", "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 2:00:00 2:00:00 2:00:00"},
                             {"1 0 0 44.0", "1 0 0 44.0 0 0 0 1.6e-5 0 840 0 0 0 0 0 0 CO2"}};
    prj.insert(prj.end(), b.prj.begin(), b.prj.end());
    std::vector<Edit> pieces = {{"zcsave                      (database: flows, zones, concentrations)\n0 0",
                                 "zcsave\n1 0"},
                                {"0 0 0 0 0 0 0 0\n0 0 0 0 0 0\n! cex_bldg", "0 0 0 0 0 0 0 0\n0 0 0 1 0 0\n! cex_bldg"}};
    pieces.insert(pieces.end(), b.pieces.begin(), b.pieces.end());
    std::string project = replaced(edited(slurp(src + "relief.prj"), prj), pieces);
    std::ofstream(dir + "relief.prj") << project;
    std::ofstream(dir + "relief_office.CFD") << replaced(slurp(src + "relief_office.CFD"), b.cfd);
    double heldAtStart = 0.0;
    if (b.resumeAt) {   // the first part writes the record, the second resumes from it
        const std::string at = b.resumeAt, first = "Jan01 0:00:00 Jan01 0:00:00 Jan01 ";
        const std::string second = at == "24:00:00" ? "Jan01 0:00:00 Jan02 0:00:00 Jan02 24:00:00"
                                                    : "Jan01 0:00:00 Jan01 " + at + " Jan01 24:00:00";
        std::ofstream(dir + "relief.prj") << edited(project, {{"Jan01 0:00:00", first + at + " 2:00:00 2:00:00 2:00:00"}});
        Outcome part = runEngine("relief.prj", "relief.prj");
        ASSERT_EQ(part.status, 0) << part.err;
        std::ofstream(dir + "relief.prj") << edited(project, {{"Jan01 0:00:00", second + " 2:00:00 2:00:00 2:00:00"},
                                                              {"0 Jan01 0:00:00", "1 Jan01 0:00:00"}});
        // The record holds the office's node, not its cells: the resumed office starts mixed.
        heldAtStart = (75.0 * zoneConcentration(dir + "relief.sqlite3", 1) + 50.0 * corridorConcentration(dir + "relief.sqlite3")) * 1.2041;
        ASSERT_EQ(remove((dir + "relief_office.ret").c_str()), 0);
    }
    Outcome r = runEngine("relief.prj", "relief.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    // A resumed run solves its zone as the unbroken run does, and writes its results.
    EXPECT_TRUE(exists(dir + "relief_office.ret"));
    // The species solves converge; what their books miss is what the airflow solution's own
    // left-over air (within its continuity criterion) carries, and no WARNING.
    EXPECT_EQ(r.err.find("species 1 balance misses"), std::string::npos) << r.err;
    std::string cex = slurp(dir + "relief.cex");
    // To the coupling's tolerance (cfd_cnvg 1e-3).
    EXPECT_NEAR(lastStepExfiltration(cex), b.share * G * 7200, b.shareTol * G * 7200) << cex;
    double corridor = corridorConcentration(dir + "relief.sqlite3");
    if (b.corridorGets) EXPECT_GT(corridor, 1e-2 * G / SUPPLY) << corridor;
    else EXPECT_EQ(corridor, 0.0);
    // To the coupling's tolerance.
    std::string csm = slurp(dir + "relief.csm");
    Books books = summaryBooks(csm);
    double released = books.released + (b.byOccupant ? G * 86400 : 0.0);
    double held = airHoldsAtEnd(slurp(dir + "relief_office.ret"), dir + "relief.sqlite3");
    EXPECT_NEAR(released + heldAtStart, books.removed + books.outdoors + held, 1e-3 * G * 86400)
        << "removed " << books.removed << ", to outdoors " << books.outdoors << ", in the air " << held << "\n" << csm;
}

// A sink taking its share of the office's air: 15 m2 at 1e-3 m/s of air at 1.2041 kg/m3, or
// 2e-4 of the office's 75 m3 per second, each 0.01806 kg/s against the supply's 0.05, so
// that the last step lets out about F / (F + 0.01806) of the release, the office's air not
// being quite mixed.
const double SINK_SHARE = 0.05 / (0.05 + 0.0180615);
std::vector<Edit> sinkPieces(const std::string& element, const std::string& data)
{
    return {{"1\n1 CO2 ccf people\nPeople breathing, 6e-5 kg/s of CO2\n6e-5 0 0 0\n-999",
             "2\n1 CO2 ccf people\nPeople breathing, 6e-5 kg/s of CO2\n6e-5 0 0 0\n2 CO2 " + element +
                 "\nA sink in the office\n" + data + "\n-999"},
            {"1\n1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 people\n-999",
             "2\n1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 people\n2 1 2 0 0 1 0 0 0 0 0 0 0 0 0 0 0\n-999"}};
}
// A filter on the relief holding half of the CO2.
const std::vector<Edit> HALF_FILTER = {
    {"0 ! filter elements\n-999\n0 ! filters\n-999",
     "1 ! filter elements\n1 cef 1 1 1 0 0 half\nHalf of the CO2\n1\nCO2 0.5\n-999\n1 ! filters\n1 1 1\n0.0 0\n-999"}};

const Edit EXHAUST_FAN{"1 0 -1 1 2", "1 0 1 -1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 supply 1 0 1"};
const Edit TO_OUTDOORS{"2 0 1 2 1", "2 0 1 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 exhaust 1 1 1"};
// The exhaust outdoors on a wall the wind presses on with 2 Pa (a fixed wind pressure).
const Edit WINDY_EXHAUST{"2 0 1 2 1", "2 1 1 -1 1 0 0 0 0 0 1 0 0 0 1 2.0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 exhaust 1 1 1"};
const Edit MONITOR_FAR{"! 25: monitoring cell i, j, k\n!\n4,4,3\n", "! 25: monitoring cell i, j, k\n!\n9,9,5\n"};
// A window high on the y = 5 m wall, to outdoors.
const std::string LEAK = "3 0 2 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0\n";
const std::vector<Edit> WINDOW_PATH = {
    {"\n3\n1 0 -1", "\n4\n1 0 -1"},
    {LEAK, LEAK + "4 0 1 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 window 1 1 1\n"}};
const std::vector<Edit> WINDOW_CFD = {
    {"decide which is which)\n!\n1,1\n", "decide which is which)\n!\n1,2\n"},
    {"! end of opening\n! 13", "! end of opening\n! w\n! w\nwindow\n! x\n2,3\n! y\n10,10\n! z\n5,5\n! end\n! 13"}};

INSTANTIATE_TEST_SUITE_P(
    Rooms, CfdBuildingBooks,
    ::testing::Values(
        // The fan draws the office's air out; corridor air comes in through the lower part
        // of the relief and the warm office air goes back out through its upper part.
        BooksRoom{"HeatedExhaustFanAndDoor", {EXHAUST_FAN}, {}, {}, true},
        BooksRoom{"SupplyFanDoorAndWindow", {}, WINDOW_CFD, WINDOW_PATH, true},
        BooksRoom{"ExhaustOutdoorsMonitoredNearTheSource", {TO_OUTDOORS}, {}, {}, false},
        BooksRoom{"ExhaustOutdoorsMonitoredFarFromIt", {TO_OUTDOORS}, {MONITOR_FAR}, {}, false},
        // The wind presses on the exhaust's outdoor side, in the zone's boundary pressure as
        // in the network's pressure difference (the zone once had it on the inside, and
        // the network's flow stayed 4 kg/s in while the zone let out its 0.05 kg/s).
        BooksRoom{"ExhaustOutdoorsInTheWind", {WINDY_EXHAUST}, {}, {}, false},
        // The people stay at home; one occupant standing in the office all day breathes out
        // as much: spread over the office's air.
        BooksRoom{"OccupantStandingInTheOffice", {{"1 1 1 0 0 1 0", "1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 people"}}, {},
                  {{"0 ! occupancy schedules\n-999\n0 ! occupants\n-999",
                    "1 ! occupancy schedules\n1 2 0 day\nIn the office all day\n0:00:00 1 0 0 0\n24:00:00 1 0 0 0\n"
                    "-999\n1 ! occupants\n1 1 1 1.0 0\nA worker\n1 1 1 1 1 1 1 1 1 1 1 1\nCO2 0 6e-5 0 0\n-999"}},
                  true, 1.0, 1e-3, true},
        // The people release without a CFD name: spread over the office's air.
        BooksRoom{"SourceWithoutCfdName", {{"1 1 1 0 0 1 0", "1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0"}}, {}, {}, true},
        // The record holds the network's state, not the zone's fields: the resumed run
        // solves its zone from the record before its first step.
        BooksRoom{"ResumedAtMidnight", {}, {}, {}, true, 1.0, 1e-3, false, "24:00:00"},
        BooksRoom{"ResumedAtMidday", {}, {}, {}, true, 1.0, 1e-3, false, "12:00:00"},
        // Sinks with a surface act in the office's cells: the outdoors get the rest.
        BooksRoom{"DepositionSinkActsInTheCells", {TO_OUTDOORS}, {}, sinkPieces("dvr deposit", "1e-3 0 15 0 0 0 0 0"),
                  false, SINK_SHARE, 0.05},
        BooksRoom{"BoundaryLayerSinkActsInTheCells", {TO_OUTDOORS}, {},
                  sinkPieces("bls sorb", "1e-3 18.0615 100 10000 0 0 0"), false, SINK_SHARE, 0.05},
        // The summary books a sink's removal and the relief's filter where the air is, not at
        // a monitoring cell in the far corner by the relief.
        BooksRoom{"SettlingSinkMonitoredFarFromIt", {TO_OUTDOORS}, {MONITOR_FAR}, sinkPieces("drs settle", "2e-4 0"),
                  false, SINK_SHARE, 0.05},
        // The people's block stops releasing as the air nears 2e-3 kg/kg: the cells lose
        // R = 6e-5 / 2e-3 = 0.03 kg/s of their air, and the outdoors get F / (F + R) of it.
        BooksRoom{"CutOffSourceRemovesOverTheCells", {TO_OUTDOORS}, {},
                  {{"1 CO2 ccf people\nPeople breathing, 6e-5 kg/s of CO2\n6e-5 0 0 0",
                    "1 CO2 cut people\nPeople breathing, 6e-5 kg/s of CO2 up to 2e-3 kg/kg\n6e-5 2e-3 0 0"}},
                  false, 0.05 / (0.05 + 0.03), 0.05},
        BooksRoom{"FilterOnTheReliefMonitoredFarFromIt",
                  {{"2 0 1 2 1", "2 0 1 -1 1 1 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 exhaust 1 1 1"}},
                  {MONITOR_FAR}, HALF_FILTER, false, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Heated rooms whose door is a pressure opening, at the wall or at an interior position,
// with and without blocks before or behind it. The zone "room" of tests/e2e/cfd/room.prj
// (4 x 3 x 2.5 m in cells of 0.5 m) has a fan on its x = 0 wall, here blowing in or out,
// and its "exhaust" orifice becomes a door to outdoors (6.08e-4 kg/kg of CO2); a volume
// source in the middle releases G = 1e-5 kg/s of CO2 and 500 W. Every opening leads
// outdoors, so by hand: the openings pass no net air, the species they carry out less what
// they bring in is G, and the 500 W leave with the air (the engine's energy book, whose
// WARNING says otherwise).
struct DoorRoom {
    const char* name;
    bool exhaustFan;                  // the fan blows out of the room (the door then lets air in)
    const char* fanFlow;              // kg/s
    const char* doorX;                // x position of the door: 8 the wall, -7 the face of cells 6 and 7
    const char* doorZ;                // z cells of the door
    bool window;                      // an orifice to outdoors high on the y = 3 m wall
    std::vector<std::string> blocks;  // solid blocks "x1,x2/y1,y2/z1,z2"
    bool twoWay;                      // room air leaves through part of the door that lets air in
    bool air = false;                 // k-epsilon at air's own viscosity, 1.5e-5 m2/s
};

void PrintTo(const DoorRoom& r, std::ostream* os) { *os << r.name; }

// Air and species flows of an opening in the last balance of the .ret file.
struct OpeningBook { double air = std::nan(""), species = std::nan(""), fraction = std::nan(""); };

OpeningBook openingBook(const std::string& ret, const std::string& name)
{
    OpeningBook b;
    size_t at = ret.rfind(":" + name + " ");
    if (at == std::string::npos) return b;
    std::string line = ret.substr(at, ret.find('\n', at) - at);
    b.air = retValue(line, "AirMass"), b.species = retValue(line, "ContaminantMass");
    b.fraction = retValue(line, "MassFraction");
    return b;
}

class CfdHeatedDoor : public E2eTest, public ::testing::WithParamInterface<DoorRoom> {};

TEST_P(CfdHeatedDoor, PassesItsAirSpeciesAndHeat)
{
    const DoorRoom& d = GetParam();
    const double G = (double)1e-5f, CO = (double)6.08e-4f, FAN = std::atof(d.fanFlow);
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    const std::string supply = "1 0 -1 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 supply 1 0 1";
    const std::string window = "3 0 1 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 window 1 1 1";
    std::vector<Edit> prj = {{"0 0 1e-4 1e-15 0 0", "1 0 1e-4 1e-15 0 0"}, {"1 0.000", "1 6.08e-4"},
                             {"0.12", d.fanFlow}};
    if (d.exhaustFan) prj.push_back({supply, "1 0 1 -1 2" + supply.substr(10)});
    if (d.window)
        prj.insert(prj.end(), {{"2 ! paths", "3 ! paths"},
                               {"2 0 1 -1 1", slurpLine(src + "room.prj", "2 0 1 -1 1") + "\n" + window}});
    std::ofstream(dir + "room.prj") << edited(slurp(src + "room.prj"), prj);
    std::string blocks;
    for (const std::string& b : d.blocks) {
        size_t s1 = b.find('/'), s2 = b.rfind('/');
        blocks += "! b\nwall\n! x\n" + b.substr(0, s1) + "\n! y\n" + b.substr(s1 + 1, s2 - s1 - 1) + "\n! z\n" +
                  b.substr(s2 + 1) + "\n! k\n1,0\n";
    }
    std::string door = std::string("exhaust\n! x cells\n") + d.doorX + "\n! y cells\n3,4\n! z cells\n" + d.doorZ +
                       "\n! end of opening\n";
    std::vector<Edit> cfd = {{"! 11\n! 12\n0\n", "! 11\n! 12\n1\n"},
                             {"! 42\n1\n", "! 42\n" + std::to_string(1 + d.blocks.size()) + "\n"},
                             {"! 44\n2,0\n", "! 44\n2,500\n" + blocks},
                             {"exhaust\n! x cells\n8,8\n! y cells\n3,4\n! z cells\n1,2\n! end of opening\n",
                              door + (d.window ? std::string("! w\n! w\nwindow\n! x\n3,4\n! y\n6,6\n! z\n4,5\n! end\n")
                                               : std::string())}};
    if (d.window) cfd.push_back({"! 36\n1,1\n", "! 36\n1,2\n"});
    if (d.air)
        cfd.insert(cfd.end(), {{"1e-8,5000", "1e-6,20000"}, {"True\n", "False\n!\n!\n1\n"}, {"\n0.01\n", "\n1.5e-5\n"},
                               {"0.7,0.7,0.7,0.3,1,1,1,1", "0.5,0.5,0.5,0.3,1,0.5,0.5,1"},
                               {"1e30,1e30,1e30,1e30,1,1,1e30", "1,1,1,1e30,1,1,1e30"}});
    std::ofstream(dir + "room_room.CFD") << replaced(slurp(src + "room_room.CFD"), cfd);
    Outcome r = runEngine("room.prj", "room.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.log.find("Simulation completed successfully."), std::string::npos);
    EXPECT_EQ(r.err.find("balance misses"), std::string::npos) << r.err;   // species and heat
    std::string ret = slurp(dir + "room_room.ret");
    OpeningBook fan = openingBook(ret, "supply"), dr = openingBook(ret, "exhaust");
    OpeningBook win = d.window ? openingBook(ret, "window") : OpeningBook{0, 0, 0};
    EXPECT_NEAR(fan.air, d.exhaustFan ? -FAN : FAN, 1e-6 * FAN) << ret;
    EXPECT_NEAR(fan.air + dr.air + win.air, 0.0, 1e-6 * FAN);
    EXPECT_NEAR(fan.species + dr.species + win.species, -G, 1e-4 * G);
    EXPECT_NEAR(retValue(ret.substr(ret.rfind("*TotalInput")), "TotalOutput"),
                retValue(ret.substr(ret.rfind("*TotalInput")), "TotalInput"), 1e-6 * (FAN * CO + G));
    if (d.twoWay) {
        // Air enters the door at the outdoor concentration; the room's own air leaves through
        // its upper part, so the door's net species is less than its net air carries in.
        EXPECT_GT(dr.air, 0.0);
        EXPECT_LT(dr.species, dr.air * CO - 1e-3 * G);
    } else if (!d.exhaustFan && !d.window) {
        EXPECT_NEAR(dr.fraction, CO + G / FAN, 1e-5 * CO);   // all the room lets out
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, CfdHeatedDoor,
    ::testing::Values(DoorRoom{"ExhaustFanWithMakeUpThroughDoor", true, "0.12", "8,8", "1,5", false, {}, true},
                      DoorRoom{"SupplyFanDoorAndWindow", false, "0.02", "8,8", "1,5", true, {}, true},
                      // A block before the upper 2 of the door's 8 cells.
                      DoorRoom{"BlockBeforeDoor", true, "0.12", "8,8", "1,4", false, {"8,8/4,4/3,4"}, false},
                      DoorRoom{"InteriorDoorBehindWallBlock", false, "0.12", "-7,-7", "1,4", false,
                               {"7,8/1,6/1,5"}, false},
                      DoorRoom{"InteriorDoorFluidBothSides", false, "0.12", "-7,-7", "1,4", false, {}, false},
                      DoorRoom{"InteriorDoorLowFace", false, "0.12", "6,6", "1,4", false, {}, false},
                      DoorRoom{"InteriorDoorLettingAirIn", true, "0.12", "-7,-7", "1,4", false, {}, false},
                      // The exhaust fan's room at air's own viscosity under the k-epsilon model,
                      // relaxation 0.5 and false time steps of 1 s: it converges to 1e-6 (about
                      // 1 700 iterations) and closes its books.
                      DoorRoom{"ExhaustFanDoorAtAirViscosityKEpsilon", true, "0.12", "8,8", "1,5", false, {}, true,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// The room of tests/e2e/cfd/room.prj fed through its door: a fan draws 0.05 kg/s out, the
// heated room takes it in through a door to outdoors, under transient airflow and species
// for an hour. A continuity criterion of 1e-4 is met after the first iteration of a step
// with 0.44 % of the air apart; the FATAL names the criterion and the value to take, and
// that value runs.
TEST_F(E2eTest, DoorFedZoneUnderTransientAirflowIsToldTheCriterionThatWorks)
{
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    const std::string supply = "1 0 -1 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 supply 1 0 1";
    std::ofstream(dir + "room.prj") << edited(
        slurp(src + "room.prj"),
        {{"0 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"}, {"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"},
         {"1 0.000", "1 6.08e-4"}, {"0.12", "0.05"}, {supply, "1 0 1 -1 2" + supply.substr(10)},
         {"Jan01 0:00:00", "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:10:00 0:10:00 0:10:00"}});
    auto solverInput = [&](const std::string& criterion) {
        std::ofstream(dir + "room_room.CFD") << replaced(
            slurp(src + "room_room.CFD"),
            {{"! 11\n! 12\n0\n", "! 11\n! 12\n1\n"}, {"! 44\n2,0\n", "! 44\n2,500\n"}, {"\n1e-8,5000\n", "\n" + criterion + ",20000\n"},
             {"exhaust\n! x cells\n8,8\n! y cells\n3,4\n! z cells\n1,2\n", "exhaust\n! x cells\n8,8\n! y cells\n3,4\n! z cells\n1,5\n"}});
    };
    solverInput("1e-4");
    Outcome loose = runEngine("room.prj", "room.prj");
    EXPECT_EQ(loose.status, 2);
    EXPECT_NE(loose.err.find("0.05 kg/s out in the zone's solution"), std::string::npos) << loose.err;
    EXPECT_NE(loose.err.find("The solve met its continuity criterion with the air still apart: lower the continuity "
                             "criterion (item 5) of room_room.CFD from 0.0001 to 1e-05 or below\n"),
              std::string::npos)
        << loose.err;
    solverInput("1e-5");
    Outcome named = runEngine("room.prj", "room.prj");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err.find("does not balance its air"), std::string::npos) << named.err;
}

// A small source is solved as a large one, scaled. The room of tests/e2e/cfd/room.prj is
// fed clean air (0.12 kg/s) and its volume source releases 1 mg/h (2.78e-10 kg/s) of CO2
// over a region of the row's volume, or 10 000 times as much: by hand the exhaust carries
// the whole source out at G / 0.12 kg/kg, and the two runs differ by the factor alone.
struct SmallSource {
    const char* name;
    const char* x, *y, *z;   // cells of the source region
};

void PrintTo(const SmallSource& s, std::ostream* os) { *os << s.name; }

class CfdSmallSource : public E2eTest, public ::testing::WithParamInterface<SmallSource> {};

TEST_P(CfdSmallSource, ScalesWithTheSource)
{
    const SmallSource& s = GetParam();
    const double M = (double)0.12f, SMALL = 1e-6 / 3600;
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    OpeningBook book[2];
    for (int run = 0; run < 2; run++) {
        double G = run ? 1e4 * SMALL : SMALL;
        char rate[32];
        snprintf(rate, sizeof rate, "%.17g 0 0 0", G);
        std::ofstream(dir + "room.prj") << edited(slurp(src + "room.prj"),
                                                  {{"0 0 1e-4 1e-15 0 0", "1 0 1e-4 1e-15 0 0"},
                                                   {"1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840",
                                                    "1 0 0 44.0 0 0 0 1.6e-5 0 840 0 0 0 0 0 0 CO2"},
                                                   {"1e-5 0 0 0", rate}});
        std::ofstream(dir + "room_room.CFD")
            << replaced(slurp(src + "room_room.CFD"),
                        {{"src block\n! x cells\n4,5\n! y cells\n3,4\n! z cells\n2,3\n",
                          std::string("src block\n! x cells\n") + s.x + "\n! y cells\n" + s.y + "\n! z cells\n" +
                              s.z + "\n"}});
        Outcome r = runEngine("room.prj", "room.prj");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("balance misses"), std::string::npos) << r.err;
        book[run] = openingBook(slurp(dir + "room_room.ret"), "exhaust");
        EXPECT_NEAR(book[run].species, -G, 1e-6 * G);
        EXPECT_NEAR(book[run].fraction, G / M, 1e-6 * G / M);
    }
    EXPECT_NEAR(book[1].fraction, 1e4 * book[0].fraction, 1e-9 * book[1].fraction);
}

INSTANTIATE_TEST_SUITE_P(Regions, CfdSmallSource,
                         ::testing::Values(SmallSource{"EightCubicMetres", "3,6", "2,5", "1,4"},
                                           SmallSource{"QuarterCubicMetre", "4,5", "3,3", "2,3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A steady run at 10:00 shows its solution as the state at 10:00.
TEST_F(E2eTest, SteadyCfdFrameIsTitledWithTheRunsTime)
{
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    std::ofstream(dir + "relief.prj") << edited(slurp(src + "relief.prj"),
                                                {{"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00",
                                                  "Jan01 10:00:00 Jan01 10:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00"}});
    copyInto(dir, src + "relief_office.CFD");
    Outcome r = runEngine("relief.prj", "relief.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dat = slurp(dir + "relief_office.dat");
    EXPECT_NE(dat.find("\nZONE T=\"Time 10:00:00\", I= 12, J= 12, K=  8, F=POINT\n"), std::string::npos)
        << dat.substr(0, 400);
    EXPECT_EQ(dat.find("Time 00:00:00"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, CfdRelief,
    ::testing::Values(Room{"UnheatedOneCellRelief", "4,4", "2,0", false},
                      Room{"UnheatedTallRelief", "4,5", "2,0", false},
                      Room{"HeatedOneCellRelief", "4,4", "2,420", true},
                      // Two-way: corridor air enters through the relief's lower cells.
                      Room{"HeatedTallRelief", "4,5", "2,420", true},
                      // Steady species coupled to each species' own exchange: a small release
                      // over the outdoor CO2, a tracer a thousand times smaller still, and the
                      // people's CO2 beside the room's water vapour.
                      Room{"SmallReleaseOverOutdoorCo2", "4,5", "2,420", true, "1e-7"},
                      Room{"TinyTracerInCleanAir", "4,5", "2,420", true, "1e-9", "0"},
                      Room{"PeopleInHumidAir", "4,5", "2,420", true, "1e-5", "6.08e-4", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Whole-network species balance of a six-hour short-time-step run (recirculated-supply.prj):
// a room (50 m3, CO2 source G = 1e-5 kg/s) and a one-dimensional corridor (20 m3, five
// 2 m cells, a source of 2 G spread over the first three); an outdoor-air fan (0.03 kg/s,
// duct 1) and a return fan in the room (0.05 kg/s, duct 2) meet at junction 2, which feeds
// the room's supply terminal through a leaky 10 m duct (duct 3); the leak at junction 2
// blows into the corridor; the room spills into the corridor by an opening, the corridor
// exhausts to outdoors (clean air).
//
// What was released must be what left by the envelope (the summary's ambient line) plus what
// the zones, the ducts and the air in transit hold at the end:
// - zones: density x volume x mass fraction (a 1-D zone's reported value is its cell mean);
// - junctions mix without storage when ducts have cells, so they hold nothing;
// - ducts: rho A L times the concentration they carry, which at the end of six hours is
//   their upstream junction's (the supply changes by < 1e-6 of itself over a duct's transit);
//   without cells a duct passes its upstream junction's value on at once, and the air is
//   held by the junctions instead, each given half the volume of the ducts it joins;
// - in transit: a zone's outflow leaves it at the zone's new value (implicit outflow), but
//   its receiver takes it in the next step (explicit inflow), and a supply terminal or leak
//   delivers its junction's value one step late. So F dt c of every zone-to-zone path,
//   supply terminal and leak of the last step has left its sender and not yet arrived.
// - a duct in fixed cells delivers the mean of its last cell and its outlet boundary cell, a
//   cell beyond the duct end that fills from the last one: until it is emptied again, half
//   of it (rho A dx/2 c) is held back. The plugs' outlet value is read at the middle of the
//   slab that crossed the end, which holds nothing back once the supply is steady.
// The same holds with a non-trace carrier species (air of mass fraction 1) ahead of CO2,
// when the zones' air masses follow what the carrier brings in and takes out.
// With those the balance closes to the rounding of the printed totals (6 digits, under 1e-6 of
// the release) and of the float result rows; without the transit term it would miss by
// ~0.7 % at 60 s steps. Plugs add one more by-design loss: dispersion couples the plug that
// entered with the one that left beyond the duct end, which is then dropped; per step that
// moves ~K dt / s = K / U (0.08 m here) of a plug's worth of the step's change in
// concentration, a few 1e-6 kg over the run, under 3e-5 of the release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e-sqlite.h"
#include "e2e-util.h"

namespace {

struct Variant {
    const char* name;
    const char* step;   // h:mm:ss
    const char* cells;  // 1: ducts divided into cells of dx; 0: junctions with storage
    const char* dx;     // duct cell length [m]
    double dt;
    double held;        // length of the supply duct's outlet boundary cell held back [m]
    double tol;         // relative to the release
    bool air;           // a non-trace carrier species AIR (mass fraction 1) ahead of CO2
};

// The project's single trace species preceded by a non-trace carrier of mass fraction 1:
// the zones' and junctions' air masses are then updated from what the carrier brings in.
std::string withCarrierAir(std::string prj)
{
    const std::vector<std::pair<std::string, std::string>> swaps = {
        {"1 1 ! simulated species\n1 ! species records\n1 0 0 44.0",
         "2 1 2 ! simulated species\n2 ! species records\n"
         "1 0 1 29.0 0 0 0 2e-5 1 1006 0 0 0 0 0 0 AIR\nDry air\n2 0 0 44.0"},
        {"2 ! zone concentrations\n1 0\n2 0\n", "4 ! zone concentrations\n1 1 0\n2 1 0\n"},
        {"4 ! junction concentrations\n1 0\n2 0\n3 0\n4 0\n",
         "8 ! junction concentrations\n1 1 0\n2 1 0\n3 1 0\n4 1 0\n"}};
    for (const auto& w : swaps) {
        size_t at = prj.find(w.first);
        EXPECT_NE(at, std::string::npos) << w.first;
        if (at != std::string::npos) prj.replace(at, w.first.size(), w.second);
    }
    return prj;
}

class StsBalanceRun : public E2eTest, public ::testing::WithParamInterface<Variant> {};

// One value of the last listed time: `column` of `table` in the row whose `key` is n.
struct LastRow {
    std::string db;
    const char* co2 = "C0";   // the CO2 column
    double operator()(const char* table, const char* column, const char* key, int n) const
    {
        std::string sql = std::string("SELECT ") + column + " FROM " + table + " WHERE " + key + " = " +
                          std::to_string(n) + " AND TimeID = (SELECT MAX(TimeID) FROM TIME)";
        std::vector<std::vector<double>> r = sqlRows(db, sql.c_str());
        return r.empty() ? -1.0 : r.back()[0];
    }
    double zoneC(int z) const { return (*this)("NODEZONECCDATA", co2, "ZoneNumber", z); }
    double rho(int z) const { return (*this)("NODEZONEFLOWDATA", "Density", "ZoneNumber", z); }
    double path(int p) const { return (*this)("LINKPATHDATA", "Flow0", "PathNumber", p); }
};

// The contaminant summary's totals: mass released by the numbered ccf sources (each in the
// zone of the same number) and mass carried out to the ambient.
void summaryTotals(const std::string& csm, int sources, double* released, double* exported)
{
    *released = 0.0;
    for (int i = 1; i <= sources; i++) {
        std::string n = std::to_string(i);
        std::vector<std::string> f = fieldsOf(csm, n + "\tccf\tCO2\t" + n + "\t");
        ASSERT_EQ(f.size(), 15u) << csm;
        *released += num(f, 12);
    }
    size_t amb = csm.find("\nInteractions with ambient.\n");
    ASSERT_NE(amb, std::string::npos) << csm;
    std::vector<std::string> out = fieldsOf(csm.substr(amb + 1), "CO2\t");
    ASSERT_EQ(out.size(), 3u) << csm;
    *exported = num(out, 2);
}

TEST_P(StsBalanceRun, ReleasedMassIsInZonesDuctsTransitOrOutdoors)
{
    const Variant& v = GetParam();
    std::string prj = slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/recirculated-supply.prj");
    if (v.air) prj = withCarrierAir(prj);
    std::ofstream(dir + "recirc.prj") << edited(prj, {{"Jan01 0:00:00 Jan01 0:00:00 Jan01 6:00:00 ",
                                                       std::string("Jan01 0:00:00 Jan01 0:00:00 Jan01 6:00:00 ") + v.step + " 1:00:00 6:00:00"},
                                                      {"1 1 1 0.5 0 0", std::string("1 1 ") + v.cells + " " + v.dx + " 0 0"}});
    Outcome r = runEngine("recirc.prj", "recirc.prj");
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    const LastRow at{dir + "recirc.sqlite3", v.air ? "C1" : "C0"};
    auto jctC = [&](int j) { return at("NODEDUCTCCDATA", at.co2, "DuctNodeNumber", j); };
    // Duct links: segments 1-3, then terminal 1, leak 2, terminals 3 and 4 (junction order).
    auto link = [&](int l) { return at("LINKDUCTDATA", "Flow0", "DuctLinkNumber", l); };

    double released = 0.0, exported = 0.0;
    summaryTotals(slurp(dir + "recirc.csm"), 2, &released, &exported);
    EXPECT_NEAR(released, 3.0 * (double)1e-5f * 21600.0, 1e-6 * released);

    const double room = at.zoneC(1), corridor = at.zoneC(2), j2 = jctC(2), j3 = jctC(3), j4 = jctC(4);
    // The leak really blows into the corridor, the room really spills into it.
    const double leak = link(5), supply = link(6), spill = at.path(2);
    ASSERT_GT(leak, 1e-3);
    ASSERT_GT(spill, 1e-3);
    // Junction 2 mixes clean outdoor air with the return air; the supply duct carries it on.
    EXPECT_NEAR(j2, 0.05 * j4 / 0.08, 1e-5 * j2);
    EXPECT_NEAR(j3, j2, 1e-6 * j2);

    const double area = (double)0.0314f;
    double zones = at.rho(1) * 50.0 * room + at.rho(2) * 20.0 * corridor;
    // Duct 1 carries clean air; junction 2 joins 2 + 2 + 10 m of duct, 3 10 m, 4 2 m.
    double ducts = v.cells[0] == '1' ? at.rho(1) * area * (2.0 * j4 + (10.0 + v.held) * j2)
                                     : at.rho(1) * area * 0.5 * (14.0 * j2 + 10.0 * j3 + 2.0 * j4);
    double transit = v.dt * (supply * j3 + leak * j2 + spill * room);
    EXPECT_NEAR(released, exported + zones + ducts + transit, v.tol * released)
        << "exported " << exported << " zones " << zones << " ducts " << ducts << " transit " << transit;
    EXPECT_GT(transit, 4e-5 * released * v.dt / 2.0);   // the transit term is what closes it
    // The supply duct (two 5 m cells, 3.9 m per step) ends in fixed cells once its plugs
    // have used up the ring's spare cells; the fans stay plugs.
    if (v.cells[0] == '0') EXPECT_NE(r.log.find("Duct cells:         3\n"), std::string::npos) << r.log;
    else if (v.held > 0.0) EXPECT_NE(r.log.find("   10797 ducts by Eulerian\n"), std::string::npos) << r.log;
    else EXPECT_NE(r.log.find("    1080 ducts by Lagrangian\n"), std::string::npos) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Modes, StsBalanceRun,
                         ::testing::Values(Variant{"PlugsAtMinuteSteps", "0:01:00", "1", "0.5", 60.0, 0.0, 3e-5, false},
                                           Variant{"FixedCellsAtTwoSecondSteps", "0:00:02", "1", "5", 2.0, 2.5, 1e-5, false},
                                           Variant{"JunctionStorageAtMinuteSteps", "0:01:00", "0", "0.5", 60.0, 0.0, 5e-6, false},
                                           Variant{"CarrierAirPlugsAtMinuteSteps", "0:01:00", "1", "0.5", 60.0, 0.0, 3e-5, true}),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

// The same balance through a simple air-handling system (ahs-recirculation.prj): a room
// (50 m3, G = 1e-5 kg/s) supplied with 0.1 kg/s from the system's supply zone and returned
// to its return zone (10 m3 each); the system recirculates 70 % and exhausts 30 % to
// outdoors, an opening keeps the room at outdoor pressure. The system zones are well-mixed
// zones; supply, return and recirculation are zone-to-zone paths, so each holds F dt c of
// its sender in transit at the end. The system works whatever order its paths are listed
// in: its recirculation takes the supply and return flows, its outdoor air and exhaust the
// flows the recirculation hands them.
struct PathOrder {
    const char* name;
    int order[6];   // the file's paths 1 (opening), 2 (supply), 3 (return), 4 (recirculation),
                    // 5 (outdoor air) and 6 (exhaust), in the order they are listed
};

void PrintTo(const PathOrder& o, std::ostream* os) { *os << o.name; }

// The project with its paths listed in `order`, renumbered as listed, and the system's
// path numbers renumbered with them.
std::string ahsProject(const int order[6], int number[7])
{
    std::string prj = slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/ahs-recirculation.prj");
    for (int k = 0; k < 6; k++) number[order[k]] = k + 1;
    size_t head = prj.find("6 ! paths\n") + 10;
    std::vector<std::string> lines;
    size_t at = head;
    for (int k = 0; k < 6; k++) {
        size_t end = prj.find('\n', at);
        lines.push_back(prj.substr(at, end - at));
        at = end + 1;
    }
    std::string paths;
    for (int k = 0; k < 6; k++) {
        const std::string& line = lines[order[k] - 1];
        paths += std::to_string(k + 1) + line.substr(line.find(' ')) + "\n";
    }
    prj = prj.substr(0, head) + paths + prj.substr(at);
    return replaced(prj, {{"1 3 2 4 5 6 0 AHS", "1 3 2 " + std::to_string(number[4]) + " " + std::to_string(number[5]) +
                                                   " " + std::to_string(number[6]) + " 0 AHS"}});
}

class AirHandlingSystem : public E2eTest, public ::testing::WithParamInterface<PathOrder> {};

TEST_P(AirHandlingSystem, RecirculatesAndExhaustsWhatIsReleased)
{
    int n[7];
    std::ofstream(dir + "ahs-recirculation.prj") << ahsProject(GetParam().order, n);
    Outcome r = runEngine("ahs-recirculation.prj", "ahs-recirculation.prj");
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    const LastRow at{dir + "ahs-recirculation.sqlite3"};
    double released = 0.0, exported = 0.0;
    summaryTotals(slurp(dir + "ahs-recirculation.csm"), 1, &released, &exported);
    EXPECT_NEAR(released, (double)1e-5f * 21600.0, 1e-6 * released);

    const double supply = at.path(n[2]), ret = at.path(n[3]), recirc = at.path(n[4]), outdoor = at.path(n[5]),
                 exhaust = at.path(n[6]);
    EXPECT_NEAR(supply, 0.1, 1e-6);
    EXPECT_NEAR(ret, 0.1, 1e-6);
    EXPECT_NEAR(recirc, 0.7 * supply, 1e-6);
    EXPECT_NEAR(outdoor, 0.3 * supply, 1e-6);
    EXPECT_NEAR(exhaust, ret - recirc, 1e-6);
    const double room = at.zoneC(1), sup = at.zoneC(2), rtn = at.zoneC(3);
    // The supply zone mixes recirculated return air with clean outdoor air.
    EXPECT_NEAR(sup, 0.7 * rtn, 1e-4 * sup);
    double zones = at.rho(1) * 50.0 * room + at.rho(2) * 10.0 * sup + at.rho(3) * 10.0 * rtn;
    double transit = 60.0 * (supply * sup + ret * room + recirc * rtn);
    EXPECT_NEAR(released, exported + zones + transit, 5e-6 * released)
        << "exported " << exported << " zones " << zones << " transit " << transit;
}

INSTANTIATE_TEST_SUITE_P(PathOrders, AirHandlingSystem,
                         ::testing::Values(PathOrder{"AsListed", {1, 2, 3, 4, 5, 6}},
                                           PathOrder{"ReturnAfterRecirculation", {1, 2, 4, 3, 5, 6}},
                                           PathOrder{"SystemPathsFirst", {5, 6, 4, 1, 2, 3}},
                                           PathOrder{"Reversed", {6, 5, 4, 3, 2, 1}}),
                         [](const ::testing::TestParamInfo<PathOrder>& i) { return std::string(i.param.name); });

// The corridor's cells as the one-dimensional zone file records them (one record per listed
// hour: day, time of day, then the five cell values as floats). Their mean is the corridor's
// reported value. Past the sources (cells 0-2) nothing is added or taken until the exhaust
// at the far end, so once steady the last three cells all hold what enters over what leaves:
// (spill x room + leak x junction 2 + 2 G) / exhaust = 1e-3.
TEST_F(StsBalanceRun, CorridorCellsCarryTheirSourcesToTheExhaust)
{
    std::string prj = slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/recirculated-supply.prj");
    std::ofstream(dir + "recirc.prj") << edited(prj, {{"0 0 0 1 0 0", "0 0 1 1 0 0"}});   // rz1
    Outcome r = runEngine("recirc.prj", "recirc.prj");
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::string rz1 = slurp(dir + "recirc.rz1");
    const size_t rec = 2 * sizeof(int32_t) + 5 * sizeof(float);
    ASSERT_EQ(rz1.size(), 7 * rec);
    std::vector<float> cells(5);
    int32_t when[2];
    std::memcpy(when, rz1.data() + 6 * rec, sizeof when);
    std::memcpy(cells.data(), rz1.data() + 6 * rec + sizeof when, 5 * sizeof(float));
    EXPECT_EQ(when[0], 1);
    EXPECT_EQ(when[1], 21600);
    const LastRow at{dir + "recirc.sqlite3"};
    double mean = 0.0;
    for (float c : cells) mean += c / 5.0;
    EXPECT_NEAR(mean, at.zoneC(2), 1e-6 * mean);
    const double in = at.path(2) * at.zoneC(1) + at("LINKDUCTDATA", "Flow0", "DuctLinkNumber", 5) *
                                                      at("NODEDUCTCCDATA", at.co2, "DuctNodeNumber", 2);
    const double steady = (in + 2.0 * (double)1e-5f) / at.path(1);
    EXPECT_NEAR(steady, 1e-3, 1e-6);
    for (int k = 2; k < 5; k++) EXPECT_NEAR(cells[k], steady, 1e-4 * steady) << k;
    EXPECT_LT(cells[0], cells[1]);
    EXPECT_LT(cells[1], cells[2]);
}

}  // namespace

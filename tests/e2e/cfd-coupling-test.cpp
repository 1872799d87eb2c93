// End-to-end runs of a CFD zone coupled to the airflow and contaminant network. The zone
// "chan" of tests/e2e/cfd/channel.prj is a laminar channel 6 m long, H = 1 m high and 1 m
// wide (24 x 12 cells, kinematic viscosity 0.01 m2/s); a constant-flow fan blows
// m = 0.12 kg/s into it from outdoors, an orifice (F = 0.1 sqrt(rho) dp^0.5) lets it into a
// room, and a second orifice lets the room out. Its solver input is channel_chan.CFD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

#include "e2e-util.h"

namespace {

const double M = (double)0.12f;               // fan flow [kg/s]
const double RHO = 101325.0 / (287.055 * (double)293.15f);   // air at the run's state
const double C = 0.1 * std::sqrt(RHO);        // orifice coefficient [kg/(s Pa^0.5)]
const double UM = M / RHO;                    // mean speed in the 1 m2 channel [m/s]
const double MU = 0.01 * RHO;                 // dynamic viscosity [kg/(m s)]

const std::string CFD_LINE = "2 1e-3 0 0 5 1 0 0 0 0";   // coupling mode 2, dump interval 1
const std::string SIM_MF = "0 0 1e-4 1e-15 0 0";
const std::string SIM_AF = "0 1 30 1e-4 1e-5 0.75 0 50 0";
const std::string PATH1 = "1 0 -1 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 in 1 0 1";
const std::string PATH2 = "2 0 1 2 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 out 1 1 1";

// A double from one column of an SQLite query's first row; NaN without a row.
double query(const std::string& db, const std::string& sql)
{
    sqlite3* h = nullptr;
    double v = std::nan("");
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return v;
}

std::vector<double> numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// The last row of the path's history table in the ".cmo" file: path, run, CFD iterations,
// coefficient, exponent, boundary pressure computed and used, network flow, CFD flow,
// local pressure, opening conductance.
std::vector<double> lastHistory(const std::string& cmo, int path)
{
    std::istringstream in(cmo);
    std::vector<double> last;
    bool history = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Path  VEXLAR_Run", 0) == 0) history = true;
        else if (line.rfind("CPL ", 0) == 0 || line.empty()) history = false;
        std::vector<double> v = numbers(line);
        if (history && v.size() == 11 && (int)v[0] == path) last = v;
    }
    return last;
}

// The cell-centre x velocity of row j (1 at the low wall) at column i of the result file.
double resultU(const std::string& ret, int i, int j)
{
    std::string J = std::to_string(j);
    size_t at = ret.find("\t\t\t\tJ=" + J + (J.size() < 2 ? " " : "") + "\n");
    if (at == std::string::npos) return std::nan("");
    std::smatch m;
    std::string rest = ret.substr(at);
    std::regex row(" I=" + std::to_string(i) + " *\n U= *(\\S+)");
    return std::regex_search(rest, m, row) ? std::atof(m[1].str().c_str()) : std::nan("");
}

// The orifice law solved for its pressure difference at flow f.
double orificeDp(double f) { return (f / C) * (f / C); }

class CfdCoupling : public E2eTest {
protected:
    // Runs the channel project with its lines edited and the solver input changed by `cfd`.
    Outcome run(std::vector<Edit> edits, bool withCfd = true,
                const std::function<void(std::string&)>& cfd = [](std::string&) {})
    {
        std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
        std::ofstream(dir + "channel.prj") << edited(slurp(src + "channel.prj"), edits);
        std::string text = slurp(src + "channel_chan.CFD");
        cfd(text);
        if (withCfd) std::ofstream(dir + "channel_chan.CFD") << text;
        return runEngine("channel.prj", "channel.prj");
    }
    // Mode 3 with a fourth path: a fan at rest blowing into the channel from outdoors, coupled
    // with boundary kind `kind` as the opening "aux" listed after the opening `after`.
    Outcome runWithFanAtRest(int kind, const std::string& after)
    {
        std::string aux = "4 0 -1 1 4 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 aux 1 " +
                          std::to_string(kind) + " 1";
        return run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"},
                    {"3 ! paths", "4 ! paths"},
                    {"3 0 2 -1 1", "3 0 2 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0\n" + aux}},
                   true, [&](std::string& t) {
                       t.replace(t.find("! 36\n1,1\n"), 9, "! 36\n2,1\n");
                       size_t at = t.find("! end of opening\n", t.find("\n" + after + "\n")) + 17;
                       t.insert(at, "! aux\n! aux\naux\n! x\n3,4\n! y\n1,1\n! z\n1,1\n! end\n");
                   });
    }
    std::string db() const { return dir + "channel.sqlite3"; }
    double zonePressure(int zone) const
    {
        return query(db(), "SELECT Pressure FROM NODEZONEFLOWDATA WHERE ZoneNumber = " + std::to_string(zone));
    }
    double pathFlow(int path) const
    {
        return query(db(), "SELECT Flow0 FROM LINKPATHDATA WHERE PathNumber = " + std::to_string(path));
    }
    double zoneConc(int zone) const
    {
        return query(db(), "SELECT C0 FROM NODEZONECCDATA WHERE ZoneNumber = " + std::to_string(zone) +
                               " ORDER BY TimeID DESC");
    }
    // The developed section (x = 4.6 m) carries 6 Um eta (1 - eta) [the discrete wall term
    // of 12 cells is worth about 1 % of Um].
    void expectDevelopedProfile()
    {
        std::string ret = slurp(dir + "channel_chan.ret");
        for (int j = 1; j <= 12; j++) {
            double eta = (j - 0.5) / 12;
            EXPECT_NEAR(resultU(ret, 19, j), 6 * UM * eta * (1 - eta), 0.012 * UM) << "row " << j;
        }
    }
};

// Mode 2 solves the network with its own laws and then the channel once with the
// network's flows: every path carries the fan flow, the orifices set the pressures.
TEST_F(CfdCoupling, OneWayCouplingCarriesTheNetworkFlowThroughTheChannel)
{
    Outcome r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int p = 1; p <= 3; p++) EXPECT_NEAR(pathFlow(p), M, 1e-4 * M) << "path " << p;
    EXPECT_NEAR(zonePressure(2), orificeDp(M), 2e-4 * orificeDp(M));
    EXPECT_NEAR(zonePressure(1), 2 * orificeDp(M), 2e-4 * orificeDp(M));
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_NEAR(out[8], -M, 1e-4 * M);   // the channel lets out what the network carries
    expectDevelopedProfile();
}

// Both channel walls listed as temperature walls (the energy equation is off, so only their
// shear acts): each wall still drags once, and the developed section keeps the laminar
// profile.
TEST_F(CfdCoupling, ListedWallsOnTheChannelFacesKeepTheLaminarProfile)
{
    Outcome r = run({}, true, [](std::string& t) {
        std::string walls;
        for (const char* j : {"1,1", "12,12"})
            walls += std::string("! wall\n!\n! x cells\n1,24\n! y cells\n") + j +
                     "\n! z cells\n1,1\n! temperature\n20\n";
        t.replace(t.find("! 46\n0\n"), 7, "! 46\n2\n" + walls);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    expectDevelopedProfile();
}

// Mode 3 iterates: the channel's outlet is a pressure opening whose law (1 kg/(s m2 Pa))
// and the channel's own pressure drop replace the orifice between channel and room.
TEST_F(CfdCoupling, IteratedCouplingTakesTheChannelsPressures)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nAirflow coupling converge at iteration 2\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");   // the solver's progress goes with the engine's, to standard error
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    double room = zonePressure(2);
    EXPECT_NEAR(room, orificeDp(M), 2e-4 * orificeDp(M));
    EXPECT_NEAR(out[5], room, 1e-5);                 // boundary pressure from the network
    EXPECT_NEAR(out[10], 1.0, 1e-6);                 // conductance: the outlet's 1 m2
    EXPECT_NEAR(out[9], room + M / 1.0, 1e-4);       // local pressure drives m through it
    EXPECT_NEAR(out[7], out[8], 1e-4 * M);           // network and channel flows agree
    EXPECT_NEAR(pathFlow(2), M, 1e-4 * M);
    // The zone's pressure is the channel's mean: the outlet's plus 12 mu Um / H^2 over the
    // 2.875 m from the middle to the last cells (the entrance adds a little).
    double drop = 12 * MU * UM * 2.875;
    EXPECT_NEAR(zonePressure(1) - out[9], drop, 0.15 * drop);
    expectDevelopedProfile();
}

// Mode 1 runs the channel once on the network's solution and hands nothing back: the
// network keeps its orifice pressures and solves the CO2 itself, while the channel's
// pressure outlet (1 kg/(s m2 Pa) over 1 m2) lets the fan flow out at the room's pressure
// plus m / 1 m2.
TEST_F(CfdCoupling, OneWayModeKeepsTheNetworksOwnSolution)
{
    Outcome r = run({{CFD_LINE, "1 1e-3 0 0 5 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {"1 0.000", "1 6.08e-4"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(zonePressure(1), 2 * orificeDp(M), 2e-4 * orificeDp(M));
    double room = zonePressure(2);
    EXPECT_NEAR(room, orificeDp(M), 2e-4 * orificeDp(M));
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[1], 2.0);                          // one CFD solution
    EXPECT_NEAR(out[5], room, 1e-5);
    EXPECT_NEAR(out[8], -M, 1e-4 * M);
    EXPECT_NEAR(out[9], room + M / 1.0, 1e-4);
    double G = (double)1e-5f, cin = (double)6.08e-4f;
    EXPECT_NEAR(zoneConc(2), (M * cin + G) / M, 2e-4 * (M * cin + G) / M);
    expectDevelopedProfile();
}

// Mode 1 with the channel's outlet coupled (boundary kind 4: zero gradient, its flow that of
// the faces inside it, a sum along +x): the channel lets the fan's flow out, and its balance
// books what leaves there, (m c_in + G) at the mass-balance fraction (m c_in + G) / m.
TEST_F(CfdCoupling, OneWayModeWithACoupledOutletBooksWhatLeaves)
{
    Outcome r = run({{CFD_LINE, "1 1e-3 0 0 5 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {PATH2, PATH2.substr(0, PATH2.size() - 5) + "1 4 1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_NEAR(out[8], M, 1e-4 * M);
    std::string ret = slurp(dir + "channel_chan.ret");
    size_t at = ret.rfind("*Outlet #1 :out ");
    ASSERT_NE(at, std::string::npos) << ret;
    std::string line = ret.substr(at, ret.find('\n', at) - at);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("MassFraction=(\\S+)\\[kg/kg\\]  ContaminantMass=(\\S+)\\[")))
        << line;
    double G = (double)1e-5f, cin = (double)6.08e-4f;
    EXPECT_NEAR(std::atof(m[1].str().c_str()), (M * cin + G) / M, 1e-5 * (M * cin + G) / M) << line;
    EXPECT_NEAR(std::atof(m[2].str().c_str()), -(M * cin + G), 1e-5 * (M * cin + G)) << line;
}

// A CO2 release G = 1e-5 kg/s in the channel (a block named after the project source) on
// outdoor air at 6.08e-4: the channel lets out (m 6.08e-4 + G) / m, and the room, fed only
// by the channel, holds the same.
TEST_F(CfdCoupling, PassiveScalarLeavesAtTheMassBalanceConcentration)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {"1 0.000", "1 6.08e-4"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nContaminant coupling converge at iteration 1\n"), std::string::npos);
    double G = (double)1e-5f, cin = (double)6.08e-4f;
    double cout = (M * cin + G) / M;
    std::string cmo = slurp(dir + "channel_chan.cmo");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmo, m, std::regex("\n0   (\\S+) \\[kg/s\\]  (\\S+) \\[kg/s\\]  (\\S+) \\[kg/kg\\]")))
        << cmo;
    EXPECT_NEAR(-std::atof(m[3].str().c_str()), cout, 1e-5 * cout);   // what left the channel
    EXPECT_NEAR(zoneConc(2), cout, 2e-4 * cout);   // the room's balance, at network tolerance
    // The channel's node lists its monitoring cell (19, 7, downstream of the release), whose
    // concentration in mg/kg ends the monitoring file's last line.
    std::string mon = slurp(dir + "channel_chan.mon");
    std::vector<std::string> fields;
    std::istringstream last(mon.substr(mon.rfind('\n') + 1));
    for (std::string f; std::getline(last, f, '\t');) fields.push_back(f);
    ASSERT_GE(fields.size(), 7u) << mon;
    double monitored = 1e-6 * std::atof(fields.back().c_str());
    EXPECT_GT(monitored, cin);
    EXPECT_NEAR(zoneConc(1), monitored, 1e-6 * monitored);
    // The coupling's files are named after the project and the zone's CFD name.
    for (const char* ext : {".cmo", ".mon", ".bal", ".ret", ".dat", ".var"})
        EXPECT_TRUE(exists(dir + "channel_chan" + ext)) << ext;
    EXPECT_TRUE(exists(dir + "channel.cpr"));
    // A restart from the coupling restart and the fields reaches the same without iterating.
    std::string cpr = slurp(dir + "channel.cpr");
    EXPECT_EQ(cpr.rfind("in\n 0 ", 0), 0u) << cpr;
    EXPECT_NE(cpr.find("\nout\n 1 "), std::string::npos) << cpr;
    double room = zoneConc(2);
    Outcome again = run({{CFD_LINE, "3 1e-3 1 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                         {"1 0.000", "1 6.08e-4"}});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("Airflow coupling converge"), std::string::npos);
    EXPECT_NEAR(zoneConc(2), room, 1e-6 * room);
}

// The orifice from the channel to the room lies 1.5 m above both zones: the boundary pressure
// takes the room air's 1.5 m of weight off the room's pressure and adds the ambient's as the
// channel's pressures hold it, which cancel with all the air at one temperature (the zones'
// densities differ only by their gauge pressures, 1e-5 of them). The outlet sees the room's
// pressure and lets the fan's flow out at room + m / 1 m2, as at the floor.
TEST_F(CfdCoupling, RaisedOpeningTakesTheRoomsPressureAtItsHeight)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"},
                     {PATH2, "2 0 1 2 1 0 0 0 0 0 1 0 0 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 out 1 1 1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    double room = zonePressure(2);
    EXPECT_NEAR(room, orificeDp(M), 2e-4 * orificeDp(M));
    EXPECT_NEAR(out[5], room, 1e-3);
    EXPECT_NEAR(out[9], room + M / 1.0, 1e-3);
    EXPECT_NEAR(pathFlow(2), M, 1e-4 * M);
}

// A sink without a CFD name in the channel instead of the release: it removes R = 0.1 m
// times the concentration of the air it is spread over. Outdoor air enters at c_in and
// leaves at c_out with m (c_in - c_out) = R c_mean; the channel's air lies between the two
// (c_out <= c_mean <= c_in), so c_in (1 - R / m) <= c_out <= c_in m / (m + R), within 0.900
// and 0.909 of c_in. The solver's book lists the sink at what the openings lose.
TEST_F(CfdCoupling, SinkWithoutCfdNameTakesWhatTheChannelLoses)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {"1e-5 0 0 0", "0 0.012 0 0"}, {"1 1 1 0 0 1 0", "1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("balance misses"), std::string::npos) << r.err;
    const double R = (double)0.012f, cin = (double)6.08e-4f;
    std::string cmo = slurp(dir + "channel_chan.cmo");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmo, m, std::regex("\n0   (\\S+) \\[kg/s\\]  (\\S+) \\[kg/s\\]  (\\S+) \\[kg/kg\\]")))
        << cmo;
    double cout = -std::atof(m[3].str().c_str());
    EXPECT_GE(cout, cin * (1 - R / M) * (1 - 1e-6));
    EXPECT_LE(cout, cin * M / (M + R) * (1 + 1e-6));
    EXPECT_NEAR(zoneConc(2), cout, 2e-4 * cout);   // the room, fed only by the channel
    std::string ret = slurp(dir + "channel_chan.ret");
    size_t sink = ret.rfind("*ZoneRelease");
    ASSERT_NE(sink, std::string::npos) << ret;
    ASSERT_TRUE(std::regex_search(ret.cbegin() + sink, ret.cend(), m, std::regex("ContaminantMass=(\\S+)\\[")));
    double lost = M * (cin - cout);
    EXPECT_NEAR(std::atof(m[1].str().c_str()), -lost, 1e-3 * lost);
}

// The channel's fan draws the room's air, which a second fan of m = 0.12 kg/s renews from
// outdoors (c_in = 6.08e-4); the room lets as much out through its orifice. What the channel
// lets out comes back to it through the room, so the coupling iterates: at the fixed point
// the room holds c_in + G / m (the make-up air carries the release out) and the channel
// lets out c_in + 2 G / m. The coupling stops when what the channel took in lies within
// 1e-3 of the room's value; each exchange halves the distance to the fixed point (the room
// takes half its air from the channel), so what the channel took in lies within 2e-3 of it.
TEST_F(CfdCoupling, ChannelFedByTheRoomItFeedsReachesTheRecirculatedBalance)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {PATH1, "1 0 2 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 in 1 0 1"},
                     {"3 ! paths", "4 ! paths"},
                     {"3 0 2 -1 1", "3 0 2 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                    "4 0 -1 2 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Contaminant coupling converge at iteration 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Contaminant coupling converge at iteration"), std::string::npos) << r.err;
    double G = (double)1e-5f, cin = (double)6.08e-4f, room = cin + G / M, channel = cin + 2 * G / M;
    EXPECT_NEAR(zoneConc(2), room, 2e-3 * room);
    std::smatch m;
    std::string cmo = slurp(dir + "channel_chan.cmo");
    ASSERT_TRUE(std::regex_search(cmo, m, std::regex("\n0   (\\S+) \\[kg/s\\]  (\\S+) \\[kg/s\\]  (\\S+) \\[kg/kg\\]  "
                                                     "(\\S+) \\[kg/s\\]  (\\S+) \\[kg/s\\]  (\\S+) \\[kg/kg\\]")))
        << cmo;
    EXPECT_NEAR(std::atof(m[3].str().c_str()), room, 2e-3 * room);        // taken in from the room
    EXPECT_NEAR(-std::atof(m[6].str().c_str()), channel, 2e-3 * room);    // let out to it
}

// Five species, the most the zone solves: the fifth, a tracer free outdoors, released at
// G = 1e-5 kg/s in the channel by a source without a CFD name (spread over the channel's
// air), leaves the channel at G / m, and the room, fed only by it, holds as much; the CO2
// keeps its balance (m c_in + G) / m beside it.
TEST_F(CfdCoupling, FifthSpeciesReleasedInTheChannelLeavesAtItsBalance)
{
    std::string species = "Carbon dioxide";
    for (int s = 2; s <= 5; s++)
        species += "\n" + std::to_string(s) + " 0 0 146.0 0 0 0 1e-5 0 660 0 0 0 0 0 0 T" + std::to_string(s) +
                   "\nTracer " + std::to_string(s);
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {"1 1 ! simulated species", "5 1 2 3 4 5 ! simulated species"},
                     {"1 ! species records", "5 ! species records"}, {"Carbon dioxide", species},
                     {"2 ! zone concentrations", "10 ! zone concentrations"},
                     {"1 0.000", "1 0 0 0 0 0"}, {"2 0.000", "2 0 0 0 0 0"},
                     {"1 ! source/sink elements", "2 ! source/sink elements"},
                     {"1e-5 0 0 0", "1e-5 0 0 0\n2 T5 ccf tracer\nA tracer released at 1e-5 kg/s\n1e-5 0 0 0"},
                     {"1 ! sources", "2 ! sources"},
                     {"1 1 1 0 0 1 0", "1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 src\n2 1 2 0 0 1 0 0 0 0 0 0 0 0 0 0 0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    double G = (double)1e-5f, cin = (double)6.08e-4f, cout = (M * cin + G) / M;
    EXPECT_NEAR(zoneConc(2), cout, 2e-4 * cout);
    double tracer = query(db(), "SELECT C4 FROM NODEZONECCDATA WHERE ZoneNumber = 2 ORDER BY TimeID DESC");
    EXPECT_NEAR(tracer, G / M, 2e-4 * G / M);
}

// A filter that holds half of the CO2 it is challenged with, on the fan that blows outdoor
// air into the channel or on the orifice from the channel to the room: the room, fed only
// through the channel, holds (m c_in / 2 + G) / m or (m c_in + G) / (2 m).
TEST_F(CfdCoupling, FilterHoldsItsShareOfTheCo2ThatPassesIt)
{
    const double G = (double)1e-5f, cin = (double)6.08e-4f;
    for (bool supply : {true, false}) {
        Edit path = supply ? Edit{PATH1, "1 0 -1 1 2 1 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 in 1 0 1"}
                           : Edit{PATH2, "2 0 1 2 1 1 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 out 1 1 1"};
        Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                         {"0 ! filter elements", "1 ! filter elements\n1 cef 1 1 1 0 0 half\nHalf of the CO2\n1\nCO2 0.5"},
                         {"0 ! filters", "1 ! filters\n1 1 1\n0.0 0"}, path});
        ASSERT_EQ(r.status, 0) << r.err;
        double room = supply ? (M * 0.5 * cin + G) / M : 0.5 * (M * cin + G) / M;
        EXPECT_NEAR(zoneConc(2), room, 2e-4 * room) << (supply ? "supply" : "outlet");
    }
}

// The fan moved to the room's exhaust: outdoor air enters the channel through an orifice
// coupled as a pressure inlet. A restart takes the inlet's boundary pressure, coefficient
// and exponent from the coupling restart file and, with the saved fields, passes the fan's
// flow and the mass-balance concentration (m c_in + G) / m without iterating.
TEST_F(CfdCoupling, RestartReadsThePressureInletsEntry)
{
    const std::string inlet = "1 0 -1 1 1" + PATH1.substr(10, PATH1.size() - 15) + "1 1 1";
    const std::string exhaust = "3 0 2 -1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0";
    std::vector<Edit> edits = {{CFD_LINE, "3 1e-3 0 0 40 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                               {"1 0.000", "1 6.08e-4"}, {PATH1, inlet},
                               {"3 0 2 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0", exhaust}};
    Outcome r = run(edits);
    ASSERT_EQ(r.status, 0) << r.err;
    double G = (double)1e-5f, cin = (double)6.08e-4f, cout = (M * cin + G) / M;
    std::vector<double> in = lastHistory(slurp(dir + "channel_chan.cmo"), 1);
    ASSERT_EQ(in.size(), 11u);
    EXPECT_NEAR(in[8], M, 1e-3 * M);   // the fan's flow, to the coupling's criterion
    EXPECT_NEAR(zoneConc(2), cout, 2e-4 * cout);
    std::string cpr = slurp(dir + "channel.cpr");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cpr, m, std::regex(R"(^in\n 0 (\S+) )"))) << cpr;
    EXPECT_NEAR(std::atof(m[1].str().c_str()), in[5], 1e-9 + 1e-6 * fabs(in[5]));   // boundary pressure
    edits[0].second = "3 1e-3 1 0 40 1 0 0 0 0";
    Outcome again = run(edits);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("Airflow coupling converge"), std::string::npos);
    std::vector<double> in2 = lastHistory(slurp(dir + "channel_chan.cmo"), 1);
    ASSERT_EQ(in2.size(), 11u);
    EXPECT_NEAR(in2[6], in[5], 1e-9 + 1e-6 * fabs(in[5]));   // the boundary pressure used
    EXPECT_NEAR(in2[8], in[8], 1e-9);
    EXPECT_NEAR(zoneConc(2), cout, 2e-4 * cout);
}

// A simple air-handling system instead of the fan: it supplies m = 0.12 kg/s of outdoor air
// (no recirculation) into the channel and returns as much from it; the orifice to the room
// carries nothing. The channel passes m from the supply to the return, and the return
// receives the channel's outflow (m c_in + G) / m of CO2 while the supply holds c_in.
TEST_F(CfdCoupling, AirHandlingSupplyAndReturnPassThroughTheChannel)
{
    const std::string system = "0 0 0 1 0 1 293.15 0 ";
    const std::string none = " 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0";
    const std::string room = "2 3 0 0 0 1 0 50 293.15 0 Room 0 0 0 0 0 0 0 0";
    const std::string path3 = "3 0 2 -1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0";
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"},
                     {"1 0.000", "1 6.08e-4"}, {"2 0.000", "2 0.000\n3 0.000\n4 0.000"},
                     {"0 ! systems", "1 ! systems\n1 3 4 5 6 7 0 ahs\nA simple air-handling system"},
                     {"2 ! zones", "4 ! zones"}, {"2 ! zone concentrations", "4 ! zone concentrations"},
                     {room, room + "\n3 10 " + system + "AhsR 0 0 0 0 0 0 0 0\n4 10 " + system + "AhsS 0 0 0 0 0 0 0 0"},
                     {"3 ! paths", "7 ! paths"},
                     {PATH1, "1 8 4 1 1 0 0 1 0 0 1 0 0 0 1 0 1 180 0.12 0 0 0 0 0 0 0 0 0 0 1 in 1 0 1"},
                     {path3, path3 + "\n4 8 1 3 1 0 0 1 0 0 1 0 0 0 1 0 1 180 0.12 0 0 0 0 0 0 0 0 0 0 1 ret 1 0 1\n"
                      "5 16 3 4" + none + "\n6 32 -1 4" + none + "\n7 64 3 -1" + none}},
                    true, [](std::string& t) {
                        t.replace(t.find("! 36\n1,1\n"), 9, "! 36\n1,2\n");
                        t.replace(t.find("\nout\n"), 5, "\nret\n");
                        size_t at = t.find("! end of opening\n", t.find("\nret\n")) + 17;
                        t.insert(at, "! out\n! out\nout\n! x\n20,24\n! y\n12,12\n! z\n1,1\n! end\n");
                    });
    ASSERT_EQ(r.status, 0) << r.err;
    std::string cmo = slurp(dir + "channel_chan.cmo");
    std::vector<double> in = lastHistory(cmo, 1), ret = lastHistory(cmo, 4), out = lastHistory(cmo, 2);
    ASSERT_EQ(in.size(), 11u);
    ASSERT_EQ(ret.size(), 11u);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_NEAR(in[8], M, 1e-6);
    EXPECT_NEAR(ret[7], -M, 1e-6);   // the network's return flow, leaving the channel
    EXPECT_NEAR(ret[8], -M, 1e-6);   // and the channel's
    EXPECT_EQ(out[8], 0.0);
    double G = (double)1e-5f, cin = (double)6.08e-4f, cout = (M * cin + G) / M;
    EXPECT_NEAR(zoneConc(3), cout, 2e-4 * cout);
    EXPECT_NEAR(zoneConc(4), cin, 1e-6 * cin);
    expectDevelopedProfile();
}

// With steady airflow the transient contaminant steps still move the solver's clock: one
// step of the channel per 10-minute step, the room rising toward the channel's outflow.
TEST_F(CfdCoupling, TransientContaminantsOverSteadyAirflowAdvanceTheSolverTime)
{
    Outcome r = run({{SIM_MF, "2 0 1e-4 1e-15 0 0"},
                     {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00", "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:10:00 0:10:00 0:10:00"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bal = slurp(dir + "channel_chan.bal");
    for (int t = 600; t <= 3600; t += 600)
        EXPECT_NE(bal.find("CFD simulation time " + std::to_string(t) + ".000000\n"), std::string::npos) << t;
    std::string mon = slurp(dir + "channel_chan.mon");
    EXPECT_NE(mon.find("\n01:00:00\t"), std::string::npos) << mon;
    // One Tecplot frame per output time: the start and every 10 minutes.
    std::string dat = slurp(dir + "channel_chan.dat");
    std::vector<std::string> frames;
    std::regex zone("ZONE T=\"Time ([0-9:]+)\"");
    for (auto it = std::sregex_iterator(dat.begin(), dat.end(), zone); it != std::sregex_iterator(); ++it)
        frames.push_back((*it)[1]);
    EXPECT_EQ(frames, (std::vector<std::string>{"00:00:00", "00:10:00", "00:20:00", "00:30:00", "00:40:00",
                                                "00:50:00", "01:00:00"}));
}

// A transient run iterates every step; the paths keep the channel's law and pressures from
// one step to the next, so each step converges at once and the channel passes the fan's
// flow on to the room.
TEST_F(CfdCoupling, TransientIteratedCouplingConvergesEveryStep)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_AF, "1 1 30 1e-4 1e-5 0.75 0 50 0"},
                     {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00", "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:10:00 0:10:00 0:10:00"}});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t count = 0;
    for (size_t at = 0; (at = r.err.find("\nAirflow coupling converge at iteration 2\n", at)) != std::string::npos; at++)
        count++;
    EXPECT_EQ(count, 7u) << r.err;   // the initial state and six steps
    EXPECT_NEAR(query(db(), "SELECT MAX(Flow0) FROM LINKPATHDATA WHERE PathNumber = 2"), M, 1e-4 * M);
    EXPECT_NEAR(query(db(), "SELECT MIN(Flow0) FROM LINKPATHDATA WHERE PathNumber = 2"), M, 1e-4 * M);
    EXPECT_NEAR(query(db(), "SELECT MAX(Pressure) FROM NODEZONEFLOWDATA WHERE ZoneNumber = 2"), orificeDp(M),
                2e-4 * orificeDp(M));
}

// With an iteration limit of 1 the second exchange declares convergence at once; a dump
// interval of 0 writes every iteration (it is a divisor, taken as 1).
TEST_F(CfdCoupling, IterationLimitOfOneConvergesAtTheFirstIteration)
{
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 1 0 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nAirflow coupling converge at iteration 1\n"), std::string::npos) << r.err;
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[1], 2.0);   // the final row follows iteration 1
}

// A fan at rest blowing into the channel is an inlet without flow: it stays in the inlet
// arrays, so the channel reports no flow for it, not another opening's.
TEST_F(CfdCoupling, InletWithoutFlowReadsItsOwnOpening)
{
    Outcome r = runWithFanAtRest(0, "in");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string cmo = slurp(dir + "channel_chan.cmo");
    std::vector<double> aux = lastHistory(cmo, 4), out = lastHistory(cmo, 2);
    ASSERT_EQ(aux.size(), 11u);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(aux[8], 0.0);
    EXPECT_NEAR(out[8], -M, 1e-4 * M);
}

// A fan at rest coupled as a boundary-kind-4 opening and listed after the pressure outlet:
// the outlet still sets the channel's pressure level, so the channel lets the fan flow out
// at the room's pressure plus m / 1 m2, as without it.
TEST_F(CfdCoupling, CoupledOpeningAfterThePressureOutletKeepsItsLevel)
{
    Outcome r = runWithFanAtRest(4, "out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nAirflow coupling converge at iteration 2\n"), std::string::npos) << r.err;
    std::vector<double> out = lastHistory(slurp(dir + "channel_chan.cmo"), 2);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_NEAR(out[8], -M, 1e-4 * M);
    EXPECT_NEAR(out[9], zonePressure(2) + M / 1.0, 1e-4);
}

// ---- Solves stopped by their iteration limits ---------------------------------------------------

// An airflow solve of the channel stopped at its limit before its criterion says so with a
// WARNING, on standard error and in the solver log, and the coupling then does not claim
// convergence; nor does a coupling that runs out of exchanges before the flows agree.
struct Unconverged {
    const char* name;
    std::vector<Edit> edits;
    std::string cfdFrom, cfdTo;   // a line of the solver input and its replacement
    const char* warning;          // the WARNING's opening words; "" for none
    const char* claim;            // the convergence line that must not appear
    const char* said;             // the line that must appear instead; "" for none
};

// Iterated coupling of the CO2 of the outdoor air (6.08e-4) and of the channel's source.
const std::vector<Edit> STEADY_CO2 = {
    {CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"}, {"1 0.000", "1 6.08e-4"}};

class CfdUnconverged : public CfdCoupling, public ::testing::WithParamInterface<Unconverged> {};

TEST_P(CfdUnconverged, IsSaidAndNotReportedAsConverged)
{
    const Unconverged& u = GetParam();
    Outcome r = run(u.edits, true, [&](std::string& t) {
        if (u.cfdFrom.empty()) return;
        size_t at = t.find("\n" + u.cfdFrom + "\n");
        ASSERT_NE(at, std::string::npos) << u.cfdFrom;
        t.replace(at + 1, u.cfdFrom.size(), u.cfdTo);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(u.claim), std::string::npos) << r.err;
    if (*u.said) {
        EXPECT_NE(r.err.find(u.said), std::string::npos) << r.err;
    }
    std::string bal = slurp(dir + "channel_chan.bal");
    if (!*u.warning) {
        EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
        return;
    }
    EXPECT_NE(r.err.find(std::string("WARNING ") + u.warning), std::string::npos) << r.err;
    EXPECT_NE(bal.find(std::string("WARNING ") + u.warning), std::string::npos) << bal;
}

// Species solved to 1e-9 with 2 iterations allowed: the openings' concentrations agree at
// once, but the zone's are not converged. The residual in the WARNING is the one the last
// residual line shows, after the limit and one more iteration (the solve stops once its
// count exceeds the limit).
TEST_F(CfdCoupling, ContaminantSolveAtItsLimitWarnsWithItsResidualAndIsNotReportedAsConverged)
{
    Outcome r = run(STEADY_CO2, true, [](std::string& t) { t.replace(t.find("1e-9,500,"), 9, "1e-9,2,"); });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Contaminant coupling converge"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("WARNING CFD contaminant 1 equation stopped at its iteration limit 2 with residual "),
              std::string::npos) << r.err;
    // The species it solved so far miss their balance; the WARNING says its tolerance is relative
    // and gives the figures of the solution passed on: the last of the step's solves, which the
    // solver log lists each.
    const std::regex balance("WARNING CFD zone channel_chan species 1 balance misses by \\S+ kg/s: input \\S+, output "
                             "\\S+, stored \\S+ kg/s, relative tolerance 1.0e-06 of the larger flow\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, balance)) << r.err;
    const std::string balanceWarning = m[0].str();
    std::string bal = slurp(dir + "channel_chan.bal");
    std::vector<std::string> solves;
    for (std::sregex_iterator i(bal.begin(), bal.end(), balance), e; i != e; ++i) solves.push_back((*i)[0].str());
    ASSERT_GE(solves.size(), 2u) << bal;
    EXPECT_NE(solves.front(), solves.back()) << "the solves should differ for the figures to tell them apart";
    EXPECT_EQ(balanceWarning, solves.back()) << bal;
    ASSERT_TRUE(std::regex_search(bal, m, std::regex(" I=(\\d+), R=(\\S+), C=\\S+\nWARNING CFD contaminant 1 equation "
                                                     "stopped at its iteration limit 2 with residual (\\S+) above its "
                                                     "criterion 1.00e-09\n")))
        << bal;
    EXPECT_EQ(m[1].str(), "3");
    double line = std::atof(m[2].str().c_str()), warned = std::atof(m[3].str().c_str());
    EXPECT_GT(line, 1e-9);
    EXPECT_NEAR(warned, line, 0.01 * line);
}

// Handed the network's flows, which balance only to the network's tolerance, the channel's
// continuity stalls above 1e-6 in every solve of a transient run: standard error hears of it
// once, the run's log and the solver log at every solve (the start and six steps).
TEST_F(CfdCoupling, SolveStoppedAtItsLimitEveryStepIsWarnedOnceAndLoggedEveryTime)
{
    Outcome r = run({{SIM_AF, "1 1 30 1e-4 1e-5 0.75 0 50 0"},
                     {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00",
                      "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:10:00 0:10:00 0:10:00"}},
                    true, [](std::string& t) { t.replace(t.find("\n1e-6,3000\n"), 11, "\n1e-6,300\n"); });
    ASSERT_EQ(r.status, 0) << r.err;
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at++) n++;
        return n;
    };
    const std::string warning = "WARNING CFD continuity equation stopped at its iteration limit 300 with residual ";
    EXPECT_EQ(count(r.err, warning), 1u) << r.err;
    EXPECT_EQ(count(slurp(dir + "channel_chan.bal"), warning), 7u);
    EXPECT_EQ(count(r.log, "CFD continuity equation stopped at its iteration limit 300"), 7u) << r.log;
    // The first step that stops is named once, with its residual and what to try; the steady
    // start did not converge either, so no false time step is known to hold.
    const std::string step = "WARNING CFD zone channel_chan: the time step of 600 s ending at 00:10:00 stopped at its "
                             "iteration limit 300 with continuity residual ";
    EXPECT_EQ(count(r.err, step), 1u) << r.err;
    EXPECT_NE(r.err.find("above its criterion 1.00e-06: shorten the time step\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CfdUnconverged,
    ::testing::Values(
        // Flows to agree within 10 %, the airflow allowed 50 iterations a solve: the flows
        // agree at the second exchange, but the zone's continuity is still far from 1e-6.
        Unconverged{"AirflowSolve", {{CFD_LINE, "3 1e-1 0 0 10 1 0 0 0 0"}}, "1e-6,3000", "1e-6,50",
                    "CFD continuity equation stopped at its iteration limit 50 with residual ",
                    "Airflow coupling", ""},
        // Converged solves, but flows asked to agree to 1e-12 within 3 exchanges: a WARNING,
        // which a run that ends in success would otherwise hide.
        Unconverged{"AirflowCoupling", {{CFD_LINE, "3 1e-12 0 0 3 1 0 0 0 0"}}, "", "",
                    "CFD airflow coupling stopped at its iteration limit 3 with the network's and the zone's opening "
                    "flows ",
                    "Airflow coupling converge", "\nAirflow coupling reach the maximum iteration 3\n"},
        // One exchange allowed asks for no agreement, however tight the criterion.
        Unconverged{"OneExchange", {{CFD_LINE, "3 1e-12 0 0 1 1 0 0 0 0"}}, "", "", "",
                    "Airflow coupling reach the maximum", "\nAirflow coupling converge at iteration 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A room that is its own mirror image ----------------------------------------------------

// The zone "room" of tests/e2e/cfd/room.prj: 4 x 3 x 2.5 m in cells of 0.5 m, laminar
// (0.01 m2/s), energy off; a fan supplies 0.12 kg/s through an opening of 1 x 1 m centred in
// the width of the x = 0 wall near the ceiling, an orifice exhausts it through one centred
// in the x = 4 m wall at the floor, and a source block stands centred between them. With
// nothing to tell one side from the other, the steady field must be a mirror image of
// itself, to the iteration's criterion (1e-8).
struct MirrorRoom {
    const char* name;
    std::vector<int> axes;       // normals of the room's mirror planes: 0 x, 1 y, 2 z
    std::vector<std::string> locations;   // x, y and z cells of supply, exhaust and block
};

class CfdMirrorRoom : public E2eTest, public ::testing::WithParamInterface<MirrorRoom> {
protected:
    static constexpr int NI = 10, NJ = 8, NK = 7;   // 8 x 6 x 5 cells and the ghost layers

    // Largest departure from the mirror image across the mid-plane normal to axis t, as a
    // fraction of the largest speed, of the velocities u(f, p) (f 0 U, 1 V, 2 W at array
    // indices p): each against that of the mirror position, the component along t with its
    // sign turned. A staggered component lies on its cells' high faces, which mirror to
    // n - index; a value at a cell centre mirrors to n + 1 - index.
    template <class Velocity> static double asymmetry(int t, bool staggered, Velocity u)
    {
        const int n[3] = {NI, NJ, NK};
        double top = 0.0, worst = 0.0;
        int p[3];
        for (p[0] = 1; p[0] <= NI; p[0]++)
            for (p[1] = 1; p[1] <= NJ; p[1]++)
                for (p[2] = 1; p[2] <= NK; p[2]++)
                    for (int f = 0; f < 3; f++) {
                        int m[3] = {p[0], p[1], p[2]};
                        m[t] = staggered && f == t ? n[t] - p[t] : n[t] + 1 - p[t];
                        top = std::max(top, std::fabs(u(f, p)));
                        if (m[t] < 1) continue;
                        double sign = f == t ? -1.0 : 1.0;
                        worst = std::max(worst, std::fabs(u(f, p) - sign * u(f, m)));
                    }
        return worst / top;
    }
};

// The cell-centre velocities U, V, W of the first frame of a Tecplot file of an NI x NJ x NK
// zone without species, three per point in the file's order (i fastest, then j, then k).
std::vector<double> datVelocities(const std::string& dat, int ni, int nj, int nk)
{
    std::vector<double> uvw;
    size_t zone = dat.find("\nZONE T=");
    if (zone == std::string::npos) return uvw;
    std::istringstream in(dat.substr(dat.find('\n', zone + 1) + 1));
    // X, Y, Z, BLANK, OBJECTS, T, P, VIS, U, V, W, VTT
    double v[12];
    for (int point = 0; point < ni * nj * nk; point++) {
        for (double& x : v) in >> x;
        if (!in) return {};
        uvw.insert(uvw.end(), {v[8], v[9], v[10]});
    }
    return uvw;
}

// The cell ranges of the opening or block named on a line of the solver input replaced.
void relocate(std::string& t, const std::string& name, const std::string& x, const std::string& y,
              const std::string& z)
{
    size_t at = t.find("\n" + name + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    std::istringstream in(t.substr(at + name.size() + 2));
    std::string lines[6];
    for (std::string& l : lines) std::getline(in, l);
    std::string old = "\n" + name + "\n";
    for (std::string& l : lines) old += l + "\n";
    t.replace(at, old.size(), "\n" + name + "\n! x cells\n" + x + "\n! y cells\n" + y + "\n! z cells\n" + z + "\n");
}

TEST_P(CfdMirrorRoom, SteadyFieldIsItsOwnMirrorImage)
{
    const MirrorRoom& c = GetParam();
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    copyInto(dir, src + "room.prj");
    std::string cfd = slurp(src + "room_room.CFD");
    const char* names[3] = {"supply", "exhaust", "src block"};
    for (size_t e = 0; e < c.locations.size(); e += 3)
        relocate(cfd, names[e / 3], c.locations[e], c.locations[e + 1], c.locations[e + 2]);
    std::ofstream(dir + "room_room.CFD") << cfd;
    Outcome r = runEngine("room.prj", "room.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nAirflow coupling converge at iteration 2\n"), std::string::npos) << r.err;
    // The solved faces, as the field restart file holds them (six doubles per cell, k fastest,
    // then the grid's description).
    std::string var = slurp(dir + "room_room.var");
    ASSERT_GE(var.size(), sizeof(double) * 6 * NI * NJ * NK);
    std::vector<double> fields(6 * NI * NJ * NK);
    std::memcpy(fields.data(), var.data(), fields.size() * sizeof(double));
    auto face = [&](int f, const int* p) { return fields[(((p[0] - 1) * NJ + p[1] - 1) * NK + p[2] - 1) * 6 + f]; };
    // The cell centres a user plots from the Tecplot file, read at its 7 significant digits.
    std::vector<double> centres = datVelocities(slurp(dir + "room_room.dat"), NI, NJ, NK);
    ASSERT_EQ(centres.size(), 3u * NI * NJ * NK);
    auto centre = [&](int f, const int* p) { return centres[(((p[2] - 1) * NJ + p[1] - 1) * NI + p[0] - 1) * 3 + f]; };
    for (int t : c.axes) {
        EXPECT_LT(asymmetry(t, true, face), 1e-6) << "mirror plane normal to axis " << t;
        EXPECT_LT(asymmetry(t, false, centre), 1e-5) << "Tecplot file, mirror plane normal to axis " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, CfdMirrorRoom,
    ::testing::Values(
        // As the file has it: symmetric across the room's width.
        MirrorRoom{"SupplyCentredInTheWidth", {1}, {}},
        // Supply and exhaust centred on the two y walls, the block in the middle: symmetric
        // across x and z, so that u and w are the velocities along the openings.
        MirrorRoom{"OpeningsCentredOnTheSideWalls", {0, 2},
                   {"4,5", "1,1", "2,4", "4,5", "6,6", "2,4", "4,5", "3,4", "2,4"}}),
    [](const auto& info) { return std::string(info.param.name); });

// room.prj with transient airflow and species, its fan at 0.012 kg/s of air free of CO2, the
// zone coupled in mode 2 and solved to 1e-5, with the edits of the case before these.
void transientRoom(const std::string& dir, std::vector<Edit> edits)
{
    std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    edits.insert(edits.end(),
                 {{"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"}, {SIM_MF, "2 0 1e-4 1e-15 0 0"},
                  {"0.12", "0.012"}, {"1 0 0 44.0 0 0 0 1.6e-5 6.08e-4", "1 0 0 44.0 0 0 0 1.6e-5 0 840 0 0 0 0 0 0 CO2"},
                  {"3 1e-3 0 0 10 1 0 0 0 0", "2 1e-3 0 0 10 1 0 0 0 0"}});
    std::ofstream(dir + "room.prj") << edited(slurp(src + "room.prj"), edits);
    std::ofstream(dir + "room_room.CFD") << edited(slurp(src + "room_room.CFD"), {{"1e-8,5000", "1e-5,5000"}});
}

// A transient run starts the zone's species from the project's initial concentration. The
// room of room.prj (30 m3) at 0.002 kg/kg, outdoor air free of the species, the fan at
// m = 0.012 kg/s and mode 2: it lists 0.002 at the start, and at 10 min its monitoring cell
// follows the well-mixed decay c0 exp(-m t / (rho V)) = 1.639e-3; the room's jet leaves it
// 2.5 % below, so 5 % separates it from a zone that started at 0.
TEST_F(CfdCoupling, TransientStartFromTheInitialConcentrationFollowsTheWellMixedDecay)
{
    transientRoom(dir, {{"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00",
                    "Jan01 0:00:00 Jan01 0:00:00 Jan01 0:10:00 0:01:00 0:10:00 0:10:00"},
                   {"1 0.000", "1 0.002"}, {"1e-5 0 0 0", "0 0 0 0"}});
    Outcome r = runEngine("room.prj", "room.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string db = dir + "room.sqlite3";
    auto at = [&](int t) {
        return query(db, "SELECT C0 FROM NODEZONECCDATA JOIN TIME USING (TimeID) WHERE ZoneNumber = 1 "
                         "AND Time = " + std::to_string(t));
    };
    double c0 = (double)0.002f, m = (double)0.012f;
    EXPECT_NEAR(at(0), c0, 1e-9);
    double mixed = c0 * std::exp(-m * 600 / (RHO * 30));
    EXPECT_NEAR(at(600), mixed, 0.05 * mixed);
}

// After a restart the zone's species start from the record's concentration too. The room of
// room.prj, its fan at m = 0.012 kg/s of clean air and its source G = 1e-5 kg/s, has settled
// by the end of Jan01 (time constant rho V / m = 50 min) near the well-mixed G / m =
// 8.3e-4 kg/kg (7 % below it: the supply's jet, as at the cold start). Resumed from that
// day's record it lists Jan02 0:10 as the unbroken run does (its fields start anew, 0.5 %
// apart), where a zone started empty would have refilled to 1 - exp(-10 / 50) = 18 % of it.
// It saves the zone's fields at its end as the unbroken run does.
TEST_F(CfdCoupling, TransientRestartStartsTheZoneFromTheRecordsConcentration)
{
    auto runRoom = [&](const std::string& period, const std::string& restart) {
        transientRoom(dir, {{"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00", period},
                       {"0 Jan01 0:00:00", restart}});
        Outcome r = runEngine("room.prj", "room.prj");
        EXPECT_EQ(r.status, 0) << r.err;
        return query(dir + "room.sqlite3", "SELECT C0 FROM NODEZONECCDATA JOIN TIME USING (TimeID) WHERE "
                                           "ZoneNumber = 1 AND dayofyear = 2 AND Time = 600");
    };
    double unbroken = runRoom("Jan01 0:00:00 Jan01 0:00:00 Jan02 24:00:00 0:10:00 0:10:00 1:00:00", "0 Jan01 0:00:00");
    double steady = (double)1e-5f / (double)0.012f;
    EXPECT_NEAR(unbroken, steady, 0.1 * steady);
    remove((dir + "room_room.var").c_str());
    double resumed = runRoom("Jan01 0:00:00 Jan02 0:00:00 Jan02 24:00:00 0:10:00 0:10:00 1:00:00", "1 Jan01 0:00:00");
    EXPECT_NEAR(resumed, unbroken, 0.02 * unbroken);
    // and saves its fields at its end, as the unbroken run does
    EXPECT_TRUE(exists(dir + "room_room.var"));
}

// Modes 2 and 3 of a transient run write the exfiltration files and the contaminant summary
// asked for, and book what the uncoupled network books: over one hour the fan brings in
// m c_out t = 0.12 x 6.08e-4 x 3600 = 0.26266 kg of CO2, and the building lets out what the
// network's own channel (mode 0) lets out. With the fan moved to the room's exhaust the
// channel draws the same outdoor air in through its orifice, a pressure opening; with its
// orifice leading outdoors through a filter that holds half of the CO2, the channel lets
// out half of what it gives the filter, as the network's channel does.
struct BooksCase {
    int mode;
    bool drawn;      // the fan on the room's exhaust, outdoor air drawn in through the orifice
                     // (the channel's pressure inlet takes up to 40 exchanges to agree)
    bool filtered = false;   // the channel's orifice leads outdoors through the filter
};

void PrintTo(const BooksCase& b, std::ostream* os)
{
    *os << "mode " << b.mode << (b.drawn ? ", drawn" : "") << (b.filtered ? ", filtered" : "");
}

class CfdCouplingBooks : public CfdCoupling, public ::testing::WithParamInterface<BooksCase> {
protected:
    // The .cex file's "Sum", the .csm's mass from and to the ambient [kg] and the air the
    // channel's solution takes in through path 1 [kg/s] (NaN without the channel).
    std::vector<double> books(int mode, bool drawn, bool filtered)
    {
        std::string src = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
        std::vector<Edit> edits = {{SIM_AF, "1 1 30 1e-4 1e-5 0.75 0 50 0"}, {SIM_MF, "2 0 1e-4 1e-15 0 0"},
                                   {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00",
                                    "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:10:00 0:10:00 0:10:00"},
                                   {CFD_LINE, std::to_string(mode) + (drawn ? " 1e-3 0 0 40 1 0 0 0 0" : " 1e-3 0 0 5 1 0 0 0 0")}};
        if (drawn)
            edits.insert(edits.end(), {{PATH1, "1 0 -1 1 1" + PATH1.substr(10, PATH1.size() - 15) + "1 1 1"},
                                       {"3 0 2 -1 1", "3 0 2 -1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}});
        if (filtered)
            edits.insert(edits.end(),
                         {{"0 ! filter elements", "1 ! filter elements\n1 cef 1 1 1 0 0 half\nHalf of the CO2\n1\nCO2 0.5"},
                          {"0 ! filters", "1 ! filters\n1 1 1\n0.0 0"},
                          {PATH2, "2 0 1 -1 1 1 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 out 1 1 1"}});
        std::string prj = edited(slurp(src + "channel.prj"), edits);
        // csm on; cex_bldg and cex_ctm on
        std::ofstream(dir + "channel.prj") << replaced(prj, {{"0 0 0 0 0 0\n0 0 1 1 1\n1.2041",
                                                              "0 0 0 1 0 0\n1 1 1 1 1\n1.2041"}});
        copyInto(dir, src + "channel_chan.CFD");
        Outcome r = runEngine("channel.prj", "channel.prj");
        EXPECT_EQ(r.status, 0) << r.err;
        std::smatch m;
        std::string cex = slurp(dir + "channel.cex"), csm = slurp(dir + "channel.csm");
        EXPECT_TRUE(exists(dir + "channel_CO2.cex"));
        if (!std::regex_search(cex, m, std::regex("\nSum\t\t(\\S+)\n"))) return {};
        double sum = std::atof(m[1].str().c_str());
        if (!std::regex_search(csm, m, std::regex("\nCO2\t(\\S+)\t(\\S+)\n"))) return {};
        std::vector<double> supply = lastHistory(slurp(dir + "channel_chan.cmo"), 1);
        return {sum, std::atof(m[1].str().c_str()), std::atof(m[2].str().c_str()),
                supply.size() == 11 ? supply[8] : std::nan("")};
    }
};

TEST_P(CfdCouplingBooks, TransientRunWritesTheExfiltrationTheNetworkBooks)
{
    const BooksCase& b = GetParam();
    std::vector<double> network = books(0, b.drawn, b.filtered);
    std::vector<double> coupled = books(b.mode, b.drawn, b.filtered);
    ASSERT_EQ(network.size(), 4u);
    ASSERT_EQ(coupled.size(), 4u) << "no exfiltration or summary file";
    // The outdoors gives what the channel's solution takes in, at the outdoor concentration:
    // the fan's flow, or drawn through the orifice, a flow within the coupling's 1e-3 of it.
    EXPECT_NEAR(coupled[3], M, 1e-3 * M);
    double in = coupled[3] * (double)6.08e-4f * 3600;
    EXPECT_NEAR(coupled[1], in, 1e-4 * in);
    EXPECT_NEAR(coupled[2], coupled[0], 1e-5 * coupled[0]);   // the summary books what the .cex lists
    EXPECT_NEAR(coupled[0], network[0], 1e-3 * network[0]);
}

INSTANTIATE_TEST_SUITE_P(Modes, CfdCouplingBooks,
                         ::testing::Values(BooksCase{2, false}, BooksCase{3, false}, BooksCase{3, true},
                                           BooksCase{3, false, true}));

// A transient contaminant run of the channel resumes from its own record of Jan01: the record
// has the layout the writing run gave it (the coupling no longer switches the species off
// before it is read). The zone's fields start anew at the resume, so the room ends Jan02
// within the zone's departure from its monitoring cell (2.5e-6 here), not to the last bit.
TEST_F(CfdCoupling, TransientContaminantRunResumesFromItsOwnRecord)
{
    const std::string period = "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00";
    Outcome whole = run({{SIM_MF, "2 0 1e-4 1e-15 0 0"},
                         {period, "Jan01 0:00:00 Jan01 0:00:00 Jan02 24:00:00 0:10:00 1:00:00 6:00:00"}});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string sql = "SELECT C0 FROM NODEZONECCDATA JOIN TIME USING (TimeID) WHERE ZoneNumber = 2 AND "
                      "dayofyear = 2 AND Time = 86400";
    double unbroken = query(db(), sql);
    Outcome resumed = run({{SIM_MF, "2 0 1e-4 1e-15 0 0"},
                           {period, "Jan01 0:00:00 Jan02 0:00:00 Jan02 24:00:00 0:10:00 1:00:00 6:00:00"},
                           {"0 Jan01 0:00:00", "1 Jan01 0:00:00"}});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NEAR(query(db(), sql), unbroken, 1e-5 * unbroken);
}

// Each coupling fault ends the run with its FATAL; those of the set-up come before any
// result or coupling file exists.
struct Fault {
    const char* name;
    std::vector<Edit> edits;
    bool withCfd;
    const char* text;
    bool atSetUp;
    void (*cfd)(std::string&);
    const char* also = nullptr;        // a further line standard error must hold
    std::vector<Edit> files = {};      // files put beside the project (a name ending in '/': a directory)
    bool inputTest = false;            // the input test (-t) refuses it with the same FATAL
};

class CfdCouplingFault : public CfdCoupling, public ::testing::WithParamInterface<Fault> {};

TEST_P(CfdCouplingFault, EndsWithItsFatal)
{
    const Fault& f = GetParam();
    for (const Edit& e : f.files) {
        if (e.first.back() == '/') ASSERT_EQ(mkdir((dir + e.first).c_str(), 0700), 0);
        else std::ofstream(dir + e.first) << e.second;
    }
    Outcome r = run(f.edits, f.withCfd, f.cfd ? f.cfd : [](std::string&) {});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("FATAL ") + f.text), std::string::npos) << r.err;
    if (f.also) {
        EXPECT_NE(r.err.find(f.also), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.log.find("Simulation completed successfully."), std::string::npos);
    EXPECT_FALSE(exists(db()));
    EXPECT_FALSE(exists(dir + "channel.sim"));
    if (f.atSetUp) {
        EXPECT_FALSE(exists(dir + "channel_chan.cmo"));
    }
    if (f.inputTest) {
        Outcome t = runEngine("-t channel.prj", "channel.prj");
        EXPECT_EQ(t.status, 2) << t.err;
        EXPECT_NE(t.err.find(std::string("FATAL ") + f.text), std::string::npos) << t.err;
    }
}

// A second block of the channel's solver input: a solid "wall" on the floor over x and y cells.
void addWall(std::string& t, const char* x, const char* y)
{
    t.replace(t.find("! 42\n1\n"), 7, "! 42\n2\n");
    t.insert(t.find("! 45\n"), std::string("! 43\nwall\n! x cells\n") + x + "\n! y cells\n" + y +
                                   "\n! z cells\n1,1\n! 44\n1,0\n");
}

const std::string PATH2_DAMPER = "2 0 1 2 3 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 out 1 1 1";

INSTANTIATE_TEST_SUITE_P(
    Faults, CfdCouplingFault,
    ::testing::Values(
        // An input that does not open is named with the system's reason.
        Fault{"MissingInputFile", {}, false,
              "Unable to locate input file channel_chan.CFD: No such file or directory\n", true, nullptr},
        Fault{"InputFileIsADirectory", {}, false, "Unable to locate input file channel_chan.CFD: Is a directory\n",
              true, nullptr, nullptr, {{"channel_chan.CFD/", ""}}},
        Fault{"MissingSeriesFile", {}, true,
              "Unable to locate input file channel_chan.UCD: No such file or directory\n", false,
              [](std::string& t) { t.replace(t.find("! 44\n2,0\n"), 9, "! 44\n-2\n"); }},
        Fault{"MissingCouplingRestart", {{CFD_LINE, "3 1e-3 1 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"}}, true,
              "Unable to open restart file (cpr) channel.cpr: No such file or directory\n", true, nullptr},
        Fault{"MissingFieldsOfCouplingRestart", {{CFD_LINE, "3 1e-3 1 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"}},
              true, "Unable to open restart file (var) channel_chan.var: No such file or directory\n", false, nullptr,
              nullptr, {{"channel.cpr", "in\n 0 0.5 1 1\nout\n 1 0.3 1 1\n"}}},
        Fault{"MissingStartFields", {}, true,
              "No CFD restart (var) file found channel_chan.var: No such file or directory\n", false,
              [](std::string& t) { t.replace(t.find("! 83\n0,0,0"), 10, "! 83\n1,0,0"); }},
        // Surface pressures asked for in a case without a block, or without a reference
        // block: the file could not be made, which the input says before the run starts.
        Fault{"SurfacePressuresWithoutBlock", {}, true,
              "CFD input file error surface pressures asked for in a case without a block: name the reference block "
              "REFBLOCK..., or set the second output switch to 0: item 31 (output switches) of channel_chan.CFD\n",
              false,
              [](std::string& t) {
                  size_t from = t.find("! 42\n1\n"), to = t.find("! 45\n");
                  t.replace(from, to - from, "! 42\n0\n");
                  t.replace(t.find("! 83\n0,0,0"), 10, "! 83\n0,1,0");
              },
              nullptr, {}, true},
        Fault{"SurfacePressuresWithoutReferenceBlock", {}, true,
              "CFD input file error surface pressures asked for without a reference block (a block named "
              "REFBLOCK...): name the reference block REFBLOCK..., or set the second output switch to 0: item 31 "
              "(output switches) of channel_chan.CFD\n",
              false, [](std::string& t) { t.replace(t.find("! 83\n0,0,0"), 10, "! 83\n0,1,0"); }, nullptr, {}, true},
        // A solid block in front of the whole outlet: the zone could pass no air.
        Fault{"OutletCoveredByABlock", {}, true,
              "CFD input file error outlet 1 \"out\" is covered wholly by solid block \"wall\": "
              "no air can pass it: item 12 (openings) of channel_chan.CFD\n",
              false,
              [](std::string& t) { addWall(t, "24,24", "1,12"); }},
        // A solid block around the monitoring cell: the zone would be listed at nothing.
        Fault{"MonitoringCellInABlock", {}, true,
              "CFD input file error monitoring cell 19,7,2 lies in solid block 2 \"wall\": choose a cell of the zone's "
              "air: item 25 (monitoring cell) of channel_chan.CFD\n",
              false,
              [](std::string& t) { addWall(t, "18,18", "6,6"); }, nullptr, {}, true},
        // Iterated coupling with the channel's solves stopped after 20 iterations: its
        // outlet lets out a fifth less than the fan blows in.
        Fault{"ZoneThatDoesNotBalance", {{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}}, true,
              "CFD zone 1 (chan) does not balance its air: 0.12 kg/s in and ", false,
              [](std::string& t) { t.replace(t.find("\n1e-6,3000\n"), 11, "\n1e-6,20\n"); },
              "(criterion 1.00e-06) after 20 iterations of 20, U "},
        // The network stops at its first guess (tolerances of 0.1 kg/s), leaving no flow
        // through the channel's outlet: the channel, handed that, cannot balance it either.
        Fault{"NetworkFlowsThatDoNotBalance", {{SIM_AF, "0 1 30 1e-1 1e-1 0.75 0 50 0"}}, true,
              "CFD zone 1 (chan) does not balance its air: 0.12 kg/s in and 0 kg/s out in the zone's solution, "
              "0.12 kg/s in and 0 kg/s out in the network, apart by 0.12 kg/s (100 % of the air through it); ",
              false, nullptr,
              "or tighten the airflow convergence of Run Control: the network's flows at the zone do not balance\n"},
        // Mode 3 stopped after 5 exchanges with the fan on the room's exhaust drawing outdoor
        // air through the channel's orifice: the channel's solution balances, but the
        // network's flows at the channel, whose pressure the coupling holds, do not: the
        // room's fan lets 0.12 kg/s out of the channel, the orifice lets more in.
        Fault{"IteratedCouplingStoppedWithTheNetworkApart",
              {{CFD_LINE, "3 1e-3 0 0 5 1 0 0 0 0"}, {PATH1, "1 0 -1 1 1" + PATH1.substr(10, PATH1.size() - 15) + "1 1 1"},
               {"3 0 2 -1 1", "3 0 2 -1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}},
              true, "CFD zone 1 (chan) does not balance its air: ", false, nullptr, " kg/s in and 0.12 kg/s out in the network"},
        Fault{"UnknownMode", {{CFD_LINE, "4 1e-3 0 0 5 1 0 0 0 0"}}, true,
              "CFD coupling mode 4 is not 1, 2 or 3: set the Run Control field cfd_cpl to one of them (e.g. 1), or "
              "to 0 for no coupling\n", true, nullptr},
        Fault{"UnsupportedElement", {{PATH2, PATH2_DAMPER}}, true,
              "outvexlar(): this flow element is not supported currently (path 2)", true, nullptr},
        // A sixth species released in the channel: its solver carries five, and the
        // coupling holds the channel's node, so the release would vanish from the books.
        Fault{"SixthSpeciesReleasedInTheZone",
              {{SIM_MF, "2 0 1e-4 1e-15 0 0"}, {"1 1 ! simulated species", "6 1 2 3 4 5 6"},
               {"1 ! species records", "6"},
               {"Carbon dioxide", "Carbon dioxide\n2 0 0 30.0 0 0 0 1e-5 0 1000 0 0 0 0 0 0 T2\nTracer 2\n3 0 0 30.0 0 0 0 1e-5 0 1000 0 0 0 0 0 0 T3\nTracer 3\n4 0 0 30.0 0 0 0 1e-5 0 1000 0 0 0 0 0 0 T4\nTracer 4\n5 0 0 30.0 0 0 0 1e-5 0 1000 0 0 0 0 0 0 T5\nTracer 5\n6 0 0 30.0 0 0 0 1e-5 0 1000 0 0 0 0 0 0 T6\nTracer 6"},
               {"2 ! zone concentrations", "12"}, {"1 0.000", "1 0 0 0 0 0 0"}, {"2 0.000", "2 0 0 0 0 0 0"},
               {"1 ! source/sink elements", "2"}, {"1e-5 0 0 0", "1e-5 0 0 0\n2 T6 ccf sixth\nA release of T6\n1e-6 0 0 0"},
               {"1 ! sources", "2"}, {"1 1 1 0 0 1 0", "1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 src\n2 1 2 0 0 1 0 0 0 0 0 0 0 0 0 0 0"}},
              true,
              "Source 2 releases contaminant T6 in CFD zone 1 (chan), whose solver carries only the first 5 "
              "contaminants: list T6 among the first 5 contaminants, or release it in another zone\n",
              true, nullptr, nullptr, {}, true},
        Fault{"CyclicContaminants", {{SIM_MF, "3 0 1e-4 1e-15 0 0"}}, true,
              "Contaminant coupling does not apply to cyclic: set the Run Control field sim_mf to 1 (steady "
              "contaminants) or 2 (transient)\n", true, nullptr},
        // Each refusal of a Run Control setting says which field to set and to what.
        Fault{"CouplingRestartWithoutContaminants", {{CFD_LINE, "2 1e-3 1 0 5 1 0 0 0 0"}}, true,
              "Restart file (cpr) should be used for contaminant calculation only: set the Run Control field "
              "cfd_restart to 0, or sim_mf to 1 (steady contaminants)\n", true, nullptr},
        Fault{"SteadyContaminantsUnderTransientAirflow",
              {{SIM_AF, "1 1 30 1e-4 1e-5 0.75 0 50 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"}}, true,
              "Contaminant calculation is not enabled while trying to couple contaminant: with transient airflow "
              "(sim_af 1) set the Run Control field sim_mf to 2 (transient contaminants), or to 0\n", true, nullptr},
        Fault{"CouplingRestartUnderTransientAirflow",
              {{SIM_AF, "1 1 30 1e-4 1e-5 0.75 0 50 0"}, {SIM_MF, "2 0 1e-4 1e-15 0 0"},
               {CFD_LINE, "2 1e-3 1 0 5 1 0 0 0 0"}}, true,
              "Restart is not allowed for coupled unsteady flow calculation: set the Run Control field cfd_restart "
              "to 0\n", true, nullptr},
        Fault{"ShortTimeStepSolver", {{SIM_MF, "2 0 1e-4 1e-15 0 0"}, {"0 0 0 0.1 0 0", "1 0 0 0.1 0 0"}}, true,
              "CFD coupling of a transient run needs the implicit transport method (mf_solver 0), not the short time "
              "step method (mf_solver 1): set the Run Control field mf_solver to 0", true, nullptr},
        Fault{"StiffIntegrator", {{SIM_AF, "1 1 30 1e-4 1e-5 0.75 0 50 0"}, {SIM_MF, "2 0 1e-4 1e-15 0 0"},
                                    {"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"}},
              true, "CFD coupling of a transient run needs the implicit transport "
              "method (mf_solver 0), not the stiff integrator (mf_solver 2): set the Run Control field mf_solver to 0", true, nullptr},
        Fault{"SecondCfdZone", {{"2 3 0 0 0 1 0 50 293.15 0 Room", "2 35 0 0 0 1 0 50 293.15 0 Room 0 0 0 0 0 0 0 1 room"}},
              true, "Only one CFD zone can be coupled: zone 2 (room) is a second one", true, nullptr},
        Fault{"UnnamedPathMatchesNoOpening", {{PATH1, "1 0 -1 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}},
              true, "CFD opening \"in\" matches no coupled path of zone 1 (chan)", false, nullptr},
        Fault{"CoupledKindInlet",
              {{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {PATH1, PATH1.substr(0, PATH1.size() - 5) + "1 4 1"}}, true,
              "CFD path 1 (in) lets air into the zone through a coupled opening (boundary kind 4), which "
              "carries no inflow: give it boundary kind 0 (mass flow) or 1 (pressure)",
              false, nullptr},
        // The iterated coupling cannot drive an opening whose flow the zone's continuity sets:
        // refused before the run, naming the opening (it turned into an inlet and ended in
        // the air balance's FATAL).
        Fault{"CoupledKindOutletInTheIteratedCoupling",
              {{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {PATH2, PATH2.substr(0, PATH2.size() - 5) + "1 4 1"}}, true,
              "CFD path 2 (out) is a coupled opening (boundary kind 4) in the iterated coupling (cfd_cpl 3): its "
              "flow follows the zone's own continuity, not the network's pressures, so the network turns it into "
              "an inlet, through which a coupled opening carries no air; give it boundary kind 1 (pressure) or 0 "
              "(mass flow), or set the Run Control field cfd_cpl to 1 or 2",
              true, nullptr, nullptr, {}, true},
        // A source whose CFD name starts no block's name would release nothing.
        Fault{"SourceNameMatchesNoBlock",
              {{SIM_MF, "1 0 1e-4 1e-15 0 0"}, {"1 1 1 0 0 1 0", "1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 scr"}}, true,
              "Source 1 releases through CFD block \"scr\", but no block of channel_chan.CFD has a name starting "
              "with it (its blocks: \"src block\"): correct the source's CFD name or the block's name\n",
              false, nullptr, nullptr, {}, true},
        Fault{"ZeroFalseTimeStep", {}, true, "CFD input file error false time step for velocity needed", false,
              [](std::string& t) { t.replace(t.find("1e30,1e30,1e30,1e30,1,1,1e30"), 4, "0"); }},
        // Widths, lengths and properties the solver cannot compute with stop the run at the
        // input, naming the item and the file, where they used to fill the results with nan.
        Fault{"ZeroCellWidth", {}, true, "CFD input file error x cell width 1 = 0 out of range: item 9 (x cell widths) of channel_chan.CFD\n",
              false, [](std::string& t) { t.replace(t.find("! 32\n0.25"), 9, "! 32\n0"); }},
        Fault{"NegativeCellWidth", {}, true,
              "CFD input file error y cell width 1 = -0.0833333 out of range: item 10 (y cell widths) of channel_chan.CFD\n", false,
              [](std::string& t) { t.insert(t.find("! 33\n") + 5, "-"); }},
        Fault{"UnreadableCellWidth", {}, true, "CFD input file error x cell width 24 unreadable: item 9 (x cell widths) of channel_chan.CFD\n",
              false, [](std::string& t) { t.replace(t.find(" 0.25\n! 33"), 5, " wide"); }},
        Fault{"NanDomainLength", {}, true, "CFD input file error domain length x = nan out of range: item 7 (domain size) of channel_chan.CFD\n",
              false, [](std::string& t) { t.replace(t.find("6.0,1.0,1.0"), 3, "nan"); }},
        Fault{"HugeViscosity", {}, true,
              "CFD input file error kinematic viscosity = 1e+308 out of range: item 34 (kinematic viscosity) of channel_chan.CFD\n", false,
              [](std::string& t) { t.replace(t.find("! 94\n0.01"), 9, "! 94\n1e308"); }},
        // A solution that turns non-finite (here through a relaxation factor of nan) is not
        // handed to the network or written.
        Fault{"NanRelaxation", {}, true, "Results are not finite and are not written: U of cell 2,2,2 of CFD zone channel_chan\n",
              false, [](std::string& t) { t.replace(t.find("0.7,0.7,0.7,0.3"), 3, "nan"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A CFD file the disk refuses (here a link to a full device) is an ERROR naming it, and the
// run ends with a FATAL instead of success. The coupling runs mode 3 with CO2 and writes the
// surface pressures (relative to a small reference block on the floor), so that every file
// of the zone and the coupling restart is written. What the zone writes before the results
// begin goes to its staging name first: both names lead to the full device.
class CfdFullDisk : public CfdCoupling, public ::testing::WithParamInterface<const char*> {};

TEST_P(CfdFullDisk, EndsTheRunWithTwo)
{
    std::string name = GetParam();
    ASSERT_EQ(symlink("/dev/full", (dir + name).c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", (dir + name + ".tmp").c_str()), 0);
    Outcome r = run({{CFD_LINE, "3 1e-3 0 0 10 1 0 0 0 0"}, {SIM_MF, "1 0 1e-4 1e-15 0 0"}, {"1 0.000", "1 6.08e-4"}},
                    true, [](std::string& t) {
                        t.replace(t.find("! 83\n0,0,0"), 10, "! 83\n0,1,0");
                        t.replace(t.find("! 42\n1\n"), 7, "! 42\n2\n");
                        t.insert(t.find("! 45\n"), "! 43\nREFBLOCK\n! x cells\n22,23\n! y cells\n1,2\n! z cells\n1,1\n"
                                                   "! 44\n1,0\n");
                    });
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("ERROR Could not write result file " + name + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FATAL Results of this run could not be written in full\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.log.find("Simulation completed successfully."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, CfdFullDisk,
                         ::testing::Values("channel_chan.dat", "channel_chan.var", "channel_chan.out",
                                           "channel_chan.cmo", "channel_chan.ret", "channel_chan.mon",
                                           "channel_chan.bal", "channel_chan.ewc", "channel.cpr"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(n.find('.') + 1);
                         });

}  // namespace

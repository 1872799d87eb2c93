// End-to-end runs of the stiff integrator (mf_solver 2) on the ventilated room of
// ventilated-co2.prj: a fan brings F = 0.05 kg/s of outdoor air (CO2 c = 6.08e-4) into a
// room of air mass M, an opening lets it out. The room's CO2 follows
// x(t) = xs + (x0 - xs) exp(-F t / M), xs = c + G / F, both as a tracer decaying from an
// initial 1e-3 without release and rising from c under the release G = 1e-5 kg/s; every
// hourly listing lies between the integrator's own steps and is interpolated. A room in
// series behind it must agree with the trapezoidal implicit method of short steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e-util.h"

namespace {

const double VOLUME = 50.0;   // of each room [m3]

struct Row {
    int time;
    double room, room2, outdoor, fan, relief, density;
};

// Listed rows of a results database; room2 is the CO2 of zone 2 when there is one, the
// flows are 0 without paths 1 and 2; the concentrations are those of species number
// `species` (0 the first).
std::vector<Row> listed(const std::string& db, bool twoRooms, int species = 0)
{
    std::vector<Row> rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return rows;
    }
    std::string c = "C" + std::to_string(species);
    std::string sql = "SELECT t.Time, c." + c + ", ";
    sql += twoRooms ? "c2." + c : std::string("0.0");
    sql += ", a." + c + ", f.Flow0, r.Flow0, z.Density FROM TIME t "
           "JOIN NODEZONECCDATA c ON c.TimeID = t.TimeID AND c.ZoneNumber = 1 "
           "JOIN AMBIENTCONDITIONS a ON a.TimeID = t.TimeID "
           "LEFT JOIN LINKPATHDATA f ON f.TimeID = t.TimeID AND f.PathNumber = 1 "
           "LEFT JOIN LINKPATHDATA r ON r.TimeID = t.TimeID AND r.PathNumber = 2 "
           "JOIN NODEZONEFLOWDATA z ON z.TimeID = t.TimeID AND z.ZoneNumber = 1 ";
    if (twoRooms) sql += "JOIN NODEZONECCDATA c2 ON c2.TimeID = t.TimeID AND c2.ZoneNumber = 2 ";
    sql += "ORDER BY t.TimeID";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int(st, 0), sqlite3_column_double(st, 1),
                            sqlite3_column_double(st, 2), sqlite3_column_double(st, 3),
                            sqlite3_column_double(st, 4), sqlite3_column_double(st, 5),
                            sqlite3_column_double(st, 6)});
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
}

std::string project() { return slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/ventilated-co2.prj"); }

// Run-control edits: the stiff integrator with method lmm (1 Adams, 0 BDF) and tolerances.
std::vector<Edit> stiff(int lmm)
{
    return {{"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"},
            {"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"},
            {"1 1e-4 1e-15 0", std::to_string(lmm) + " 1e-6 1e-12 0"}};
}

// The room of zone 1 made the first of two in series: fan -> room 1 -> room 2 -> outdoors.
std::vector<Edit> twoRooms()
{
    return {{"1 ! zones", "2 ! zones"},
            {"1 3 0 0 0 1 0 50 293.15 0 Room", "1 3 0 0 0 1 0 50 293.15 0 Room 0 0 0 0 0 0 0 0\n"
                                              "2 3 0 0 0 1 0 50 293.15 0 Back 0 0 0 0 0 0 0 0"},
            {"1 ! zone concentrations", "2 ! zone concentrations"},
            {"1 6.08e-4", "1 6.08e-4\n2 6.08e-4"},
            {"2 ! paths", "3 ! paths"},
            {"2 0 1 -1 1 0", "2 0 1 2 1 0 0 0 0 0 1 0 0 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0\n"
                             "3 0 2 -1 1 0 0 0 0 0 1 0 0 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}};
}

class CvodeRun : public E2eTest {
protected:
    std::vector<Row> run(std::vector<Edit> edits, bool two = false)
    {
        std::ofstream(dir + "room.prj") << edited(project(), edits);
        r = runEngine("room.prj", "room.prj");
        EXPECT_EQ(r.status, 0) << r.err << r.log;
        return listed(dir + "room.sqlite3", two);
    }
    Outcome r;
};

struct Case {
    const char* name;
    int lmm;
    bool decay;   // tracer decaying from 1e-3 without release; else rising under the release
};

class CvodeExp : public CvodeRun, public ::testing::WithParamInterface<Case> {};

TEST_P(CvodeExp, ListingsFollowTheExponentialWithinTheTolerances)
{
    const Case& c = GetParam();
    std::vector<Edit> edits = stiff(c.lmm);
    double G = 1e-5, x0 = 6.08e-4;
    if (c.decay) {
        G = 0.0;
        x0 = 1e-3;
        edits.push_back({"1e-5 0 0 0", "0 0 0 0"});
        edits.push_back({"1 6.08e-4", "1 1e-3"});
    }
    std::vector<Row> rows = run(edits);
    ASSERT_EQ(rows.size(), 25u);   // 0:00 and every hour to 24:00
    for (size_t k = 0; k < rows.size(); k++) {
        const Row& w = rows[k];
        EXPECT_EQ(w.time, 3600 * (int)k);   // the listing time, not the integrator's
        double M = w.density * VOLUME;
        double xs = (w.fan * w.outdoor + (double)(float)G) / w.relief;
        double x = xs + (x0 - xs) * std::exp(-w.relief * w.time / M);
        EXPECT_NEAR(w.room, x, 2e-5 * x) << "t = " << w.time;
    }
    EXPECT_NE(r.log.find(c.lmm == 1 ? "vode/Adams-Moulton solver" : "vode/BDF solver"), std::string::npos);
    // Far fewer integrator steps than the 144 ten-minute steps of the implicit method.
    size_t at = r.log.find(" time steps\n");
    ASSERT_NE(at, std::string::npos);
    int steps = std::stoi(r.log.substr(r.log.rfind('\n', at) + 1, at));
    EXPECT_GT(steps, 10);
    EXPECT_LT(steps, 144);
}

INSTANTIATE_TEST_SUITE_P(Methods, CvodeExp,
                         ::testing::Values(Case{"BdfDecay", 0, true}, Case{"BdfSource", 0, false},
                                           Case{"AdamsDecay", 1, true}, Case{"AdamsSource", 1, false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(CvodeRun, TwoRoomsInSeriesAgreeWithTheTrapezoidalMethod)
{
    std::vector<Edit> edits = twoRooms();
    // Transient trapezoidal trace transport of one-minute steps.
    edits.push_back({"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"});
    edits.push_back({"0 1 100 1e-4 1e-15 1.1 1 0", "0 1 100 1e-4 1e-15 1.1 0.5 0"});
    edits.push_back({"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00",
                     "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:01:00 1:00:00 6:00:00"});
    std::vector<Row> implicit = run(edits, true);
    std::vector<Edit> s = twoRooms();
    for (const Edit& e : stiff(0)) s.push_back(e);
    std::vector<Row> integrated = run(s, true);
    ASSERT_EQ(implicit.size(), 25u);
    ASSERT_EQ(integrated.size(), 25u);
    for (size_t k = 1; k < 25; k++) {
        EXPECT_NEAR(integrated[k].room, implicit[k].room, 2e-5 * implicit[k].room) << k;
        EXPECT_NEAR(integrated[k].room2, implicit[k].room2, 2e-5 * implicit[k].room2) << k;
    }
    // The back room lags: after the first hour it is still below the front room.
    EXPECT_LT(integrated[1].room2, integrated[1].room);
    EXPECT_GT(integrated[1].room2, 6.1e-4);
}

// The building exfiltration file of a day listed every ten minutes, with the project's own
// integrator tolerances and the release G. Each row holds what the opening carried out in
// its own interval: the integral of F x(t) dt with x(t) = c + (G / F)(1 - exp(-t / tau)),
// tau = M / F, from the integrator as from the implicit method of one-minute steps (whose
// backward steps lag the exponential a little), and F (c + G / F) x 600 s once the room
// is steady. What came in and was released less what left is what the room's air holds.
TEST_F(CvodeRun, ExfiltrationRowsHoldWhatLeftInTheirOwnInterval)
{
    const double G = (double)1e-5f, c = (double)6.08e-4f, F = 0.05, M = VOLUME * 101325.0 / (287.055 * 293.15);
    const double tau = M / F;
    auto cexRows = [&](const std::vector<Edit>& edits) {
        std::string prj = edited(project(), edits);
        const std::string from = "\n0 0 0 0 0 0\n0 0 1 1 1\n";
        prj.replace(prj.find(from), from.size(), "\n0 0 0 0 0 0\n1 0 1 1 1\n");   // cex_bldg
        std::ofstream(dir + "room.prj") << prj;
        r = runEngine("room.prj", "room.prj");
        EXPECT_EQ(r.status, 0) << r.err << r.log;
        std::vector<double> rows;
        std::istringstream in(slurp(dir + "room.cex"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("1/1\t", 0) == 0 || line.rfind("Sum\t", 0) == 0)
                rows.push_back(std::atof(line.substr(line.rfind('\t') + 1).c_str()));
        return rows;
    };
    const Edit transient = {"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"};
    std::vector<double> integrated = cexRows({transient, {"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"},
                                              {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00",
                                               "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 0:10:00 6:00:00"}});
    double xEnd = listed(dir + "room.sqlite3", false).back().room;
    std::vector<double> implicit = cexRows({transient, {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00",
                                                        "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:01:00 0:10:00 6:00:00"}});
    ASSERT_EQ(integrated.size(), 145u) << "144 rows and the Sum";
    ASSERT_EQ(implicit.size(), 145u);
    double sum = 0.0;
    for (int k = 0; k < 144; k++) {
        double t0 = 600.0 * k, t1 = t0 + 600.0;
        double out = F * c * 600.0 + G * (600.0 - tau * (std::exp(-t0 / tau) - std::exp(-t1 / tau)));
        EXPECT_NEAR(integrated[k], out, 3e-4 * out) << "row " << k + 1;
        EXPECT_NEAR(integrated[k], implicit[k], 0.01 * implicit[k]) << "row " << k + 1;
        sum += integrated[k];
    }
    EXPECT_NEAR(integrated[143], (F * c + G) * 600.0, 1e-5 * integrated[143]);
    EXPECT_NEAR(integrated[144], sum, 1e-5 * sum);
    const double stored = (F * c + G) * 86400.0 - integrated[144];
    EXPECT_NEAR(stored, M * (xEnd - c), 0.01 * M * (xEnd - c));
}

TEST_F(CvodeRun, StartTimeOffTheListingGridIsAnErrorAndTheRunGoesOn)
{
    std::vector<Edit> edits = stiff(0);
    edits.push_back({"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00",
                     "Jan01 0:00:00 Jan01 0:16:40 Jan01 24:00:00 0:10:00 1:00:00 6:00:00"});
    std::vector<Row> rows = run(edits);
    EXPECT_NE(r.log.find("Start time should be a multiple of the listing time step"), std::string::npos) << r.log;
    // 0:16:40, then every whole hour from 1:00 to 24:00, as a run started at 0:00 lists.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0].time, 1000);
    EXPECT_EQ(rows[1].time, 3600);
    EXPECT_EQ(rows[24].time, 86400);
}

// ---- The heavy-gas room -------------------------------------------------------------------
//
// heavy-gas.prj: a room of V = 50 m3 at the outdoor temperature with two openings of
// C = 0.03 (flow C sqrt(rho dp), rho upstream) at 0.5 m and 2.5 m, the air and CO2 its two
// non-trace species, and G = 0.002 kg/s of CO2 released. With the CO2 mass fraction x the
// room's gas constant is R = Ra + x (Rc - Ra) and its density rho = Pbar / (R T): heavier
// than the outdoor air by d, it pushes out through an opening at height z under
// dp = P - d g z (P the room's pressure at the floor), out below, in above, and the
// openings carry G more out than in. The CO2 leaves with the outflow Fout and the air
// takes up the change of the room's mass M = rho V, so d(M x)/dt = G - Fout x with
// d(M x)/dx = M Ra / R; at the steady state Fout x = G.

namespace heavy {

const double Ra = 8314.41 / 28.9645, Rc = 8314.41 / 44.0, T = 293.15, Pbar = 101325.0, g = 9.8055;
const double C = 0.03, G = 0.002, zLow = 0.5, zHigh = 2.5;

struct Exchange {
    double low, high;   // flows out through the openings [kg/s]
    double density;     // of the room [kg/m3]
    double out;         // what leaves [kg/s]
};

Exchange exchange(double x)
{
    double rho = Pbar / ((Ra + x * (Rc - Ra)) * T), d = rho - Pbar / (Ra * T);
    auto flow = [&](double P, double z) {
        double dp = P - d * g * z;
        return std::copysign(C * std::sqrt((dp > 0.0 ? rho : Pbar / (Ra * T)) * std::fabs(dp)), dp);
    };
    double lo = -5.0, hi = 5.0;   // the room's pressure [Pa] lies well inside
    for (int i = 0; i < 100; i++) {
        double P = 0.5 * (lo + hi);
        (flow(P, zLow) + flow(P, zHigh) > G ? hi : lo) = P;
    }
    double P = 0.5 * (lo + hi);
    Exchange e{flow(P, zLow), flow(P, zHigh), rho, 0.0};
    e.out = std::max(e.low, 0.0) + std::max(e.high, 0.0);
    return e;
}

double steadyFraction()
{
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; i++) {
        double x = 0.5 * (lo + hi);
        (exchange(x).out * x > G ? hi : lo) = x;
    }
    return 0.5 * (lo + hi);
}

// dx/dt of the room, by the mass balance of its CO2.
double rate(double x)
{
    Exchange e = exchange(x);
    return (G - e.out * x) * (Ra + x * (Rc - Ra)) / (e.density * VOLUME * Ra);
}

}  // namespace heavy

// Runs the project tests/e2e/prj/`name` with its edits made as room.prj in the test's
// directory.
class EditedRun : public E2eTest {
protected:
    Outcome runEdited(const char* name, const std::vector<Edit>& edits)
    {
        std::string prj = slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/" + name);
        std::ofstream(dir + "room.prj") << edited(prj, edits);
        return runEngine("room.prj", "room.prj");
    }
};

struct HeavyCase {
    const char* name;
    std::vector<Edit> edits;
    double bound;   // on the first hour's error, relative to the CO2 at 1 h
    int steps;      // the most steps the loop may take over the 12 h (0: no bound)
};

// The count of a counter line of the run's log ("     181 time steps"); -1 without one.
int logCount(const std::string& log, const std::string& what)
{
    const size_t at = log.find(" " + what + "\n");
    if (at == std::string::npos) return -1;
    const size_t start = log.rfind('\n', at);
    return std::atoi(log.substr(start == std::string::npos ? 0 : start + 1, at - start).c_str());
}

void PrintTo(const HeavyCase& c, std::ostream* os) { *os << c.name; }

class HeavyGas : public EditedRun, public ::testing::WithParamInterface<HeavyCase> {};

// The stiff integrator as the project has it (cv_rtol 1e-6), tighter and with a largest
// step, and the trapezoidal implicit method of one-minute steps: each must follow the hand
// solution through the first hour and end at its steady state. The room's flows depend on
// its density, which its CO2 sets: inside the integrator's steps the flows and the gas law
// follow the state, and the error shrinks with cv_rtol. The hand solution takes the
// room's density at the barometric pressure, the engine at the room's own (some 0.5 Pa
// above it): they differ by 3.5e-6 of the CO2 at 1 h, the 1 s trapezoidal method's error
// against it. The trapezoidal method at 10 s steps is off by 1.2e-5. The loop restarts the
// integrator only where the room's pressure moves the gas law's air mass by more than
// cv_rtol: 181 steps at 1e-6 (2 960 when it restarted at nearly every whole second; 347
// when the nodes kept a listing's composition between the integrator's steps).
TEST_P(HeavyGas, RoomFollowsTheGasLawToTheHandSolution)
{
    Outcome r = runEdited("heavy-gas.prj", GetParam().edits);
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    if (GetParam().steps > 0) {
        const int steps = logCount(r.log, "time steps");
        EXPECT_GT(steps, 0) << r.log;
        EXPECT_LE(steps, GetParam().steps);
    }
    std::vector<Row> rows = listed(dir + "room.sqlite3", false, 1);
    ASSERT_EQ(rows.size(), 73u);   // every ten minutes for 12 h
    std::vector<double> hand(7, 0.0);
    for (size_t k = 1; k <= 6; k++) {
        double x = hand[k - 1];
        for (int s = 0; s < 600; s++) {   // RK4 of 1 s steps
            double k1 = heavy::rate(x), k2 = heavy::rate(x + 0.5 * k1);
            double k3 = heavy::rate(x + 0.5 * k2), k4 = heavy::rate(x + k3);
            x += (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
        }
        hand[k] = x;
    }
    for (size_t k = 1; k <= 6; k++)
        EXPECT_NEAR(rows[k].room, hand[k], GetParam().bound * hand[6]) << "t = " << rows[k].time;
    const double xs = heavy::steadyFraction();
    const heavy::Exchange e = heavy::exchange(xs);
    EXPECT_NEAR(xs, 0.0926, 1e-4);   // some 9 % CO2, 1.2434 kg/m3 against 1.2041 outdoors
    const Row& end = rows.back();
    EXPECT_NEAR(end.room, xs, 1e-5 * xs);
    EXPECT_NEAR(end.density, e.density, 1e-6 * e.density);
    EXPECT_NEAR(end.fan, e.low, 1e-5 * e.low);
    EXPECT_NEAR(end.relief, e.high, 1e-5 * e.low);
    EXPECT_LT(end.relief, -0.019);   // a buoyant exchange: air comes in at the top
}

INSTANTIATE_TEST_SUITE_P(
    Methods, HeavyGas,
    ::testing::Values(HeavyCase{"Stiff", {}, 1e-5, 250},
                      HeavyCase{"StiffTight", {{"0 1e-6 1e-12 0", "0 1e-8 1e-12 0"}}, 7e-6, 9000},
                      HeavyCase{"StiffLargestStep", {{"0 1e-6 1e-12 0", "0 1e-6 1e-12 10"}}, 1e-5, 5000},
                      HeavyCase{"Trapezoidal",
                                {{"2 0 0 0.1 0 0", "0 0 0 0.1 0 0"},
                                 {"0 1 100 1e-6 1e-15 1.1 1 0", "0 1 100 1e-6 1e-15 1.1 0.5 0"},
                                 {"Jan01 0:00:00 Jan01 0:00:00 Jan01 12:00:00 0:05:00",
                                  "Jan01 0:00:00 Jan01 0:00:00 Jan01 12:00:00 0:01:00 0:10:00 6:00:00"}},
                                3e-4, 0}),
    [](const ::testing::TestParamInfo<HeavyCase>& i) { return std::string(i.param.name); });

// The heavy-gas room with the storage term under a relative tolerance of one half (and an
// absolute one of 1e-4) until Mar31: the integrator's loose steps drive the room's CO2 to
// 2.4 and its air to -1.4 by Mar09. Long before, a mass fraction dips below 0 by more than
// half its species' scale, which no tolerance of one half allows; the run ends there with
// the FATAL the implicit method gives, and keeps no result file.
TEST_F(EditedRun, ImpossibleMassFractionsEndALooseStiffRun)
{
    const Outcome r = runEdited("heavy-gas.prj", {{"0 1e-6 1e-12 0", "0 0.5 1e-4 0"},
                                                  {"1 0 10 0 0 0 0", "1 0 10 0 0 0 1"},
                                                  {"Jan01 0:00:00 Jan01 0:00:00 Jan01 12:00:00",
                                                   "Jan01 0:00:00 Jan01 0:00:00 Mar31 24:00:00 0:05:00 1:00:00 24:00:00"}});
    EXPECT_EQ(r.status, 2) << r.log.substr(r.log.size() > 2000 ? r.log.size() - 2000 : 0);
    EXPECT_NE(r.err.find("FATAL Mass fraction(s) < 0: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" in zone Room at "), std::string::npos) << r.err;
    EXPECT_EQ(r.log.find("Simulation completed successfully."), std::string::npos);
    EXPECT_FALSE(exists(dir + "room.sqlite3"));
    EXPECT_FALSE(exists(dir + "room.rst"));
}

// ventilated-co2.prj with its CO2 source at 1 kg/s: a 50 m3 room of 60 kg of air, fed
// 0.05 kg/s of outdoor air, takes in 600 kg of CO2 in its first ten-minute step, which no
// mass fraction of at most 1 can hold (the steady state would be 1 / 0.05 = 20). Every
// method ends the run with the stiff integrator's FATAL and keeps no result.
struct Overfilled {
    const char* name;
    std::vector<Edit> method;
};

void PrintTo(const Overfilled& o, std::ostream* os) { *os << o.name; }

class OverfilledRoom : public EditedRun, public ::testing::WithParamInterface<Overfilled> {};

TEST_P(OverfilledRoom, EndsTheRunUnderEveryMethod)
{
    std::vector<Edit> edits = {{"1e-5 0 0 0", "1 0 0 0"}, {"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"}};
    edits.insert(edits.end(), GetParam().method.begin(), GetParam().method.end());
    const Outcome r = runEdited("ventilated-co2.prj", edits);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Press <ctrl>-c to kill the transient simulation."), std::string::npos) << r.err;
    // The stiff integrator's names the species, its value, the zone and the time.
    const bool stiff = std::string(GetParam().name) == "Stiff";
    EXPECT_NE(r.err.find(stiff ? "FATAL Mass fraction(s) > 1: CO2 " : "FATAL Mass fraction(s) > 1\n"), std::string::npos) << r.err;
    if (stiff) {
        EXPECT_NE(r.err.find(" in zone Room at Jan01 00:0"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.log.find("Simulation completed successfully."), std::string::npos);
    EXPECT_FALSE(exists(dir + "room.sqlite3"));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, OverfilledRoom,
    ::testing::Values(Overfilled{"Implicit", {}},
                      Overfilled{"Trapezoidal", {{"0 1 100 1e-4 1e-15 1.1 1 0", "0 1 100 1e-4 1e-15 1.1 0.5 0"}}},
                      Overfilled{"ShortTimeStep", {{"0 0 0 0.1 0 0", "1 0 0 0.1 0 0"}}},
                      Overfilled{"Stiff", {{"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"}}}),
    [](const ::testing::TestParamInfo<Overfilled>& i) { return std::string(i.param.name); });

// ---- A source that changes with time ------------------------------------------------------
//
// decaying-source.prj: a closed room (no paths) whose only source starts at 0:00 and
// releases G(t) into it; nothing leaves, so at every time the room holds the integral of
// G from 0 to t, and the contaminant summary's released mass after the 6 h run is that
// integral at 6 h. The integrator's tolerance is 1e-8.

struct TimedSource {
    const char* name;
    const char* type;   // of the source element
    std::vector<Edit> edits;
    double (*released)(double t);   // integral of G from 0 to t [kg]
};

double f32(double v) { return (double)(float)v; }

// "eds": G0 exp(-k t), G0 = 1e-6 kg/s, k = 1e-4 1/s.
double edsReleased(double t) { return f32(1e-6) / f32(1e-4) * (1.0 - std::exp(-f32(1e-4) * t)); }

// "sxd": a exp(-b t / 3600) mg/h, a = 3600 mg/h, b = 0.36 1/h.
double sxdReleased(double t)
{
    return f32(3600.0) / 3.6e9 * 3600.0 / f32(0.36) * (1.0 - std::exp(-f32(0.36) * t / 3600.0));
}

// "dxd": the sum of two such terms, 1800 mg/h at 0.36 1/h and 1800 mg/h at 3.6 1/h.
double dxdReleased(double t)
{
    double s = 0.0;
    for (double b : {0.36, 3.6}) s += 1800.0 / 3.6e9 * 3600.0 / f32(b) * (1.0 - std::exp(-f32(b) * t / 3600.0));
    return s;
}

class TimedRelease : public EditedRun, public ::testing::WithParamInterface<TimedSource> {};

TEST_P(TimedRelease, RoomAndSummaryHoldTheIntegralOfTheRelease)
{
    Outcome r = runEdited("decaying-source.prj", GetParam().edits);
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<Row> rows = listed(dir + "room.sqlite3", false);
    ASSERT_EQ(rows.size(), 7u);   // 0:00 and every hour to 6:00
    for (const Row& w : rows) {
        double m = w.room * w.density * VOLUME;   // the room's air is at the barometric pressure
        double exact = GetParam().released(w.time);
        EXPECT_NEAR(m, exact, 1e-6 * exact + 1e-15) << "t = " << w.time;
    }
    std::string head = std::string("1\t") + GetParam().type + "\tCO2\t";
    std::vector<std::string> row = fieldsOf(slurp(dir + "room.csm"), head);
    ASSERT_EQ(row.size(), 15u) << slurp(dir + "room.csm");
    const double exact = GetParam().released(21600.0);
    EXPECT_NEAR(num(row, 12), exact, 1e-6 * exact);
    EXPECT_EQ(num(row, 13), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TimedRelease,
    ::testing::Values(TimedSource{"ExponentialDecayBdf", "eds", {}, edsReleased},
                      TimedSource{"ExponentialDecayAdams", "eds", {{"0 1e-8 1e-15 0", "1 1e-8 1e-15 0"}},
                                  edsReleased},
                      TimedSource{"SingleExponential", "sxd",
                                  {{"1 CO2 eds decay", "1 CO2 sxd decay"}, {"1e-6 1e-4 0 0", "3600 0.36"}},
                                  sxdReleased},
                      TimedSource{"DoubleExponential", "dxd",
                                  {{"1 CO2 eds decay", "1 CO2 dxd decay"}, {"1e-6 1e-4 0 0", "1800 0.36 1800 3.6"}},
                                  dxdReleased}),
    [](const ::testing::TestParamInfo<TimedSource>& i) { return std::string(i.param.name); });

// ---- Timed inputs at the integrator's own time -------------------------------------------
//
// The ventilated room (from 0, without release) fed by an ambient contaminant file whose
// outdoor CO2 rises from 0 to 1e-3 over the first hour and then holds, listed every five
// minutes for four hours. With a = 1e-3 / 3600 s and k = Fout / M the room follows
// x = b (t - (1 - exp(-k t)) / k), b = a Fin / Fout, and then relaxes to b 3600 s; and the
// listed outdoor value is the file's at the listed time.

const double RAMP = (double)1e-3f / 3600.0;

double outdoorRamp(double t) { return RAMP * std::min(t, 3600.0); }

double roomOnOutdoorRamp(const Row& w)
{
    double k = w.relief / (w.density * VOLUME), b = RAMP * w.fan / w.relief;
    auto rising = [&](double t) { return b * (t - (1.0 - std::exp(-k * t)) / k); };
    if (w.time <= 3600) return rising(w.time);
    return b * 3600.0 + (rising(3600.0) - b * 3600.0) * std::exp(-k * (w.time - 3600.0));
}

std::string outdoorRampFile()
{
    return "SpeciesFile VexlarW 2.0\nOutdoor CO2 rising over an hour\n1/1 1/1\n1\nCO2\n"
           "1/1 00:00:00 0\n1/1 01:00:00 1e-3\n1/1 24:00:00 1e-3\n";
}

// Edits of ventilated-co2.prj: transient CO2 from 0 under the stiff integrator, no release,
// the ambient file, four hours listed every `list`.
std::vector<Edit> outdoorRampRoom(const std::string& list)
{
    return {{"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"},
            {"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"},
            {"null   ! contaminant file", "ramp.ctm   ! contaminant file"},
            {"1e-5 0 0 0", "0 0 0 0"},
            {"1 6.08e-4", "1 0"},
            {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00",
             "Jan01 0:00:00 Jan01 0:00:00 Jan01 4:00:00 0:10:00 " + list + " 6:00:00"}};
}

// The same outdoor ramp given to the fan's path by the wind-pressure file's mass fractions
// at its opening.
std::vector<Edit> openingRampRoom()
{
    std::vector<Edit> e = outdoorRampRoom("0:05:00");
    e[2] = {"null   ! WPC file", "ramp.wpc   ! WPC file"};
    e.push_back({"0 0 0:00:00 1/1 12/31 0 0 0", "0 0 0:00:00 1/1 12/31 0 1 0"});
    e.push_back({"1 0 -1 1 2 0", "1 4 -1 1 2 0 0 0 0 0 1 1 1 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"});
    return e;
}

std::string openingRampFile()
{
    return "WPCfile VexlarW 2.4\nOutdoor CO2 at the fan rising over an hour\n1 1 0 0\n1/1 1/1\nCO2\n1 1 1 1.5 0\n"
           "1/1 00:00:00\n0\n1/1 01:00:00\n1e-3\n1/1 24:00:00\n1e-3\n";
}

// The weather file's outdoor humidity ratio HR rising from 0 to 1 g/kg over the first hour
// and then holding: the fan brings in water vapour at HR / (1 + HR), which the room takes
// up as x(t) = integral of (Fin / M) xo(s) exp(-k (t - s)) ds, summed by Simpson's rule.
double outdoorHumidity(double t)
{
    const double h = 1e-3 * std::min(t, 3600.0) / 3600.0;
    return h / (1.0 + h);
}

double roomOnHumidityRamp(const Row& w)
{
    const double M = w.density * VOLUME, k = w.relief / M, t = w.time;
    const int n = 4000;
    double sum = 0.0;
    for (int i = 0; i <= n; i++) {
        const double s = t * i / n, weight = i == 0 || i == n ? 1.0 : i % 2 ? 4.0 : 2.0;
        sum += weight * outdoorHumidity(s) * std::exp(-k * (t - s));
    }
    return w.fan / M * sum * t / (3.0 * n);
}

// The ventilated room's species made water vapour, fed by the weather file, which only
// transient airflows read.
std::vector<Edit> humidRoom()
{
    std::vector<Edit> e = outdoorRampRoom("0:05:00");
    e[2] = {"null   ! weather file", "ramp.wth   ! weather file"};
    e.push_back({"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"});
    e.push_back({"1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840 0 0 0 0 0 0 CO2", "1 0 0 18.0 0 0 0 2.4e-5 0 1860 0 0 0 0 0 0 H2O"});
    e.push_back({"Carbon dioxide", "Water vapour"});
    e.push_back({"1 CO2 ccf people", "1 H2O ccf people"});
    return e;
}

std::string humidityRampFile()
{
    return "WeatherFile VexlarW 2.0\nOutdoor humidity rising over an hour\n1/1 1/1\n1/1 3 5 0 0\n"
           "1/1 00:00:00 293.15 101325 0 0 0 0 0 0 0 0\n1/1 01:00:00 293.15 101325 0 0 1 0 0 0 0 0\n"
           "1/1 24:00:00 293.15 101325 0 0 1 0 0 0 0 0\n";
}

// The closed room of decaying-source.prj released into at G = 1e-6 kg/s times a value of
// the continuous values file, which rises from 0 to 1 over the first hour, falls to 0.25
// over the second and holds: the room holds G times the value's integral.
double roomOnValueRamp(const Row& w)
{
    const double G = (double)1e-6f, t = w.time, u = t - 3600.0;
    double integral = t <= 3600 ? t * t / 7200.0 : t <= 7200 ? 1800.0 + u - 0.75 * u * u / 7200.0
                                                             : 4050.0 + 0.25 * (t - 7200.0);
    return G * integral / (w.density * VOLUME);
}

// The ventilated room's fan (0.05 kg/s) scaled by a control node on a continuous value that
// rises from 0.2 to 1 over the first hour, falls to 0.4 over the second and holds, under
// transient airflows; the room's CO2 washes out from 1e-3 towards the outdoor c as
// x = c + (x0 - c) exp(-(F / M) I(t)), I the integral of the share.
double fanShare(double t) { return t <= 3600 ? 0.2 + 0.8 * t / 3600 : t <= 7200 ? 1.0 - 0.6 * (t - 3600) / 3600 : 0.4; }

double fanOnRamp(double t) { return 0.05 * fanShare(t); }

double roomWashedByFanRamp(const Row& w)
{
    const double t = w.time, u = t - 3600.0;
    const double I = t <= 3600 ? 0.2 * t + 0.8 * t * t / 7200.0
                     : t <= 7200 ? 2160.0 + u - 0.6 * u * u / 7200.0 : 4680.0 + 0.4 * (t - 7200.0);
    const double c = (double)6.08e-4f, x0 = (double)1e-3f;
    return c + (x0 - c) * std::exp(-0.05 * I / (w.density * VOLUME));
}

std::vector<Edit> fanRampRoom()
{
    std::vector<Edit> e = outdoorRampRoom("0:05:00");
    e[2] = {"null   ! continuous values file", "fan.cvf   ! continuous values file"};
    e[4] = {"1 6.08e-4", "1 1e-3"};
    e.push_back({"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"});
    e.push_back({"0 ! controls", "1 ! controls\n1 cvf 1 0 0 0 0 supply\nFan share\nsupply"});
    e.push_back({"1 0 -1 1 2 0", "1 0 -1 1 2 0 0 0 0 1 1 0 0 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"});
    return e;
}

// Two openings of the ventilated room (C = 0.03, flow C sqrt(rho dp) of the upstream
// density) in series, the wind-pressure file giving the first a wind pressure falling from
// 2 Pa to -2 Pa over the first hour, the flow reversing at 30 min, then held: with the
// outdoor density 1.2 of the file and the room's rho, mass balance splits the pressure as
// rho_a dp1 = rho dp2, so F = C sqrt(2 rho_a rho / (rho_a + rho)) sqrt(|p| / 2), and the
// room's CO2 washes out from 1e-3 towards the outdoor c with the integral of |F|.
double roomWashedByReversingWind(const Row& w)
{
    const double t = w.time, ra = (double)1.2f, rho = w.density;
    const double k = (double)0.03f * std::sqrt(2.0 * ra * rho / (ra + rho));
    double S;   // integral of sqrt(|p| / 2) dt, p = 2 (1 - t / 1800) Pa for the first hour
    if (t <= 3600) {
        const double tau = t / 1800.0;
        S = tau <= 1.0 ? 1200.0 * (1.0 - std::pow(1.0 - tau, 1.5)) : 1200.0 * (1.0 + std::pow(tau - 1.0, 1.5));
    } else {
        S = 2400.0 + (t - 3600.0);
    }
    const double c = (double)6.08e-4f, x0 = (double)1e-3f;
    return c + (x0 - c) * std::exp(-k * S / (rho * VOLUME));
}

// The ventilated room washed out from 1e-3 under transient airflows for two hours, its
// timed file given by `file` and its openings by `paths`.
std::vector<Edit> washedRoom(const Edit& file, const std::vector<Edit>& paths)
{
    std::vector<Edit> e = outdoorRampRoom("0:05:00");
    e[2] = file;
    e[4] = {"1 6.08e-4", "1 1e-3"};
    e.back().second = "Jan01 0:00:00 Jan01 0:00:00 Jan01 2:00:00 0:10:00 0:05:00 6:00:00";
    e.push_back({"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"});
    e.insert(e.end(), paths.begin(), paths.end());
    return e;
}

std::vector<Edit> reversingWindRoom()
{
    return washedRoom({"null   ! WPC file", "wind.wpc   ! WPC file"},
                      {{"0 0 0:00:00 1/1 12/31 0 0 0", "0 0 0:00:00 1/1 12/31 1 0 0"},
                       {"1 0 -1 1 2 0", "1 2 -1 1 1 0 0 0 0 0 1 1 1 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}});
}

// The ventilated room's two openings (C = 0.03) at 0.5 m and 2.5 m, the room at 293.15 K and
// the weather file's outdoor air warming from 263.15 K to 283.15 K over the first hour:
// with the densities rho_a, rho of the outdoor air and the room and d = (rho_a - rho) g,
// mass balance through the two openings gives F = C sqrt(2 rho_a rho d / (rho_a + rho)),
// in low and out high; the room's CO2 washes out with its integral (Simpson's rule).
double stackFlow(double t)
{
    const double Ra = 8314.41 / 28.9645, Pbar = 101325.0, g = (double)9.8055f, z = 2.0;
    const double ta = 263.15 + 20.0 * std::min(t, 3600.0) / 3600.0;
    const double ra = Pbar / (Ra * ta), rho = Pbar / (Ra * (double)293.15f);
    return (double)0.03f * std::sqrt(ra * rho * (ra - rho) * g * z / (ra + rho));
}

double roomWashedByStack(const Row& w)
{
    const double t = w.time;
    const int n = 2000;
    double sum = 0.0;
    for (int i = 0; i <= n; i++) sum += (i == 0 || i == n ? 1.0 : i % 2 ? 4.0 : 2.0) * stackFlow(t * i / n);
    const double c = (double)6.08e-4f, x0 = (double)1e-3f;
    return c + (x0 - c) * std::exp(-sum * t / (3.0 * n) / (w.density * VOLUME));
}

std::vector<Edit> stackRoom()
{
    return washedRoom({"null   ! weather file", "stack.wth   ! weather file"},
                      {{"1 0 -1 1 2 0", "1 0 -1 1 1 0 0 0 0 0 1 0 0 0.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"},
                       {"2 0 1 -1 1 0", "2 0 1 -1 1 0 0 0 0 0 1 0 0 2.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"}});
}

struct TimedRamp {
    const char* name;
    const char* project;
    const char* tolerances;   // the project's integrator line
    std::vector<Edit> edits;
    const char* file;
    std::string text;
    double (*room)(const Row& w);      // the hand solution at a listing
    double (*outdoor)(double t);       // the listed outdoor CO2; none when it does not move
    double (*fan)(double t) = nullptr;   // the listed flow of path 1; none when it does not move
    int rows = 49;                       // listings: every five minutes for 4 h
    bool tightest = false;               // also at 1e-10 with an absolute tolerance of 1e-18
    double floor = 0.0;                  // of the hand solution itself (its inputs in single precision)
    double example = 1.0;                // on the error at 1e-6, the example project's tolerance
};

void PrintTo(const TimedRamp& r, std::ostream* os) { *os << r.name; }

class StiffTimedRamp : public EditedRun, public ::testing::WithParamInterface<TimedRamp> {
protected:
    // The largest error of the listed room against the hand solution, relative to it, at
    // the integrator tolerances rtol and atol; the run must end in success.
    double worst(const std::string& rtol, const std::string& atol, const std::string& maxstep = "0")
    {
        const TimedRamp& c = GetParam();
        std::ofstream(dir + c.file) << c.text;
        std::vector<Edit> edits = c.edits;
        edits.push_back({c.tolerances, "0 " + rtol + " " + atol + " " + maxstep});
        Outcome r = runEdited(c.project, edits);
        EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        std::vector<Row> rows = listed(dir + "room.sqlite3", false);
        EXPECT_EQ(rows.size(), (size_t)c.rows) << "rtol " << rtol;
        double e = rows.size() == (size_t)c.rows ? 0.0 : INFINITY;
        for (const Row& w : rows) {
            if (c.outdoor) {
                EXPECT_NEAR(w.outdoor, c.outdoor(w.time), 1e-7 * c.outdoor(w.time)) << w.time << " s";
            }
            if (c.fan) {
                EXPECT_NEAR(w.fan, c.fan(w.time), 2e-6 * c.fan(w.time)) << w.time << " s";
            }
            if (w.time == 0) continue;
            double x = c.room(w);
            e = std::fmax(e, std::fabs(w.room - x) / x);
        }
        return e;
    }
};

// Held over each integrator step, the ramp left the room 11.5 % low at 300 s whatever the
// tolerance, and an absolute tolerance of 1e-18 ended the run in the error test. At the
// example project's tolerance the room stays within the row's bound.
TEST_P(StiffTimedRamp, RoomFollowsTheRampCloserAsTheToleranceTightens)
{
    const double loose = worst("1e-6", "1e-15"), tight = worst("1e-8", "1e-18");
    EXPECT_LT(tight, 1e-4);
    EXPECT_LT(loose, GetParam().example);
    EXPECT_LT(tight, 0.1 * loose) << "1e-6: " << loose << ", 1e-8: " << tight;
    if (GetParam().tightest) {
        const double tightest = worst("1e-10", "1e-18");
        EXPECT_LT(tightest, 0.1 * tight) << "1e-8: " << tight << ", 1e-10: " << tightest;
    }
}

// A bound on the integrator's step only adds steps: at 1e-8 the ramp is followed at least as
// closely under every bound as without one. Held at its bound after the restart at the file's
// record, the integrator kept order 1 there: 0.1 s steps were 300 times less accurate.
TEST_P(StiffTimedRamp, ShorterLargestStepIsNeverLessAccurate)
{
    const double free = worst("1e-8", "1e-18");
    for (const char* h : {"0.1", "1", "3", "30"}) {
        const double bounded = worst("1e-8", "1e-18", h);
        EXPECT_LE(bounded, std::fmax(free, GetParam().floor)) << "cv_maxstep " << h << " s: " << bounded << ", none: " << free;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StiffTimedRamp,
    ::testing::Values(TimedRamp{"AmbientFile", "ventilated-co2.prj", "1 1e-4 1e-15 0", outdoorRampRoom("0:05:00"),
                                "ramp.ctm", outdoorRampFile(), roomOnOutdoorRamp, outdoorRamp},
                      TimedRamp{"WindPressureFile", "ventilated-co2.prj", "1 1e-4 1e-15 0", openingRampRoom(),
                                "ramp.wpc", openingRampFile(), roomOnOutdoorRamp, nullptr},
                      // Run over the file's record where the ramp ends, in one step with its kink
                      // inside, the room was 1.6e-5 off at 1e-6; stopped there, 5.5e-6.
                      TimedRamp{"WeatherFile", "ventilated-co2.prj", "1 1e-4 1e-15 0", humidRoom(), "ramp.wth",
                                humidityRampFile(), roomOnHumidityRamp, outdoorHumidity, nullptr, 49, false, 0.0, 1e-5},
                      TimedRamp{"ContinuousValuesFile",
                                "decaying-source.prj",
                                "0 1e-8 1e-15 0",
                                {{"null   ! continuous values file", "ramp.cvf   ! continuous values file"},
                                 {"1 CO2 eds decay", "1 CO2 ccf ramp"},
                                 {"1e-6 1e-4 0 0", "1e-6 0 0 0"},
                                 {"1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0", "1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 1 ramp 0"},
                                 {"Jan01 0:00:00 Jan01 0:00:00 Jan01 6:00:00 0:10:00 1:00:00",
                                  "Jan01 0:00:00 Jan01 0:00:00 Jan01 4:00:00 0:10:00 0:05:00 6:00:00"}},
                                "ramp.cvf",
                                "ContinuousValuesFile VexlarW 2.1\nA release rising and falling\n1/1 1/1\n1\nramp\n"
                                "1/1 00:00:00 0\n1/1 01:00:00 1\n1/1 02:00:00 0.25\n1/1 24:00:00 0.25\n",
                                roomOnValueRamp, nullptr},
                      // The fan's flow was the value of the whole second before the step,
                      // held over the step: 1.5e-4 of the scale off at 1e-8.
                      TimedRamp{"FanOnContinuousValue", "ventilated-co2.prj", "1 1e-4 1e-15 0", fanRampRoom(),
                                "fan.cvf",
                                "ContinuousValuesFile VexlarW 2.1\nA fan's share\n1/1 1/1\n1\nsupply\n"
                                "1/1 00:00:00 0.2\n1/1 01:00:00 1.0\n1/1 02:00:00 0.4\n1/1 24:00:00 0.4\n",
                                roomWashedByFanRamp, nullptr, fanOnRamp},
                      // Held over each step, the flows through the reversal were 4.6e-2 off at
                      // 1e-6, and 1e-10 with 1e-18 ended in the integrator's error test; solved
                      // at each step to Run Control's airflow tolerance, the room lost its
                      // whole exchange at the reversal unbalanced.
                      TimedRamp{"WindReversingAtTheOpenings", "ventilated-co2.prj", "1 1e-4 1e-15 0",
                                reversingWindRoom(), "wind.wpc",
                                "WPCfile VexlarW 2.4\nWind pressure reversing over an hour\n1 0 1 0\n1/1 1/1\n"
                                "1 1 1 1.5 0\n1/1 00:00:00 101325 1.2\n2\n1/1 01:00:00 101325 1.2\n-2\n"
                                "1/1 24:00:00 101325 1.2\n-2\n",
                                roomWashedByReversingWind, nullptr, nullptr, 25, true},
                      TimedRamp{"StackUnderTheWeatherFile", "ventilated-co2.prj", "1 1e-4 1e-15 0", stackRoom(),
                                "stack.wth",
                                "WeatherFile VexlarW 2.0\nOutdoor air warming over an hour\n1/1 1/1\n1/1 3 5 0 0\n"
                                "1/1 00:00:00 263.15 101325 0 0 0 0 0 0 0 0\n1/1 01:00:00 283.15 101325 0 0 0 0 0 0 0 0\n"
                                "1/1 24:00:00 283.15 101325 0 0 0 0 0 0 0 0\n",
                                roomWashedByStack, nullptr, stackFlow, 25, false, 3e-7}),
    [](const ::testing::TestParamInfo<TimedRamp>& i) { return std::string(i.param.name); });

// ---- A control switch inside the integrator's step ----------------------------------------
//
// The ventilated room from clean air (outdoor CO2 0) under its release G = 1e-5 kg/s, its fan
// off: x = G t / M. A sensor reads s = 1e4 x; the fan (0.05 kg/s) starts when s passes 0.75,
// at t* = 7.5e-5 M / G = 451.5 s. Driven by a hysteresis of width 0.75 and gain 10 from its
// dead band, its share is then u = 10 (s - 0.75) and M x' = G - 0.05 u x, solved here by RK4;
// driven by an uls switch against a set point of 0.75, it runs at full flow F and the room
// tends to G / F. Held at the whole second before each step, the hysteresis let the
// integrator take one long step over the rise: the fan started near 800 s.

namespace switched {

const double G = (double)1e-5f;

double rate(double x, double M) { return (G - 0.5 * (1e4 * x - 0.75) * x) / M; }

// The room at t (s) for the room's air mass M, under the hysteresis or the switch.
double room(double t, double M, bool jump)
{
    const double start = 7.5e-5 * M / G;
    if (t <= start) return G * t / M;
    if (jump) return G / 0.05 + (7.5e-5 - G / 0.05) * std::exp(-0.05 * (t - start) / M);
    double x = 7.5e-5, s = start;
    while (s < t) {
        const double h = std::min(0.01, t - s);
        double k1 = rate(x, M), k2 = rate(x + 0.5 * h * k1, M), k3 = rate(x + 0.5 * h * k2, M), k4 = rate(x + h * k3, M);
        x += h / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        s += h;
    }
    return x;
}

const char* const SENSOR = "1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n0 1e4 0 0 1 1 0 0 0 1.5 0 CO2\n";

// Other switches that turn the fan full on where s passes 0.75, each with the number of
// the node that drives the fan: lls against the threshold; a lower band switch of band 0.25
// above a limit of 0.5; an upper band switch of band 0.25 below -0.5 on a sensor scaled by
// -1e4; xor and and of s - 0.75 with a constant below and above 0.
struct Network {
    std::string controls;
    int fan;                     // the node that drives the fan
    std::vector<Edit> more;      // of the project
    bool scheduled = false;      // the fan on from 0:10 to 0:20 (scheduledRoom)
    // The room and the fan's flow at t for the room's air mass M, where they differ from the
    // uls switch's.
    double (*room)(double t, double M) = nullptr;
    double (*flow)(double t, double M) = nullptr;   // NAN where it is not checked
};

const char* const THRESHOLD = "2 set 2 0 0 0 0 limit\nThreshold\n0.75\n3 sub 3 0 0 1 2 excess\nExcess\n";

std::string network(const char* name, const std::string& body)
{
    return std::string(name) + " ! controls\n" + SENSOR + body;
}

const Network LLS = {network("3", "2 set 2 0 0 0 0 limit\nThreshold\n0.75\n"
                                  "3 lls 3 0 0 2 1 fan\nFan on below the room"), 3, {}};
const Network LBS = {network("3", "2 set 2 0 0 0 0 limit\nLimit\n0.5\n"
                                  "3 lbs 3 0 0 1 2 fan\nFan on past the band\n0.25"), 3, {}};
const Network UBS = {"3 ! controls\n1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled down\n0 -1e4 0 0 1 1 0 0 0 1.5 0 CO2\n"
                     "2 set 2 0 0 0 0 limit\nLimit\n-0.5\n3 ubs 3 0 0 1 2 fan\nFan on past the band\n0.25", 3, {}};
const Network XOR = {network("5", std::string(THRESHOLD) + "4 set 4 0 0 0 0 below\nBelow 0\n-1\n"
                                                             "5 xor 5 0 0 3 4 fan\nFan on"), 5, {}};
const Network AND = {network("5", std::string(THRESHOLD) + "4 set 4 0 0 0 0 above\nAbove 0\n1\n"
                                                             "5 and 5 0 0 3 4 fan\nFan on"), 5, {}};

// The uls switch, or a lower band switch of band 0.25, on a step schedule of 1 from 0:10 to
// 0:20 and 0 otherwise, against 0.5: its input jumps where the integrator stops, and no root
// of its own is found there.
Network scheduled(const char* sw)
{
    return {std::string("3 ! controls\n1 sch 1 0 0 0 0 sched\nSchedule\n1\n2 set 2 0 0 0 0 limit\nLimit\n0.5\n3 ") + sw +
                " 3 0 0 1 2 fan\nFan on while scheduled" + (sw[0] == 'l' ? "\n0.25" : ""),
            3,
            {{"0 ! day schedules", "1 ! day schedules\n1 4 0 0 0 day\nDay\n0:00:00 0\n0:10:00 1\n0:20:00 0\n24:00:00 0"},
             {"0 ! week schedules", "1 ! week schedules\n1 0 0 week\nWeek\n1 1 1 1 1 1 1 1 1 1 1 1"}},
            true};
}

const Network SCHEDULED = scheduled("uls"), BAND_SCHEDULED = scheduled("lbs");

// Switches fed by switches turn the fan on where s passes 0.75 as the uls switch does: and of
// the switch and a constant; the switch through mul to bin, also with the sequence reversed
// (the nodes evaluated before the nodes they read); and of switches at 0.5 and 0.75, or of
// switches at 0.75 and 1.5 (which the room, tending to s = 2, passes only later).
const char* const SWITCH = "2 set 2 0 0 0 0 limit\nThreshold\n0.75\n3 uls 3 0 0 1 2 on\nOn above the threshold\n";
const Network AND_CONSTANT = {network("5", std::string(SWITCH) + "4 set 4 0 0 0 0 one\nOne\n1\n5 and 5 0 0 3 4 fan\nFan on"), 5, {}};
const Network SWITCH_CHAIN = {network("6", std::string(SWITCH) + "4 set 4 0 0 0 0 two\nTwo\n2\n5 mul 5 0 0 3 4 twice\nTwice\n"
                                                               "6 bin 6 0 0 5 0 fan\nFan on"), 6, {}};
const Network SWITCH_CHAIN_REVERSED = {"6 ! controls\n1 sns 6 1 0 0 0 sensed\nRoom CO2 scaled\n0 1e4 0 0 1 1 0 0 0 1.5 0 CO2\n"
                                       "2 set 5 0 0 0 0 limit\nThreshold\n0.75\n3 uls 4 0 0 1 2 on\nOn\n"
                                       "4 set 3 0 0 0 0 two\nTwo\n2\n5 mul 2 0 0 3 4 twice\nTwice\n"
                                       "6 bin 1 0 0 5 0 fan\nFan on", 6, {}};
std::string twoSwitches(const char* low, const char* high, const char* gate)
{
    return network("6", std::string("2 set 2 0 0 0 0 low\nLow\n") + low + "\n3 set 3 0 0 0 0 high\nHigh\n" + high +
                            "\n4 uls 4 0 0 1 2 above\nAbove low\n5 uls 5 0 0 1 3 over\nAbove high\n6 " + gate +
                            " 6 0 0 4 5 fan\nFan on");
}
const Network AND_SWITCHES = {twoSwitches("0.5", "0.75", "and"), 6, {}};
const Network OR_SWITCHES = {twoSwitches("0.75", "1.5", "or"), 6, {}};

// xor of the switches at 0.75 and 1.5: the fan on from t* until the room reaches s = 1.5 on its
// way to 2, s = 2 - 1.25 exp(-F (t - t*) / M), at t* + M / F ln 2.5; then off, the room
// rising at G / M.
double xorRoom(double t, double M)
{
    const double F = 0.05, start = 7.5e-5 * M / G, off = start + M / F * std::log(2.5);
    if (t <= start) return G * t / M;
    if (t <= off) return G / F - 1.25e-4 * std::exp(-F * (t - start) / M);
    return 1.5e-4 + G * (t - off) / M;
}
double xorFan(double t, double M)
{
    const double start = 7.5e-5 * M / G, off = start + M / 0.05 * std::log(2.5);
    return t > start && t < off ? 0.05 : 0.0;
}
const Network XOR_SWITCHES = {twoSwitches("0.75", "1.5", "xor"), 6, {}, false, xorRoom, xorFan};

// A switch at s = 2.5 without a dead band: the fan alone would hold the room at s = 2, so
// once there (t = 2.5e-4 M / G) the switch slides, holding the room at the threshold with the
// fan on 2 / 2.5 of the time: its listed flow is that share of its full flow. uls, lls on the
// room scaled by -1e4, and a set point's difference through bin.
double slidRoom(double t, double M) { return std::min(G * t / M, 2.5e-4); }
double slidFan(double t, double M) { return t > 2.5e-4 * M / G + 1.0 ? 0.04 : t < 2.5e-4 * M / G - 1.0 ? 0.0 : NAN; }
const Network SLIDING_ULS = {network("3", "2 set 2 0 0 0 0 limit\nThreshold\n2.5\n3 uls 3 0 0 1 2 fan\nFan on above"), 3, {},
                             false, slidRoom, slidFan};
const Network SLIDING_LLS = {"3 ! controls\n1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled down\n0 -1e4 0 0 1 1 0 0 0 1.5 0 CO2\n"
                             "2 set 2 0 0 0 0 limit\nThreshold\n-2.5\n3 lls 3 0 0 1 2 fan\nFan on below",
                             3, {}, false, slidRoom, slidFan};
const Network SLIDING_BIN = {network("4", "2 set 2 0 0 0 0 point\nSet point\n2.5\n3 sub 3 0 0 1 2 excess\nExcess\n"
                                          "4 bin 4 0 0 3 0 fan\nFan on above the set point"),
                             4, {}, false, slidRoom, slidFan};

// The room under the release with the fan on from 600 s to 1200 s only.
double scheduledRoom(double t, double M)
{
    const double F = 0.05, on = 600.0, off = 1200.0, x0 = G * on / M;
    if (t <= on) return G * t / M;
    const double x = G / F + (x0 - G / F) * std::exp(-F * (std::min(t, off) - on) / M);
    return t <= off ? x : x + G * (t - off) / M;
}

// The room under the hysteresis or the uls switch, or under `other`, which acts as the uls
// switch does.
std::vector<Edit> room(const std::string& rtol, bool jump, const Network* other = nullptr)
{
    const std::string controls = other ? other->controls : jump ? std::string("3 ! controls\n") + SENSOR +
                                            "2 set 2 0 0 0 0 limit\nThreshold\n0.75\n"
                                            "3 uls 3 0 0 1 2 fan\nFan on above the threshold"
                                      : std::string("2 ! controls\n") + SENSOR +
                                            "2 hys 2 0 0 1 0 fan\nFan share with a dead band\n0.75 10 0";
    std::vector<Edit> e = {
        {"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"},
        {"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"},
        {"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"},
        {"1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840", "1 0 0 44.0 0 0 0 1.6e-5 0 840 0 0 0 0 0 0 CO2"},
        {"1 6.08e-4", "1 0"},
        {"0 ! controls", controls},
        {"1 0 -1 1 2 0", "1 0 -1 1 2 0 0 0 0 " + (other ? std::to_string(other->fan) : jump ? "3" : "2") +
                             " 1 0 0 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00", "Jan01 0:00:00 Jan01 0:00:00 Jan01 0:30:00 0:10:00 0:00:10 6:00:00"},
        {"1 1e-4 1e-15 0", "0 " + rtol + " 1e-15 0"}};
    if (other) e.insert(e.end(), other->more.begin(), other->more.end());
    return e;
}

struct Case {
    const char* name;
    const char* rtol;
    bool jump;      // the uls switch (or `other`), else the hysteresis
    double bound;   // on the room's error against the hand solution, relative
    int kind = 0;   // of a control that advances with time (timed::Kind)
    const char* maxstep = "0";
    const Network* other = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A row of another switch at the example project's tolerance.
Case other(const char* name, const Network* network)
{
    return {name, "1e-6", true, 2e-5, 0, "0", network};
}

}  // namespace switched

class StiffSwitch : public EditedRun, public ::testing::WithParamInterface<switched::Case> {};

// The room follows the hand solution through the switch closer as the tolerance tightens,
// and the fan's flow at the listings after it puts its start at t*.
TEST_P(StiffSwitch, FanStartsWhereTheRoomReachesItsThreshold)
{
    const switched::Case& c = GetParam();
    Outcome r = runEdited("ventilated-co2.prj", switched::room(c.rtol, c.jump, c.other));
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<Row> rows = listed(dir + "room.sqlite3", false);
    ASSERT_EQ(rows.size(), 181u);   // every 10 s for 30 min
    const double M = rows[0].density * VOLUME, start = 7.5e-5 * M / switched::G;
    EXPECT_NEAR(start, 451.5, 0.1);
    const bool scheduled = c.other && c.other->scheduled;
    double worst = 0.0;
    if (c.other && c.other->room) {
        for (const Row& w : rows) {
            if (w.time == 0) continue;
            const double x = c.other->room(w.time, M), f = c.other->flow(w.time, M);
            worst = std::fmax(worst, std::fabs(w.room - x) / x);
            if (!std::isnan(f)) {
                EXPECT_NEAR(w.fan, f, 5e-5 * 0.05) << w.time << " s";
            }
        }
        EXPECT_LT(worst, c.bound) << c.rtol;
        return;
    }
    for (const Row& w : rows) {
        if (w.time == 0) continue;
        const double x = scheduled ? switched::scheduledRoom(w.time, M) : switched::room(w.time, M, c.jump);
        worst = std::fmax(worst, std::fabs(w.room - x) / x);
        if (scheduled) {
            // At the schedule's points themselves the listing holds the interval before.
            if (w.time % 600 != 0) {
                EXPECT_NEAR(w.fan, w.time > 600 && w.time < 1200 ? 0.05 : 0.0, 1e-7) << w.time << " s";
            }
        } else if (w.time < start) {
            EXPECT_EQ(w.fan, 0.0) << w.time << " s";
        } else if (c.jump) {
            EXPECT_NEAR(w.fan, 0.05, 1e-7) << w.time << " s";
        } else if (w.time < start + 10.0) {
            // The share grows from the start nearly in proportion to the time since: where it
            // stands against the hand's dates the start.
            const double u = w.fan / 0.05, hand = 10.0 * (1e4 * x - 0.75);
            EXPECT_NEAR(w.time - (w.time - start) * u / hand, start, 0.05) << "share " << u << ", hand " << hand;
        }
    }
    EXPECT_LT(worst, c.bound) << c.rtol;
}

INSTANTIATE_TEST_SUITE_P(Controls, StiffSwitch,
                         ::testing::Values(switched::Case{"HysteresisExample", "1e-6", false, 2e-5},
                                           switched::Case{"HysteresisTight", "1e-8", false, 1e-6},
                                           switched::Case{"SwitchExample", "1e-6", true, 2e-5},
                                           switched::Case{"SwitchTight", "1e-8", true, 3e-7},
                                           switched::other("LowerLimitSwitch", &switched::LLS),
                                           switched::other("LowerBandSwitch", &switched::LBS),
                                           switched::other("UpperBandSwitch", &switched::UBS),
                                           switched::other("ExclusiveOr", &switched::XOR),
                                           switched::other("And", &switched::AND),
                                           switched::other("SwitchOnASchedule", &switched::SCHEDULED),
                                           switched::other("BandSwitchOnASchedule", &switched::BAND_SCHEDULED),
                                           // A switch fed by a switch was frozen from its input as it
                                           // stood before the first switched: the fan never started.
                                           switched::other("AndOfASwitchAndAConstant", &switched::AND_CONSTANT),
                                           switched::other("SwitchThroughMulToBin", &switched::SWITCH_CHAIN),
                                           switched::other("SwitchChainOutOfSequence", &switched::SWITCH_CHAIN_REVERSED),
                                           // A gate's root functions were its 0/1 inputs, which jump
                                           // without crossing 0.
                                           switched::other("AndOfTwoSwitches", &switched::AND_SWITCHES),
                                           switched::other("OrOfTwoSwitches", &switched::OR_SWITCHES),
                                           switched::other("ExclusiveOrOfTwoSwitches", &switched::XOR_SWITCHES),
                                           // Put over and back at once, root after root at the
                                           // threshold, the run stood still there.
                                           switched::other("SlidingUpperLimitSwitch", &switched::SLIDING_ULS),
                                           switched::other("SlidingLowerLimitSwitch", &switched::SLIDING_LLS),
                                           switched::other("SlidingSetPointThroughBin", &switched::SLIDING_BIN)),
                         [](const ::testing::TestParamInfo<switched::Case>& i) { return std::string(i.param.name); });

// The sliding room of a year started a hair above its threshold, listed hourly, stopped by
// SIGTERM as its loop starts: it ends within a second as a stop does, status 1, its listings
// whole and at the threshold. Root after root at the threshold, the run stood still at 0:00
// and took no stop request: only SIGKILL ended it.
TEST_F(EditedRun, StopEndsARunHeldAtItsThreshold)
{
    std::vector<Edit> edits = switched::room("1e-6", true, &switched::SLIDING_ULS);
    for (Edit& e : edits) {
        if (e.first == "1 6.08e-4") e.second = "1 2.50001e-4";
        if (e.first.rfind("Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00", 0) == 0)
            e.second = "Jan01 0:00:00 Jan01 0:00:00 Dec31 24:00:00 0:10:00 1:00:00 24:00:00";
    }
    std::ofstream(dir + "room.prj") << edited(slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/ventilated-co2.prj"), edits);
    const std::string said = dir + "said.txt";
    const pid_t pid = startEngine(dir, "room.prj", said);
    for (int ms = 0; ms < 60000 && slurp(said).find("Press <ctrl>-c") == std::string::npos; ms += 2) usleep(2000);
    kill(pid, SIGTERM);
    int status = 0, waited = 0;
    for (; waited < 1000 && waitpid(pid, &status, WNOHANG) != pid; waited += 5) usleep(5000);
    if (waited >= 1000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running a second after SIGTERM:\n" << slurp(said);
    }
    ASSERT_TRUE(WIFEXITED(status)) << slurp(said);
    EXPECT_EQ(WEXITSTATUS(status), 1) << slurp(said);
    EXPECT_NE(slurp(said).find("NOTE Simulation stopped on request after the step ending "), std::string::npos) << slurp(said);
    const std::vector<Row> rows = listed(dir + "room.sqlite3", false);
    EXPECT_FALSE(rows.empty());
    for (const Row& w : rows) EXPECT_NEAR(w.room, 2.5e-4, w.time ? 3e-9 : 2e-9) << w.time << " s";
}

// ---- Controls that advance with time inside the integrator's steps ------------------------
//
// The same room under its release, its fan's share u driven by a control network on the
// room's CO2 x, scaled by the sensor. The hand solution is the network in continuous time,
// solved by RK4 with the room (M x' = G - 0.05 u x):
// - a PI controller on e = 2500 x - 0.75 from x = 2e-4: u' = Kp e' + Ki e (Kp 1, Ki 0.005)
//   within 0..1;
// - a sensor lagging 5000 x by 120 s, from clean air: u' = (5000 x - u) / 120;
// - the average of 5000 x over the last 300 s (over the time since the start before that);
// - an exponential delay of 60 s behind a switch at 5000 x = 0.75: u = 1 - exp(-(t - t*) / 60)
//   from t* = 1.5e-4 M / G; or a schedule delay rising linearly over 60 s: min(1, (t - t*) / 60);
// - a switch turning the fan full on where the lagged sensor s reaches 0.75 (the root of
//   s - 0.75, found here by bisecting the RK4 step it lies in);
// - under steady airflow, the release scaled by s lagging 2500 x by 120 s, from x = 2e-4:
//   M x' = G s - R x with R the relief's flow as listed (the steady network balances the
//   room to its airflow tolerance only).
// Held over the integrator's steps and moved only at the whole seconds between them, these
// nodes gave the integrator a right-hand side that jumped wherever it stopped: at 1e-6 the
// room was 8.6e-2 off under the PI controller, 2.4e-2 behind the delay and 5.6e-3 under the
// average (3.0e-2 at 1e-8), and no closer at 1e-10; the switch on the lagged sensor, which
// its root function saw only where the loop stopped, was 1.4 times the room off; the
// release scaled by the lag, which the right-hand side read only as the last step left it,
// was 2.7e-3 off at 1e-6 and 8.6e-4 at a largest step of 3 s. Each row's bound is some twice what the
// row measures; a largest step's row lies below its tolerance's row without one.

namespace timed {

enum Kind { PI, LAG, AVERAGE, DELAY, LAGGED_SWITCH, LAGGED_SOURCE, SCHEDULE_DELAY, DELAYED_RELEASE };

const double G = (double)1e-5f, F = 0.05, WINDOW = 300.0;

const char* const SCALED = "0 5000 0 0 1 1 0 0 0 1.5 0 CO2";

std::string controls(Kind k)
{
    switch (k) {
    case PI:
        return "4 ! controls\n1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n0 2500 0 0 1 1 0 0 0 1.5 0 CO2\n"
               "2 set 2 0 0 0 0 point\nSet point\n0.75\n3 sub 3 0 0 1 2 error\nError\n"
               "4 pi1 4 0 0 3 0 fan\nFan share\n1 0.005 0 -0.25";
    case LAG: return "1 ! controls\n1 sns 1 3 0 0 0 lagged\nRoom CO2 lagged\n0 5000 120 0 1 1 0 0 0 1.5 0 CO2";
    case LAGGED_SOURCE: return "1 ! controls\n1 sns 1 3 0 0 0 lagged\nRoom CO2 lagged\n0 2500 120 0 1 1 0 0 0 1.5 0 CO2";
    case DELAYED_RELEASE:
        return "2 ! controls\n1 sch 1 0 0 0 0 sched\nRelease scheduled\n1\n"
               "2 dlx 2 0 0 1 0 delayed\nRelease delayed\n0:10:00 0:10:00";
    case LAGGED_SWITCH:
        return "3 ! controls\n1 sns 1 3 0 0 0 lagged\nRoom CO2 lagged\n0 5000 120 0 1 1 0 0 0 1.5 0 CO2\n"
               "2 set 2 0 0 0 0 point\nThreshold\n0.75\n3 uls 3 0 0 1 2 fan\nFan on above the threshold";
    case AVERAGE:
        return std::string("2 ! controls\n1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n") + SCALED +
               "\n2 rav 2 0 0 1 0 average\nFan share averaged\n0:05:00";
    default:
        return std::string("4 ! controls\n1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n") + SCALED +
               "\n2 set 2 0 0 0 0 point\nThreshold\n0.75\n3 uls 3 0 0 1 2 on\nOn above the threshold\n" +
               (k == SCHEDULE_DELAY ? "4 dls 4 0 0 3 0 delayed\nFan share delayed\n1 1"
                                    : "4 dlx 4 0 0 3 0 delayed\nFan share delayed\n0:01:00 0:01:00");
    }
}

// The room for an hour, listed and stepped (time_step, for the average's window) every 10 s.
std::vector<Edit> room(Kind k, const std::string& rtol, const std::string& maxstep)
{
    const int fan = k == LAG ? 1 : k == AVERAGE ? 2 : k == LAGGED_SWITCH ? 3 : k == LAGGED_SOURCE || k == DELAYED_RELEASE ? 0 : 4;
    std::vector<Edit> e = {
        {"1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"},
        {"0 0 0 0.1 0 0", "2 0 0 0.1 0 0"},
        {"1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840", "1 0 0 44.0 0 0 0 1.6e-5 0 840 0 0 0 0 0 0 CO2"},
        {"1 6.08e-4", k == PI || k == LAGGED_SOURCE ? "1 2e-4" : "1 0"},
        {"0 ! controls", controls(k)},
        {"1 0 -1 1 2 0", "1 0 -1 1 2 0 0 0 0 " + std::to_string(fan) + " 1 0 0 1.5 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00", "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:00:10 0:00:10 6:00:00"},
        {"1 1e-4 1e-15 0", "0 " + rtol + (rtol == "1e-10" ? " 1e-18 " : " 1e-15 ") + maxstep}};
    if (k == SCHEDULE_DELAY)   // its rising schedule, linear from 0 to 1 over a minute
        e.push_back({"0 ! day schedules", "1 ! day schedules\n1 3 1 0 0 rise\nRise\n0:00:00 0\n0:01:00 1\n24:00:00 1"});
    if (k == DELAYED_RELEASE) {   // the release scheduled from 0:10, behind a delay of 10 min
        e.push_back({"0 ! day schedules", "1 ! day schedules\n1 3 0 0 0 day\nDay\n0:00:00 0\n0:10:00 1\n24:00:00 1"});
        e.push_back({"0 ! week schedules", "1 ! week schedules\n1 0 0 week\nWeek\n1 1 1 1 1 1 1 1 1 1 1 1"});
        e.push_back({"1 1 1 0 0 1 0 0", "1 1 1 0 2 1 0 0 0 0 0 0 0 0 0 0 0"});
    } else if (k == LAGGED_SOURCE) {
        e.push_back({"1 1 1 0 0 1 0 0", "1 1 1 0 1 1 0 0 0 0 0 0 0 0 0 0 0"});
    } else {
        e.push_back({"0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0"});
    }
    return e;
}

// The room every 10 s for an hour, by RK4 of 0.05 s on the room and the network's state.
std::vector<double> hand(Kind k, double M, double R)
{
    const double h = 0.05, start = 1.5e-4 * M / G;
    std::vector<double> Y(1, 0.0);   // the average's integral of 5000 x at every step
    auto integralAt = [&](double a) {
        const size_t i = (size_t)(a / h);
        if (i + 1 >= Y.size()) return Y.back();
        return Y[i] + (a / h - (double)i) * (Y[i + 1] - Y[i]);
    };
    bool on = false;   // the lagged switch
    auto rate = [&](double t, const double* y, double* d) {
        double u = k == LAGGED_SWITCH ? (on ? 1.0 : 0.0) : y[1];
        if (k == AVERAGE) {
            const double a = std::max(0.0, t - WINDOW);
            u = t > a ? (y[1] - integralAt(a)) / (t - a) : 5000.0 * y[0];
        } else if (k == DELAY) {
            u = t > start ? 1.0 - std::exp(-(t - start) / 60.0) : 0.0;
        } else if (k == SCHEDULE_DELAY) {
            u = t > start ? std::min(1.0, (t - start) / 60.0) : 0.0;
        }
        if (k == DELAYED_RELEASE) u = t > 600.0 ? -std::expm1(-(t - 600.0) / 600.0) : 0.0;
        d[0] = k == LAGGED_SOURCE ? (G * y[1] - R * y[0]) / M : k == DELAYED_RELEASE ? (G * u - R * y[0]) / M : (G - F * u * y[0]) / M;
        if (k == PI) {
            d[1] = 2500.0 * d[0] + 0.005 * (2500.0 * y[0] - 0.75);
            if ((y[1] <= 0.0 && d[1] < 0.0) || (y[1] >= 1.0 && d[1] > 0.0)) d[1] = 0.0;
        } else if (k == LAG || k == LAGGED_SWITCH) {
            d[1] = (5000.0 * y[0] - y[1]) / 120.0;
        } else if (k == LAGGED_SOURCE) {
            d[1] = (2500.0 * y[0] - y[1]) / 120.0;
        } else {
            d[1] = 5000.0 * y[0];
        }
    };
    auto step = [&](double t, double* y, double h) {
        double k1[2], k2[2], k3[2], k4[2], z[2];
        rate(t, y, k1);
        for (int i = 0; i < 2; i++) z[i] = y[i] + 0.5 * h * k1[i];
        rate(t + 0.5 * h, z, k2);
        for (int i = 0; i < 2; i++) z[i] = y[i] + 0.5 * h * k2[i];
        rate(t + 0.5 * h, z, k3);
        for (int i = 0; i < 2; i++) z[i] = y[i] + h * k3[i];
        rate(t + h, z, k4);
        for (int i = 0; i < 2; i++) y[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    };
    double y[2] = {k == PI || k == LAGGED_SOURCE ? 2e-4 : 0.0, k == LAGGED_SOURCE ? 0.5 : 0.0};
    std::vector<double> rows(1, y[0]);
    for (int n = 0; n < 72000; n++) {
        const double t = n * h, y0[2] = {y[0], y[1]};
        step(t, y, h);
        if (k == LAGGED_SWITCH && !on && y[1] > 0.75) {
            double lo = 0.0, hi = h;
            for (int i = 0; i < 50; i++) {
                double mid = 0.5 * (lo + hi), z[2] = {y0[0], y0[1]};
                step(t, z, mid);
                (z[1] > 0.75 ? hi : lo) = mid;
            }
            y[0] = y0[0];
            y[1] = y0[1];
            step(t, y, hi);
            on = true;
            step(t + hi, y, h - hi);
        }
        if (k == AVERAGE) Y.push_back(y[1]);
        if ((n + 1) % 200 == 0) rows.push_back(y[0]);
    }
    return rows;
}

// A row of the table.
switched::Case row(const char* name, Kind k, const char* rtol, const char* maxstep, double bound)
{
    return {name, rtol, false, bound, k, maxstep};
}

}  // namespace timed

class StiffTimedControl : public EditedRun, public ::testing::WithParamInterface<switched::Case> {};

TEST_P(StiffTimedControl, RoomFollowsTheNetworkInContinuousTime)
{
    const switched::Case& c = GetParam();
    const timed::Kind k = (timed::Kind)c.kind;
    Outcome r = runEdited("ventilated-co2.prj", timed::room(k, c.rtol, c.maxstep));
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    std::vector<Row> rows = listed(dir + "room.sqlite3", false);
    ASSERT_EQ(rows.size(), 361u);   // every 10 s for an hour
    const std::vector<double> x = timed::hand(k, rows[0].density * VOLUME, rows[0].relief);
    double worst = 0.0;
    for (size_t i = 1; i < rows.size(); i++) worst = std::fmax(worst, std::fabs(rows[i].room - x[i]) / x[i]);
    EXPECT_LT(worst, c.bound) << "cv_rtol " << c.rtol << ", cv_maxstep " << c.maxstep;
}

INSTANTIATE_TEST_SUITE_P(Controls, StiffTimedControl,
                         ::testing::Values(timed::row("PIExample", timed::PI, "1e-6", "0", 3e-4),
                                           timed::row("PITight", timed::PI, "1e-8", "0", 1e-4),
                                           timed::row("PILargestStep", timed::PI, "1e-6", "3", 2e-6),
                                           timed::row("LagExample", timed::LAG, "1e-6", "0", 3e-4),
                                           timed::row("LagTightest", timed::LAG, "1e-10", "0", 4e-6),
                                           timed::row("LagLargestStep", timed::LAG, "1e-6", "0.3", 2e-7),
                                           timed::row("AverageExample", timed::AVERAGE, "1e-6", "0", 3e-4),
                                           timed::row("AverageTight", timed::AVERAGE, "1e-8", "0", 3e-5),
                                           timed::row("AverageLargestStep", timed::AVERAGE, "1e-6", "3", 1e-6),
                                           timed::row("DelayExample", timed::DELAY, "1e-6", "0", 2e-5),
                                           timed::row("DelayTight", timed::DELAY, "1e-8", "0", 3e-7),
                                           timed::row("DelayLargestStep", timed::DELAY, "1e-8", "3", 1e-7),
                                           timed::row("LaggedSwitchExample", timed::LAGGED_SWITCH, "1e-6", "0", 1e-5),
                                           timed::row("LaggedSwitchTight", timed::LAGGED_SWITCH, "1e-8", "0", 1.5e-7),
                                           timed::row("LaggedSourceExample", timed::LAGGED_SOURCE, "1e-6", "0", 7e-4),
                                           timed::row("LaggedSourceLargestStep", timed::LAGGED_SOURCE, "1e-6", "3", 3e-6),
                                           // The change behind the switch was dated to the whole
                                           // second before it: 5.5e-5 off at every tolerance, and
                                           // worse under a largest step of 3 s.
                                           timed::row("ScheduleDelayExample", timed::SCHEDULE_DELAY, "1e-6", "0", 1e-5),
                                           timed::row("ScheduleDelayTight", timed::SCHEDULE_DELAY, "1e-8", "0", 3e-7),
                                           timed::row("ScheduleDelayLargestStep", timed::SCHEDULE_DELAY, "1e-8", "3", 1.5e-7),
                                           // Closed in single precision, the delay's share of a step
                                           // grew in steps of 6e-8: at 1e-10 and 1e-18 the integrator
                                           // crawled at 5e-6 s a step from the schedule's point on.
                                           timed::row("DelayedReleaseExample", timed::DELAYED_RELEASE, "1e-6", "0", 1e-5),
                                           timed::row("DelayedReleaseTightest", timed::DELAYED_RELEASE, "1e-10", "0", 1.5e-8)),
                         [](const ::testing::TestParamInfo<switched::Case>& i) { return std::string(i.param.name); });

// A smooth day of outdoor CO2, 6.08e-4 + 2e-4 sin(2 pi t / 1 d), from hourly records of the
// ambient file: the stiff integrator at 1e-8 must agree with the trapezoidal method of
// one-minute steps (itself some 3e-6 of the swing off) to 2e-5 of the swing at every hour.
// Held over its steps, the integrator was 2.6e-4 of the swing off.
TEST_F(CvodeRun, SmoothDayFromTheAmbientFileAgreesWithTheTrapezoidalMethod)
{
    std::string file = "SpeciesFile VexlarW 2.0\nA smooth day\n1/1 1/1\n1\nCO2\n";
    for (int h = 0; h <= 24; h++) {
        char line[64];
        std::snprintf(line, sizeof line, "1/1 %02d:00:00 %.9e\n", h, 6.08e-4 + 2e-4 * std::sin(2 * M_PI * h / 24.0));
        file += line;
    }
    std::ofstream(dir + "ramp.ctm") << file;
    std::vector<Edit> day = outdoorRampRoom("1:00:00");
    day.back().second = "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00";
    day[4].second = "1 6.08e-4";
    std::vector<Edit> trapezoidal = day, integrated = day;
    trapezoidal[1].second = "0 0 0 0.1 0 0";
    trapezoidal.back().second = "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:01:00 1:00:00 6:00:00";
    trapezoidal.push_back({"0 1 100 1e-4 1e-15 1.1 1 0", "0 1 100 1e-12 1e-15 1.1 0.5 0"});
    integrated.push_back({"1 1e-4 1e-15 0", "0 1e-8 1e-18 0"});
    std::vector<Row> a = run(trapezoidal), b = run(integrated);
    ASSERT_EQ(a.size(), 25u);
    ASSERT_EQ(b.size(), 25u);
    for (size_t k = 1; k < 25; k++) EXPECT_NEAR(b[k].room, a[k].room, 2e-5 * 4e-4) << b[k].time << " s";
}

}  // namespace

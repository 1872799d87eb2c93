// The CFD zone's flow solution against analytic results on small grids: developed laminar
// channel flow (on uniform and graded grids), conduction between two walls, the mass balance
// of a transported scalar with a source, a closed box of still air that stays still; and the
// ventilated room of the ventilation benchmark against its measurements under both
// turbulence models, and a diverged solve that ends the run.
#include <cmath>

#include "cfd/cfd.h"
#include "model/clock.h"
#include "tests/cfd/cfd-test-file.h"
#include "tests/cfd/cfd-test-grid.h"
#include "tests/cfd/cfd-room.h"

using namespace vexlar;
using namespace vexlar_test;

namespace {

class CfdFlow : public CfdGrid {
protected:
    // A channel along x with a uniform inflow at x-low and the same mass leaving at x-high.
    // before_placing sets up what else the zone holds (in interior cell numbers).
    void channel(int nx, double dx, int ny, double dy, int nz, double dz, double um,
                 void (*before_placing)() = [] {}, int multigrid = 0)
    {
        channel(std::vector<double>(nx, dx), std::vector<double>(ny, dy), std::vector<double>(nz, dz), um,
                before_placing, multigrid);
    }
    void channel(const std::vector<double>& dx, const std::vector<double>& dy, const std::vector<double>& dz,
                 double um, void (*before_placing)() = [] {}, int multigrid = 0)
    {
        int nx = (int)dx.size(), ny = (int)dy.size(), nz = (int)dz.size();
        cfd_test_zone(dx, dy, dz, multigrid);
        NBIN = NBOUT = 1;
        cfd_openings_reserve(1, 1);
        opening(LBIN, 1, {1, 1, 1, ny, 1, nz});
        opening(LBOUT, 1, {nx, nx, 1, ny, 1, nz});
        PITYPE[1] = POTYPE[1] = 1;
        IMTYPE[1] = OMTYPE[1] = 1;
        before_placing();
        inputdata();
        UBIN[1] = um, VBIN[1] = WBIN[1] = 0;
        AMASSIN[1] = OPERDENS * um * AIN[1];
        AMASSOUT[1] = -AMASSIN[1];
    }
};

// Between plates H apart a developed laminar flow of mean speed Um is the parabola
// u = 6 Um eta (1 - eta) and needs the pressure gradient 12 mu Um / H^2. The cells across
// the channel are uniform, or grow by a factor from the low plate to the high one, so that
// the two plates' first cells differ in size (each wall shears over its own distance). On
// the graded grid the high plate's first cell is 0.19 H wide, and the linear profile over its
// half width takes about 10 % less shear there than the parabola: the pressure gradient
// comes out about 3 % low, the profile within 0.036 Um (taking the low plate's distance at
// both plates made it 30 % high and 0.08 Um off).
struct ChannelCase { int multigrid; double growth, uTolerance, dpTolerance; const char* name; };

class CfdChannel : public CfdFlow, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(CfdChannel, DevelopsPoiseuilleProfileAndPressureGradient)
{
    const ChannelCase c = GetParam();
    const double H = 1.0, L = 8.0, um = 0.1;
    std::vector<double> dy(12, 1.0);
    for (size_t j = 1; j < dy.size(); j++) dy[j] = dy[j - 1] * c.growth;
    double sum = 0;
    for (double w : dy) sum += w;
    for (double& w : dy) w *= H / sum;
    channel(std::vector<double>(40, L / 40), dy, std::vector<double>(1, 1.0), um, [] {}, c.multigrid);
    solveSteady();
    ASSERT_LT(resomnr, CRITE) << "not converged in " << NITER << " iterations";
    double mu = ANU * OPERDENS;
    int i = 32;   // developed: the entrance length at Re 10 is about 0.6 H
    double dpdx = (P[i][5][2] - P[i + 1][5][2]) / DELXC[i];
    EXPECT_NEAR(dpdx, 12 * mu * um / (H * H), c.dpTolerance * 12 * mu * um / (H * H));
    for (int j = 2; j <= JM1; j++) {
        double eta = Y[j] / H;
        EXPECT_NEAR(U[i][j][2], 6 * um * eta * (1 - eta), c.uTolerance * um) << "j " << j;
    }
    double q = 0;
    for (int j = 2; j <= JM1; j++) q += OPERDENS * U[i][j][2] * AREX[j][2];
    EXPECT_NEAR(q, AMASSIN[1], 1e-6 * AMASSIN[1]);   // every section carries the inflow
    EXPECT_EQ(P[IREF][JREF][KREF], 0.0);              // the level held at the reference cell
}

INSTANTIATE_TEST_SUITE_P(Grids, CfdChannel,
                         ::testing::Values(ChannelCase{0, 1.0, 0.012, 0.02, "Line"},
                                           ChannelCase{1, 1.0, 0.012, 0.02, "Multigrid"},
                                           ChannelCase{0, 1.2, 0.04, 0.04, "LineGraded"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A ventilated room 4 x 4 x 3 m (12 x 10 x 8 cells, zero-equation turbulence): 0.1 kg/s
// blown in high on the x-low wall, an exhaust low on the x-high wall held at 20 Pa. The
// field starts at rest and at 0 Pa beside the exhaust's 20 Pa, so the first iterations
// carry a mass residual thousands of times the inflow; the solution declared converged
// still closes continuity to the criterion times the inflow, in every section and at the
// exhaust.
TEST_F(CfdFlow, ConvergedRoomCarriesItsInflowToTheCriterion)
{
    const double m = 0.1;
    cfd_test_zone(std::vector<double>(12, 4.0 / 12), std::vector<double>(10, 0.4),
                  std::vector<double>(8, 0.375), 1);
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0;
    URFU = URFV = URFW = 0.5;
    UMIN = VMIN = WMIN = -10, UMAX = VMAX = WMAX = 10;
    NBIN = NBOUT = 1;
    cfd_openings_reserve(1, 1);
    opening(LBIN, 1, {1, 1, 5, 6, 7, 7});
    opening(LBOUT, 1, {12, 12, 5, 6, 1, 2});
    PITYPE[1] = IMTYPE[1] = 1;
    POTYPE[1] = OMTYPE[1] = 2, PBOUT[1] = 20, PBYN = 1;
    inputdata();
    AMASSIN[1] = m;
    init();   // the inlet's velocity from its flow, the exhaust's pressure on its row
    CRITE = 1e-3;
    solveSteady();
    ASSERT_LT(resomnr, CRITE) << "not converged in " << NITER << " iterations";
    EXPECT_GT(RP0, 1000 * m);            // the start-up transient
    EXPECT_LE(RESOM, CRITE * m);         // every cell's imbalance together
    for (int i = 2; i <= IM2; i++) {
        double q = 0;
        for (int j = 2; j <= JM1; j++)
            for (int k = 2; k <= KM1; k++) q += OPERDENS * U[i][j][k] * AREX[j][k];
        EXPECT_NEAR(q, m, CRITE * m) << "section " << i;
    }
    updateu(2);
    EXPECT_NEAR(-AMASSOUT[1], m, 1.5 * CRITE * m);
}

// Still air between a cool and a warm wall conducts a linear profile, on an uneven grid.
TEST_F(CfdFlow, ConductionBetweenTwoWallsIsLinear)
{
    grid({0.5, 0.5, 0.5}, {0.1, 0.3, 0.2, 0.4}, {0.5, 0.5});
    ENERGY = 1;
    NAWT = 2;
    cfd_twalls_reserve(2);
    opening(LNAW, 1, {1, 3, 1, 1, 1, 2});
    opening(LNAW, 2, {1, 3, 4, 4, 1, 2});
    inputdata();
    TNAW[1] = 283.0, TNAW[2] = 303.0;
    for (int it = 0; it < 200; it++) {
        NITER = it + 1;
        tcompu();
    }
    for (int i = 2; i <= IM1; i++)
        for (int j = 2; j <= JM1; j++)
            for (int k = 2; k <= KM1; k++)
                EXPECT_NEAR(T[i][j][k], 283.0 + 20.0 * Y[j] / YY, 1e-9) << i << j << k;
    EXPECT_LT(RESOT / RT0, 1e-12);
}

// A scalar carried by a plug flow leaves at the rate it enters plus its source.
TEST_F(CfdFlow, ScalarLeavesAtInflowPlusSource)
{
    channel(8, 0.5, 3, 0.4, 3, 0.3, 0.5, [] {
        CONTAMINANT = 1, NOC = 1, CACTIVE[1] = 1;
        heapgrid();
        NBL = 1;
        cfd_blocks_reserve(1);
        opening(IBL, 1, {4, 5, 2, 2, 1, 3});
        FSBLOC[1] = 2;
        CSOU[1][1] = 2e-6;   // kg/s
        CBIN[1][1] = CBINSIDE[1][1] = 1e-3;
    });
    fill(U, 0.5), fill(V, 0), fill(W, 0);   // continuity holds in every cell
    fill(C1, 0), fill(C1OLD, 0);
    computec();
    double m = AMASSIN[1];
    char buf[8192] = {0};
    RE = fmemopen(buf, sizeof buf, "w");
    chkctm();
    fclose(RE);
    RE = nullptr;
    EXPECT_NEAR(INCTM, 1e-3 * m + 2e-6, 1e-15);
    EXPECT_NEAR(-CBOUT[1][1] * AMASSOUT[1], 1e-3 * m + 2e-6, 1e-9 * (1e-3 * m + 2e-6))
        << buf;
    EXPECT_NEAR(SUMM, m, 1e-12);   // the outlet patch carries the inflow
    EXPECT_NE(std::string(buf).find("  *Contaminant#1 \n"), std::string::npos) << buf;
}

// A plug flow past a floor heated by a flux wall of 100 W leaves Q / (m cp) warmer than it
// came: m = 1 x 0.5 x 1.08 = 0.54 kg/s, cp 1005 J/(kg K), 0.18426 K.
TEST_F(CfdFlow, HeatFluxWallWarmsThePassingAirByQOverMCp)
{
    channel(8, 0.5, 3, 0.4, 3, 0.3, 0.5, [] {
        ENERGY = 1;
        NAWQ = 1;
        cfd_qwalls_reserve(1);
        opening(LNAWQ, 1, {3, 5, 1, 3, 1, 1});
    });
    QNAW[1] = 100.0;
    TBIN[1] = 293.0;
    fill(U, 0.5), fill(V, 0), fill(W, 0);   // continuity holds in every cell
    for (int it = 0; it < 100; it++) {
        NITER = it + 1;
        tcompu();
    }
    double m = 0, mt = 0;
    for (int j = 2; j <= JM1; j++)
        for (int k = 2; k <= KM1; k++) m += OPERDENS * U[IM1][j][k] * AREX[j][k], mt += OPERDENS * U[IM1][j][k] * AREX[j][k] * T[IM1][j][k];
    EXPECT_NEAR(m, 0.54, 1e-12);
    EXPECT_NEAR(mt / m - 293.0, 100.0 / (0.54 * 1005), 1e-5 * 100.0 / (0.54 * 1005));
    ENERGY = 0;
}

// A closed box of air at the mean temperature has nothing to move it.
TEST_F(CfdFlow, QuiescentBoxStaysAtRest)
{
    grid({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.4, 0.4, 0.4});
    ENERGY = 1;
    NITMAX = 30;
    solveSteady();
    EXPECT_EQ(NITER, 30);          // RP0 stays 0, so the criterion never stops the loop
    EXPECT_EQ(resomnr, 1e10);
    EXPECT_EQ(RESOM, 0.0);
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) {
                EXPECT_EQ(U[i][j][k], 0.0);
                EXPECT_EQ(V[i][j][k], 0.0);
                EXPECT_EQ(W[i][j][k], 0.0);
                EXPECT_EQ(P[i][j][k], 0.0);
            }
    EXPECT_NEAR(T[3][3][3], TINIT, 1e-9);
}


// The steady loop takes the second false time steps at ISTEP and, with STEP 2, makes the
// velocity and temperature steps ten times longer at 2 ISTEP; the residual line shows
// each residual over its normaliser.
TEST_F(CfdFlow, FalseTimeStepScheduleAndResidualLine)
{
    grid({0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5});
    STEP = 2, ISTEP = 2, CDTU = CDTV = CDTW = 3, CDTT = 4, CDTC = 5;
    simple_iteration(1);
    EXPECT_EQ(DTU, 1e30);
    simple_iteration(1);
    EXPECT_EQ(DTU, 3);
    EXPECT_EQ(DTC, 5);
    simple_iteration(1);
    simple_iteration(1);
    EXPECT_EQ(DTU, 30);
    EXPECT_EQ(DTT, 40);
    EXPECT_EQ(DTC, 5);
    RESOM = 0.5, RP0 = 2, RESOU = 1, RU0 = 4, RESOV = RESOW = RESOT = 0;
    testing::internal::CaptureStderr();
    prsour();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              " I=4, Continuity=2.5e-01, U=2.5e-01, V=0.0e+00, W=0.0e+00, Energy=0.0e+00, "
              "Continuity_A=5.0e-01\n");
}

// ---- The driver ----------------------------------------------------------------------------------

class CfdDriver : public ::testing::Test {
protected:
    CfdZoneDir zone;
    CfdFile file;

    void SetUp() override
    {
        VSTEADY = 1, CSTEADY = 1, CONTAMINANT = 0, NOC = 0, CACTIVE[1] = 0;
        _time_step = 60, _time_list = 600, _simEndTime = 7200;
        _rcdat.start_time = 0, _rcdat.cfd_mg = 0, CFDTIME = 0, _cpliter = 0, _doneflow = 0;
        OPERDENS = 1.2;   // the coupling's density: the file's own is not read
        file.switches = "1,0,0";   // start from the saved fields
        file.crite = "0.001,3";
        file.energy = "0";
        file.qwalls[0].value = "50,0";
        zone.write(".CFD", file.text());
    }
    void TearDown() override { cfd_reset(); }
    // One call of the zone started from a restart file of six values per cell, all zero, for
    // the grid of IMAX, JMAX and KMAX.
    void runFromZeroFields()
    {
        writeVar(0.0);
        testing::internal::CaptureStderr();
        flow(0);
        testing::internal::GetCapturedStderr();
        if (VA) fclose(VA), VA = nullptr;
    }
    // A restart file of six values per cell, all fields at the value v.
    void writeVar(double v)
    {
        std::string bytes;
        for (int c = 0; c < 6 * IMAX * JMAX * KMAX; c++) bytes.append((const char*)&v, sizeof v);
        zone.write(".var", bytes);
    }
    // The zone of 4 x 3 x 2 cells, run once, then asked to restart from `bytes`: the run
    // ends with the FATAL matching `refusal`.
    void expectRestartRefused(const std::string& bytes, const char* refusal)
    {
        IMAX = 6, JMAX = 5, KMAX = 4;
        runFromZeroFields();
        zone.write(".var", bytes);
        CRESTART = 1;
        EXPECT_EXIT(steadyflow(), testing::ExitedWithCode(2), refusal);
        CRESTART = 0;
    }
};

// The saved fields start the first solve only; a later call keeps its own fields.
TEST_F(CfdDriver, SavedFieldsAreReadOnTheFirstSolveOnly)
{
    IMAX = 6, JMAX = 5, KMAX = 4;   // the grid of the file: 4 x 3 x 2 cells
    writeVar(0.0);
    testing::internal::CaptureStderr();
    flow(0);
    EXPECT_EQ(NITER, 3);
    if (VA) fclose(VA), VA = nullptr;
    writeVar(7.0);
    U[3][2][2] = 0.125;
    _doneflow = 1;   // the coupling marks the steady airflow done
    CFDTIME = 60;
    flow(0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(INITYN, 0);
    EXPECT_EQ(U[3][2][2], 0.125);
    EXPECT_NE(out.find("ZFLO simulation completed"), std::string::npos) << out;
    EXPECT_EQ(out.find("Start steady airflow calculation...", out.find("ZFLO")), std::string::npos);
}


// A restart file of another grid is refused naming the file and what differs: another cell
// count (a file of the six fields alone, 5 x 3 x 2 cells for this zone's 4 x 3 x 2), or the
// same count of other widths (the file written with cell 2 along x twice as wide).
TEST_F(CfdDriver, RestartFileOfAnotherGridIsRefusedByName)
{
    IMAX = 7, JMAX = 5, KMAX = 4;
    writeVar(0.0);
    EXPECT_EXIT(flow(0), testing::ExitedWithCode(2),
                "FATAL CFD restart file .*zone\\.var was written for another grid: it holds 6720 bytes, "
                "the fields of this zone's 4 x 3 x 2 cells 5760");
    IMAX = 6;
    writeVar(0.0);
    testing::internal::CaptureStderr();
    flow(0);
    testing::internal::GetCapturedStderr();
    if (VA) fclose(VA), VA = nullptr;
    double wide = DELX[3];
    DELX[3] *= 2;
    FILE* f = fopen((zone.dir + "/zone.var").c_str(), "wb");
    cfd_write_restart_fields(f);
    fclose(f);
    DELX[3] = wide;
    CRESTART = 1;
    EXPECT_EXIT(steadyflow(), testing::ExitedWithCode(2),
                "FATAL CFD restart file .*zone\\.var was written for another grid: cell 2 along x is 1 m wide "
                "there, 0.5 m in this zone");
    CRESTART = 0;
}

// The bytes of a restart file written from the fields as they stand.
std::string restartFields()
{
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    cfd_write_restart_fields(f);
    fclose(f);
    std::string bytes(buf, size);
    free(buf);
    return bytes;
}

// A restart file written for a grid one row taller (4 x 4 x 2 cells) is refused by the
// dimensions its tail names, before its size is looked at.
TEST_F(CfdDriver, RestartFileOfATallerGridIsRefusedByItsDimensions)
{
    file.domain = "2.0,2.0,1.0", file.cells = "4,4,2", file.dy = "0.5 0.5 0.5 0.5";
    zone.write(".CFD", file.text());
    IMAX = 6, JMAX = 6, KMAX = 4;
    runFromZeroFields();
    const std::string taller = restartFields();
    cfd_reset();   // the zone read afresh, from its own file
    snprintf(_cfdpdir, sizeof _cfdpdir, "%s/", zone.dir.c_str());
    snprintf(_cfdpname, sizeof _cfdpname, "zone");
    file = CfdFile();
    SetUp();
    expectRestartRefused(taller, "FATAL CFD restart file .*zone\\.var was written for another grid: 4 x 4 x 2 cells "
                                 "there, 4 x 3 x 2 in this zone");
}

// A restart file of this grid that lost part of its fields (one value cut from its start,
// its tail intact) is refused by its size, not read shifted.
TEST_F(CfdDriver, RestartFileCutShortIsRefusedByItsSize)
{
    IMAX = 6, JMAX = 5, KMAX = 4;
    runFromZeroFields();
    expectRestartRefused(restartFields().substr(sizeof(double)),
                         "FATAL CFD restart file .*zone\\.var was written for another grid: it holds [0-9]+ bytes, "
                         "[0-9]+ for its 4 x 3 x 2 cells");
}

// A restart keeps k and epsilon: the fields written are the fields read, and the first
// iteration after it goes on from them (under a short false time step k stays near its
// 0.07 m2/s2) instead of starting k afresh at 1e-4 m2/s2.
TEST_F(CfdDriver, RestartKeepsKAndEpsilon)
{
    file.itur = "1";
    file.lamin = "False";
    zone.write(".CFD", file.text());
    IMAX = 6, JMAX = 5, KMAX = 4;
    writeVar(0.0);   // an older file: read, k and epsilon start afresh
    testing::internal::CaptureStderr();
    flow(0);
    testing::internal::GetCapturedStderr();
    if (VA) fclose(VA), VA = nullptr;
    ASSERT_TRUE(cfd_k_epsilon() && cfd_state.turb.k);
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++)
                cfd_state.turb.k[i][j][k] = 0.01 * (i + j + k), cfd_state.turb.e[i][j][k] = 1e-3 * i;
    FILE* f = fopen((zone.dir + "/zone.var").c_str(), "wb");
    cfd_write_restart_fields(f);
    fclose(f);
    cfd_turb_release();
    CRESTART = 1;
    steadyflow();
    ASSERT_TRUE(cfd_state.turb.k);
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) {
                EXPECT_EQ(cfd_state.turb.k[i][j][k], 0.01 * (i + j + k));
                EXPECT_EQ(cfd_state.turb.e[i][j][k], 1e-3 * i);
            }
    INITYN = 1, NITER = 1, DTEK = DTED = 1e-4;   // a short false time step: k moves little
    vistur();
    EXPECT_NEAR(cfd_state.turb.k[2][2][3], 0.07, 0.01);   // a fluid cell (the desk is solid)
}
}  // namespace

// ---- The ventilated room ---------------------------------------------------------------------------

namespace {

// The ventilated room of tests/cfd/cfd-room.h.
class CfdRoom : public CfdFlow {
protected:
    // The room on a coarse grid: 30 columns of 0.3 m; rows of 0.24 m at the outlet on the
    // floor, the slot's own row of 0.168 m under the ceiling and rows growing from it to the
    // floor between. Turbulence model `model`, false time step dt [s] (1e30: none), upwind.
    void room(int model, double dt)
    {
        std::vector<double> dy = {0.24, 0.24, 0.332, 0.36, 0.36, 0.34, 0.30, 0.26, 0.22, 0.18, ROOM_SLOT};
        cfd_room(std::vector<double>(30, ROOM_L / 30), dy, model, dt);
    }
    static double sectionFlow(double x) { return cfd_room_section(x); }
    static double profile(double x, double depth) { return cfd_room_profile(x, depth); }
};

// Both turbulence models converge and carry the inlet's U0 h per metre through the vertical
// sections x = H and x = 2H: on the coarse grid with upwind, and with the power law on the
// grids of tests/cfd/cfd-room.h, the docs' 90 x 33 among them. With a false time step of
// 0.3 s a zero-equation viscosity taken whole each iteration from the speeds on the faces
// kept the residual from settling: the model takes the centre speed and follows it by
// halves. On 45 x 17 and 90 x 33 the zero-equation model with steps of 1 s cycled for as
// long as the first and last node of each velocity line kept a part of their false-time
// term at the fixed point (3e-2 and 6e-3 after 12 000 iterations). In a zone one cell
// thick the pressure correction's inner solve must still test its residual: stopped after
// its first line pass, 72 x 34 and 90 x 33 under k-epsilon took 3 309 and 3 635 iterations
// instead of some 1 000 and 1 240.
struct RoomModel {
    const char* name;
    int model;
    double dt;   // false time step [s]
    int nx, ny;  // the grid; none: the coarse grid with upwind
    int nitmax = 8000;   // outer iterations allowed
};

void PrintTo(const RoomModel& r, std::ostream* os) { *os << r.name; }

class CfdRoomModel : public CfdRoom, public ::testing::WithParamInterface<RoomModel> {};

TEST_P(CfdRoomModel, ConvergesAndEverySectionCarriesTheInflow)
{
    const RoomModel& c = GetParam();
    if (c.nx == 0) room(c.model, c.dt);
    else cfd_room(std::vector<double>(c.nx, ROOM_L / c.nx), cfd_room_rows(c.ny), c.model, c.dt, 2);
    URFEK = URFED = 0.5;
    NITMAX = c.nitmax;
    solveSteady();
    ASSERT_LT(resomnr, CRITE) << "not converged in " << NITER << " iterations";
    double m = OPERDENS * ROOM_U0 * ROOM_SLOT;
    EXPECT_NEAR(sectionFlow(ROOM_H), m, 1e-3 * m);
    EXPECT_NEAR(sectionFlow(2 * ROOM_H), m, 1e-3 * m);
}

INSTANTIATE_TEST_SUITE_P(Models, CfdRoomModel,
                         ::testing::Values(RoomModel{"ZeroEquation", 2, 1.0, 0, 0}, RoomModel{"KEpsilon", 1, 1.0, 0, 0},
                                           RoomModel{"ZeroEquationShortFalseStep", 2, 0.3, 0, 0},
                                           RoomModel{"ZeroEquation45x17", 2, 1.0, 45, 17},
                                           RoomModel{"ZeroEquation90x33", 2, 1.0, 90, 33},
                                           RoomModel{"KEpsilon72x34", 1, 1.0, 72, 34, 2000},
                                           RoomModel{"KEpsilon90x33", 1, 1.0, 90, 33, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The k-epsilon model against the measurements: the profile at x = 2H within 0.1 U0 at every
// measured depth below the jet and within 0.15 U0 in it (the grid has 11 rows, the jet two
// of them, and the model with wall functions makes the wall jet thicker and slower: its peak
// under the ceiling comes out 0.13 U0 low, as on the fine grids; the digitised data hold to
// 0.03 U0 and the model room is slightly three-dimensional); the jet along the ceiling to
// the far wall; and the floor's return flow
// between x = H and x = L - H peaking in 0.1 to 0.35 U0 (reported 0.1 to 0.2 U0, measured
// 0.29 U0 at x = 2H; the floor row's centre lies 0.12 m above it). The residual line
// carries the residuals of k and epsilon.
TEST_F(CfdRoom, KEpsilonMatchesTheMeasuredProfileAndJet)
{
    room(1, 1.0);
    solveSteady();
    ASSERT_LT(resomnr, CRITE) << "not converged in " << NITER << " iterations";
    for (auto& r : ROOM_PROFILE)
        EXPECT_NEAR(profile(2 * ROOM_H, r[0] * ROOM_H), r[1], r[0] < 0.15 ? 0.15 : 0.1) << "depth " << r[0];
    double back = 0;
    for (int i = 2; i <= IM2; i++) {
        EXPECT_GT(U[i][JM1][2], 0.1 * ROOM_U0) << "the jet leaves the ceiling at x " << XF[i];
        if (XF[i] >= ROOM_H && XF[i] <= ROOM_L - ROOM_H) back = fmax(back, -U[i][2][2] / ROOM_U0);
    }
    EXPECT_GE(back, 0.1);
    EXPECT_LE(back, 0.35);
    testing::internal::CaptureStderr();
    prsour();
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(", K="), std::string::npos) << line;
    EXPECT_NE(line.find(", Epsilon="), std::string::npos) << line;
}

// A false time step only leads the iteration: at a fixed point the old value is the new one
// and its term rho V (u - u_old) / dt is gone from every node, the first and last of each
// line too. Converged tightly at steps of 1 s and 0.4 s, the room gives one profile at
// x = 2H and one return flow along the floor (a node whose old-value term took another
// volume than its centre's kept rho (f - 1) V u / dt: 0.01 U0 apart under the ceiling).
TEST_F(CfdRoom, SteadyAnswerKeepsNothingOfTheFalseTimeStep)
{
    std::vector<double> u[2];
    const double dt[2] = {1.0, 0.4};
    for (int run = 0; run < 2; run++) {
        room(1, dt[run]);
        CRITE = 1e-7, NITMAX = 12000;
        solveSteady();
        ASSERT_LT(resomnr, CRITE) << "dt " << dt[run] << " not converged in " << NITER << " iterations";
        for (auto& r : ROOM_PROFILE) u[run].push_back(profile(2 * ROOM_H, r[0] * ROOM_H));
        u[run].push_back(cfd_room_floor_return());
    }
    for (size_t m = 0; m < u[0].size(); m++) EXPECT_NEAR(u[1][m], u[0][m], 1e-3) << "sample " << m;
}

// k and epsilon take the file's relaxation: from one state, an iteration at 0.5 moves k half
// as far as one at 1 in every cell (k stays above its floor here), half way from the value
// before the iteration, not from what the line pass's first sweep left in the field.
TEST_F(CfdRoom, KAndEpsilonTakeTheFilesRelaxation)
{
    room(1, 1.0);
    NITMAX = 40;
    solveSteady();
    const long n = (long)NI * NJ * NK;
    double *k = base(cfd_state.turb.k), *e = base(cfd_state.turb.e), *vis = base(VIS);
    const std::vector<double> k0(k, k + n), e0(e, e + n), vis0(vis, vis + n);
    std::vector<double> whole;
    const int sweeps[3] = {N1, N2, N3};   // the line passes' directions, which each pass turns
    for (double urf : {1.0, 0.5}) {
        std::copy(k0.begin(), k0.end(), k), std::copy(e0.begin(), e0.end(), e), std::copy(vis0.begin(), vis0.end(), vis);
        N1 = sweeps[0], N2 = sweeps[1], N3 = sweeps[2];
        URFEK = URFED = urf;
        vistur();
        if (whole.empty()) whole.assign(k, k + n);
    }
    int moved = 0;
    cfd_for_cells([&](const int*, long q) {
        if (fabs(whole[q] - k0[q]) < 1e-6 * k0[q]) return;
        EXPECT_NEAR(k[q], 0.5 * (k0[q] + whole[q]), 1e-12 * k0[q]) << "cell " << q;
        moved++;
    });
    EXPECT_GT(moved, 100);
}

// Without false time steps, with the power law and relaxation factors of 0.9 the room's
// solution runs away within tens of iterations: the run ends with a FATAL naming the zone
// and the residuals.
TEST_F(CfdRoom, DivergedSolveEndsTheRun)
{
    room(2, 1e30);
    DIFFSMU = DIFFSMV = DIFFSMW = 2;
    URFU = URFV = URFW = 0.9;
    snprintf(_cfdpname, sizeof _cfdpname, "room");
    EXPECT_EXIT(solveSteady(), testing::ExitedWithCode(2),
                "FATAL CFD zone room diverged at iteration [0-9]+: continuity residual .*U .*, V .*largest speed");
}


// The same room, relaxed to 0.9, with velocity limits of 1000 m/s: the speeds stay inside ten times
// the limits while the continuity residual runs away, so the residual's thousandfold
// growth over its smallest is what ends the run, at a finite residual and speed.
TEST_F(CfdRoom, DivergedSolveEndsTheRunByItsResidualsGrowth)
{
    room(2, 1e30);
    DIFFSMU = DIFFSMV = DIFFSMW = 2;
    URFU = URFV = URFW = 0.9;
    UMIN = VMIN = WMIN = -1000, UMAX = VMAX = WMAX = 1000;
    snprintf(_cfdpname, sizeof _cfdpname, "room");
    EXPECT_EXIT(solveSteady(), testing::ExitedWithCode(2),
                "FATAL CFD zone room diverged at iteration [0-9]+: continuity residual [0-9.]+e\\+0[3-9] "
                "\\(smallest [0-9.]+e[-+][0-9]+\\), .*largest speed [0-9.]+e[-+]0[0-3] m/s \\(limits 1.00e\\+03\\)");
}

}  // namespace

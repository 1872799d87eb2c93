// The three-level multigrid: level sizes and the orphan cell of an odd count, the coarse
// operator of an even Laplacian worked by hand, repeated calls reaching the exact discrete
// solution of 3-D Poisson problems (point and line smoothers, stretched and blocked grids,
// odd counts whose left-out cells hold another solve's corrections), a residual reduction
// per V-cycle that stays bounded as the grid is refined, and the point smoother equal to
// plain Gauss-Seidel sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/cfd/cfd-poisson.h"

using namespace vexlar;
using namespace vexlar_test;

namespace {

class CfdMultigrid : public ::testing::Test {
protected:
    void SetUp() override { _rcdat.cfd_gs = 0; }
    void TearDown() override
    {
        cfd_reset();
        _rcdat.cfd_mg = _rcdat.cfd_gs = 0;
    }
    void solve(int calls)
    {
        PHIMGP_0 = P;
        for (int c = 0; c < calls; c++) mg(REST_AVEP, REST_COAP, IM1, JM1, KM1);
    }
};

TEST_F(CfdMultigrid, NineteenCellsMakeLevelsOfTenAndFiveAndLeaveTheLastCellOut)
{
    poissonGrid(19, 7, 7, 1, 1, 1, true);
    poissonSystem();
    solve(1);
    EXPECT_EQ(imax_ave, 10);
    EXPECT_EQ(imax_coa, 5);
    EXPECT_EQ(jmax_ave, 4);
    EXPECT_EQ(REST_AVEP[19][2][2], 0.5);
    EXPECT_EQ(REST_AVEP[20][2][2], 0.0);   // fine cell 20 has no coarse cell
    EXPECT_EQ(REST_AVEP[21][2][2], 0.0);   // nor has the ghost layer
    EXPECT_EQ(REST_COAP[9][2][2], 0.5);
    EXPECT_EQ(REST_COAP[10][2][2], 0.0);   // level-1 cell 10 has no level-2 cell
}

// Even grid of 8 x 8 x 8 cells of h = 1/8 m: every interior link is h2/h = h and a
// boundary pull h2/(h/2) = 2h. A coarse cell's link sums the four fine links across its
// side; its centre is the sum of its outer links and boundary pulls.
TEST_F(CfdMultigrid, CoarseOperatorSumsTheChildLinksOfAnEvenLaplacian)
{
    poissonGrid(8, 8, 8, 1, 1, 1, true);
    XX = YY = ZZ = 1.0;
    for (int i = 2; i <= 9; i++) DELX[i] = DELY[i] = DELZ[i] = 0.125;
    cfd_grid_geometry();
    poissonSystem();
    solve(1);
    const double h = 0.125;
    EXPECT_DOUBLE_EQ(AE_1[3][3][3], 4 * h);
    EXPECT_DOUBLE_EQ(AB_1[3][3][3], 4 * h);
    EXPECT_DOUBLE_EQ(AP_1[3][3][3], 24 * h);
    EXPECT_DOUBLE_EQ(AW_1[2][3][3], 0.0);
    EXPECT_DOUBLE_EQ(AP_1[2][3][3], 20 * h + 4 * 2 * h);
    // Level 2 lumps 4 x 4 x 4 fine cells: 16 links a side, each corner cell has three
    // boundary sides of 16 pulls.
    EXPECT_DOUBLE_EQ(AE_2[2][2][2], 16 * h);
    EXPECT_DOUBLE_EQ(AP_2[2][2][2], 3 * 16 * h + 3 * 16 * 2 * h);
}

struct Case {
    const char* name;
    int n[3];
    double g[3];
    bool block, lineSmoother;
    bool stale = false;   // the correction arrays hold another solve's values before each call
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CfdMultigridPoisson : public CfdMultigrid, public ::testing::WithParamInterface<Case> {};

TEST_P(CfdMultigridPoisson, ReachesTheExactDiscreteSolution)
{
    const Case& c = GetParam();
    _rcdat.cfd_gs = c.lineSmoother;
    poissonGrid(c.n[0], c.n[1], c.n[2], c.g[0], c.g[1], c.g[2], true);
    const int box[6] = {5, 8, 4, 6, 3, 5};
    poissonSystem(c.block ? box : nullptr);
    double r0 = poissonResidual(P);
    int calls = 0;
    NITER = 0;
    // The point smoother divides by ap + 1e-10, which moves its fixed point by about
    // 1e-10 / ap relative (ap is 0.05 here): a few 1e-9 off the exact solution.
    while (poissonError(P) > 1e-8 && calls < 100) {
        // A solve of another size (a velocity component, or another grid) leaves its
        // corrections everywhere, in the cells this grid's odd counts leave out too.
        for (double*** e : {PHIMGP_2, PHIMGP_3})
            if (c.stale) std::fill(base(e), base(e) + (long)NI * NJ * NK, 0.3);
        NITER++, solve(1), calls++;
    }
    EXPECT_LT(poissonError(P), 1e-8) << calls << " calls";
    EXPECT_LT(poissonResidual(P), 1e-8 * r0);
    EXPECT_DOUBLE_EQ(err_mg, poissonResidual(P));
}

INSTANTIATE_TEST_SUITE_P(Grids, CfdMultigridPoisson,
    ::testing::Values(Case{"Even", {16, 14, 12}, {1, 1, 1}, false, false},
                      Case{"Stretched", {16, 15, 9}, {1.08, 0.93, 1.1}, false, false},
                      Case{"Blocked", {16, 14, 12}, {1, 1, 1}, true, false},
                      Case{"LineSmootherOnAFlatGrid", {20, 16, 6}, {1.1, 1, 1.3}, true, true},
                      Case{"OddCountsAfterAnotherSolve", {19, 15, 13}, {1.05, 1, 1}, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Mean residual reduction per V-cycle over cycles 2 to 6 from a zero start.
double cycleFactor(int nx, int ny, int nz)
{
    poissonGrid(nx, ny, nz, 1, 1, 1, true);
    poissonSystem();
    PHIMGP_0 = P;
    mg(REST_AVEP, REST_COAP, IM1, JM1, KM1);   // builds the coarse operators, runs to 1e-4
    forInterior([](int i, int j, int k) { P[i][j][k] = 0.0; });
    mg_cycle(REST_AVEP, REST_COAP, IM1, JM1, KM1);
    double first = err_mg;
    for (int c = 2; c <= 6; c++) mg_cycle(REST_AVEP, REST_COAP, IM1, JM1, KM1);
    return pow(err_mg / first, 1.0 / 5.0);
}

// Three fixed levels: the coarsest grows with the fine one, so the factor creeps up
// (0.28, 0.39, 0.44 measured) but stays below one half over the first six cycles.
TEST_F(CfdMultigrid, ResidualReductionPerCycleStaysBoundedAsTheGridIsRefined)
{
    double f8 = cycleFactor(8, 8, 8), f16 = cycleFactor(16, 16, 16), f32 = cycleFactor(32, 32, 32);
    RecordProperty("factors", std::to_string(f8) + " " + std::to_string(f16) + " " +
                                  std::to_string(f32));
    EXPECT_LT(f8, 0.35);
    EXPECT_LT(f16, 0.45);
    EXPECT_LT(f32, 0.5);
}

// A grid of one cell along y coarsens along x and z only: the single cell stays a cell of
// every level, and the cycles reduce the residual as on a full grid (0.39 per cycle measured).
TEST_F(CfdMultigrid, FlatGridCoarsensAlongItsOtherAxes)
{
    double f = cycleFactor(32, 1, 24);
    EXPECT_EQ(imax_ave, 17);
    EXPECT_EQ(imax_coa, 9);
    EXPECT_EQ(jmax_ave, 2);
    EXPECT_EQ(jmax_coa, 2);
    EXPECT_EQ(kmax_coa, 7);
    EXPECT_EQ(REST_AVEP[2][2][2], 0.5);
    EXPECT_EQ(REST_AVEP[2][3][2], 0.0);   // the ghost partner of the single cell
    EXPECT_EQ(REST_COAP[2][2][2], 0.5);
    RecordProperty("factor", std::to_string(f));
    EXPECT_LT(f, 0.5);
}

// The point smoother: GSnum plain Gauss-Seidel sweeps in the order k, i, j over the cells
// of the current level, each cell divided by ap + 1e-10, then the residual. The reference
// sweeps V; the smoother sweeps U from the same start and must give the same values.
TEST_F(CfdMultigrid, PointSmootherEqualsPlainGaussSeidelSweeps)
{
    struct Level { int n[3], last[3]; };
    // The whole fine grid; a part of it, as a coarse level uses, rows not a multiple of four.
    for (const Level& L : {Level{{9, 7, 6}, {10, 8, 7}}, Level{{9, 7, 6}, {6, 5, 4}},
                           Level{{12, 1, 9}, {13, 2, 10}}}) {
        poissonGrid(L.n[0], L.n[1], L.n[2], 1, 1, 1, true);
        randomSystem(5);
        imaxGS = L.last[0], jmaxGS = L.last[1], kmaxGS = L.last[2];
        GSnum = 3, nn_mg = 0;
        for (int sweep = 0; sweep < GSnum; sweep++)
            for (int k = 2; k <= kmaxGS; k++)
                for (int i = 2; i <= imaxGS; i++)
                    for (int j = 2; j <= jmaxGS; j++)
                        V[i][j][k] = (AW[i][j][k] * V[i - 1][j][k] + AE[i][j][k] * V[i + 1][j][k] +
                                      AN[i][j][k] * V[i][j + 1][k] + AS[i][j][k] * V[i][j - 1][k] +
                                      AT[i][j][k] * V[i][j][k + 1] + AB[i][j][k] * V[i][j][k - 1] +
                                      BS[i][j][k]) /
                                     (AP[i][j][k] + 1e-10);
        Gauss_Seidel(U, RES_PHIMG_0, BS, AP, AE, AW, AN, AS, AT, AB);
        int differ = 0, resDiffer = 0;
        for (int i = 1; i <= NI; i++)
            for (int j = 1; j <= NJ; j++)
                for (int k = 1; k <= NK; k++) {
                    if (U[i][j][k] != V[i][j][k]) differ++;
                    if (i < 2 || j < 2 || k < 2 || i > imaxGS || j > jmaxGS || k > kmaxGS) continue;
                    double r = BS[i][j][k] - AP[i][j][k] * V[i][j][k] + AE[i][j][k] * V[i + 1][j][k] +
                               AW[i][j][k] * V[i - 1][j][k] + AN[i][j][k] * V[i][j + 1][k] +
                               AS[i][j][k] * V[i][j - 1][k] + AT[i][j][k] * V[i][j][k + 1] +
                               AB[i][j][k] * V[i][j][k - 1];
                    if (RES_PHIMG_0[i][j][k] != r) resDiffer++;
                }
        EXPECT_EQ(differ, 0) << "level " << L.last[0] << " x " << L.last[1] << " x " << L.last[2];
        EXPECT_EQ(resDiffer, 0);
        cfd_reset();
    }
}

}  // namespace

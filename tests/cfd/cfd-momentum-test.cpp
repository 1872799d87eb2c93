// Coefficients of every CFD equation on a 3 x 3 x 3 grid of unit cells, worked by hand:
// air of viscosity mu = 0.1 kg/(m s) at rest, density 1, false time steps of 10 s.
#include "tests/cfd/cfd-test-grid.h"

using namespace vexlar;
using namespace vexlar_test;

namespace {

class CfdAssembly : public CfdGrid {
protected:
    void SetUp() override
    {
        grid({1, 1, 1}, {1, 1, 1}, {1, 1, 1});
        ANU = 0.1;
        vistur();
        DTU = DTV = DTW = DTT = DTC = 10;
        URFU = 0.5;
    }
};

// U node 2 lies on the first interior face: its control volume reaches the domain face, so
// its cross-stream links and volume are stretched by (0.5 + 1) / 1; the side walls add
// mu A / (dy / 2) times the same stretch.
TEST_F(CfdAssembly, MomentumNodesNextToWallsAndInTheMiddle)
{
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) P[i][j][k] = -i;   // 1 Pa per metre along x
    ucompu();
    // middle of the cross-section: AE = mu A / dx, four stretched side links of 0.15
    EXPECT_DOUBLE_EQ(AE[2][3][3], 0.1);
    EXPECT_DOUBLE_EQ(AW[2][3][3], 0.0);
    EXPECT_DOUBLE_EQ(AN[2][3][3], 0.15);
    EXPECT_DOUBLE_EQ(AB[2][3][3], 0.15);
    EXPECT_DOUBLE_EQ(SP[2][3][3], 0.0);
    // urf A / (rho V/dt + sum a), the false-time term on the stretched volume as in BS
    EXPECT_DOUBLE_EQ(DX[2][3][3], 0.5 * 1 / 0.85);
    EXPECT_DOUBLE_EQ(AP[2][3][3], 0.85 / 0.5);
    EXPECT_DOUBLE_EQ(BS[2][3][3], 1.0 * 1.5);          // dp/dx times the stretched volume
    // next to the y-low wall: no south link, wall shear 0.1 x 1 / 0.5 x 1.5
    EXPECT_DOUBLE_EQ(AS[2][2][3], 0.0);
    EXPECT_DOUBLE_EQ(SP[2][2][3], -0.3);
    EXPECT_DOUBLE_EQ(DX[2][2][3], 0.5 / (0.15 + 0.1 + 0.15 * 3 + 0.3));
    // in a corner both walls act
    EXPECT_DOUBLE_EQ(SP[3][2][2], -0.6);
    EXPECT_DOUBLE_EQ(AE[3][2][2], 0.0);               // the last U node has no east link
}

// In laminar flow the wall shear uses the dynamic viscosity: 10x the density, 10x the drag.
TEST_F(CfdAssembly, LaminarWallShearScalesWithDensity)
{
    OPERDENS = 10;
    vistur();
    vcompu();
    EXPECT_DOUBLE_EQ(SP[2][2][3], -10 * 0.1 * 1 / 0.5 * 1.5);
}

TEST_F(CfdAssembly, PressureCorrectionIsTheMassImbalance)
{
    fill(DX, 0.5), fill(DY, 0), fill(DZ, 0);
    for (int j = 1; j <= NJ; j++)
        for (int k = 1; k <= NK; k++) DX[1][j][k] = DX[IM1][j][k] = 0;   // as momentum leaves them
    U[2][3][3] = 0.2;   // air leaves cell 2 and enters cell 3
    ppcompu();
    EXPECT_DOUBLE_EQ(BS[2][3][3], -0.2);
    EXPECT_DOUBLE_EQ(BS[3][3][3], 0.2);
    EXPECT_DOUBLE_EQ(RESOM, 0.4);
    EXPECT_DOUBLE_EQ(AE[2][3][3], 0.5);
    EXPECT_DOUBLE_EQ(AW[2][3][3], 0.0);   // the face on the domain boundary has no DX
    EXPECT_DOUBLE_EQ(AP[3][3][3], 1.0);
    correc();
    EXPECT_DOUBLE_EQ(PP[2][3][3], 0.0);   // used and cleared
}

// Energy and contaminant links: the mean viscosity over 0.9 and over 1 per metre, none
// toward the ghost layer; the false-time term rho V / dt on the centre.
TEST_F(CfdAssembly, EnergyAndContaminantLinks)
{
    ENERGY = 1;
    fill(TOLD, 300);
    tcompu();
    EXPECT_DOUBLE_EQ(AE[2][2][2], 0.1 / 0.9);
    EXPECT_DOUBLE_EQ(AW[2][2][2], 0.0);
    EXPECT_DOUBLE_EQ(AP[2][2][2], 0.1 + 3 * 0.1 / 0.9);
    EXPECT_DOUBLE_EQ(AP[3][3][3], 0.1 + 6 * 0.1 / 0.9);
    CONTAMINANT = 1, NOC = 1, CACTIVE[1] = 1;
    heapgrid();
    fill(C1OLD, 1e-3);
    CINDEX = 1;
    coeffc(C1, C1OLD);
    EXPECT_DOUBLE_EQ(AN[3][3][3], 0.1);
    EXPECT_DOUBLE_EQ(AP[3][3][3], 0.1 + 0.6);
    EXPECT_DOUBLE_EQ(BS[3][3][3], 0.1 * 1e-3);
}

// The zero-equation viscosity (0.03874 s l + nu) rho takes the speed s at the cell centre,
// the mean of the faces on either side: U 2 m/s on the high face of cell (2, 3, 3) and 0 on
// its low face give 1 m/s; the cell is 0.5 m from x-low. Within a solve the viscosity
// moves half way to the new value each iteration, and settles on it.
TEST_F(CfdAssembly, ZeroEquationViscosityTakesTheCentreSpeed)
{
    ITUR = 2, LAMIN = 0, NITER = 1;
    U[2][3][3] = 2.0;
    vistur();
    const double mu = 0.03874 * 1.0 * 0.5 + 0.1;
    EXPECT_DOUBLE_EQ(VIS[2][3][3], mu);
    EXPECT_DOUBLE_EQ(VIS[1][3][3], VIS[2][3][3]);   // copied to the ghost layer
    NITER = 2;
    U[2][3][3] = 4.0;
    vistur();
    EXPECT_DOUBLE_EQ(VIS[2][3][3], 0.5 * mu + 0.5 * (0.03874 * 2.0 * 0.5 + 0.1));
    for (NITER = 3; NITER < 80; NITER++) vistur();
    EXPECT_NEAR(VIS[2][3][3], 0.03874 * 2.0 * 0.5 + 0.1, 1e-15);
    ITUR = 0, LAMIN = 1;
}

// The wall functions of the k-epsilon model. In the log layer (y* = rho Cmu^1/4 k^1/2 y / mu
// above 11.225) a centre at y with the log law's speed U = u_tau / kappa ln(E y*),
// u_tau = Cmu^1/4 k^1/2, shears its wall by tau_w = mu_w U / y = rho u_tau^2; a centre in the
// viscous sublayer is taken at the log law's lower end, mu_w = rho u_tau kappa y / ln(E 11.225),
// so that the shear runs on without a step where y* crosses 11.225 (the laminar mu there is
// 2 % higher); the production of k by that shear likewise. Entering air brings
// k = 1.5 (0.04 U)^2 and epsilon = k^1.5 / (0.1 h), h the opening's smaller side.
TEST_F(CfdAssembly, KEpsilonWallFunctionAndInflowTurbulence)
{
    OPERDENS = 1.2, ANU = 1.5e-5;
    const double k = 0.01, y = 0.05, ut = pow(0.09, 0.25) * sqrt(k);
    double ys = OPERDENS * ut * y / (ANU * OPERDENS);
    ASSERT_GT(ys, 11.225);
    double Ulog = ut / 0.41 * log(9.793 * ys);
    EXPECT_NEAR(cfd_wall_viscosity(k, y) * Ulog / y, OPERDENS * ut * ut, 1e-12);
    const double kSub = 1e-8, utSub = pow(0.09, 0.25) * sqrt(kSub);
    EXPECT_NEAR(cfd_wall_viscosity(kSub, 1e-3), OPERDENS * utSub * 0.41 * 1e-3 / log(9.793 * 11.225), 1e-18);
    const double yEnd = 11.225 * ANU / ut;   // the centre at the log law's lower end
    EXPECT_NEAR(cfd_wall_viscosity(k, yEnd * (1 - 1e-9)) / cfd_wall_viscosity(k, yEnd * (1 + 1e-9)), 1.0, 1e-6);
    // Production tau_w du/dy = rho u_tau^2 u_tau / (kappa y) in the log layer; no step where
    // the centre crosses into the sublayer (the laminar du/dy = U / y is 4.7 times larger).
    EXPECT_NEAR(cfd_wall_production(k, y, Ulog), OPERDENS * ut * ut * ut / (0.41 * y), 1e-12);
    const double Uend = ut / 0.41 * log(9.793 * 11.225);
    EXPECT_NEAR(cfd_wall_production(k, yEnd * (1 - 1e-9), Uend) / cfd_wall_production(k, yEnd * (1 + 1e-9), Uend),
                1.0, 1e-6);
    double kin = 1.5 * (0.04 * 0.455) * (0.04 * 0.455);
    EXPECT_DOUBLE_EQ(cfd_inflow_turbulence(0, 0.455, 0.168), kin);
    EXPECT_NEAR(cfd_inflow_turbulence(1, 0.455, 0.168), pow(kin, 1.5) / 0.0168, 1e-15);
}

// Each component's centre speed is the mean of its own two faces along its own axis: 2 m/s
// on every face of one row of faces and 0 on the row below gives 1 m/s at the centres
// between, 1.5 m from the nearest domain face here. A mean taken along another axis would
// see 2 m/s.
TEST_F(CfdAssembly, ZeroEquationViscosityTakesEachComponentsOwnCentreSpeed)
{
    ITUR = 2, LAMIN = 0, NITER = 1;
    for (double*** f : {U, V, W}) {
        fill(U, 0), fill(V, 0), fill(W, 0);
        for (int i = 1; i <= NI; i++)
            for (int j = 1; j <= NJ; j++)
                for (int k = 1; k <= NK; k++) {
                    int own = f == U ? i : f == V ? j : k;
                    if (own == 3) f[i][j][k] = 2.0;
                }
        vistur();
        EXPECT_DOUBLE_EQ(VIS[3][3][3], 0.03874 * 1.0 * 1.5 + 0.1) << (f == U ? "U" : f == V ? "V" : "W");
    }
    ITUR = 0, LAMIN = 1;
}

// The production of k on a known field, cells of 0.2 m, away from every wall: u = 2 y m/s
// shears at S = du/dy = 2 1/s and gives G = mu_t S^2 = 0.05 x 4 = 0.2 kg/(m s3), the
// laminar viscosity taking no part; a stable layer warming by 1 K per metre upward takes
// G_b = -g beta mu_t / Pr_t dT/dz = -9.8055 / 293 x 0.05 / 0.9 = -1.8594e-3 kg/(m s3).
TEST_F(CfdAssembly, KEpsilonProductionOfAShearAndAStratification)
{
    grid(std::vector<double>(5, 0.2), std::vector<double>(5, 0.2), std::vector<double>(5, 0.2));
    OPERDENS = 1.2, ANU = 1e-3, LAMIN = 0, ITUR = 1, ENERGY = 1, GRA = 9.8055, TM = 293, BETA = 1 / TM;
    vistur();
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) U[i][j][k] = 2.0 * Y[j], T[i][j][k] = 293 + Z[k];
    fill(VIS, ANU * OPERDENS + 0.05);
    NITER = 2;
    vistur();
    const int p[3] = {4, 4, 4};
    double g, gb;
    cfd_turb_sources(p, &g, &gb);
    EXPECT_NEAR(g, 0.2, 1e-12);
    EXPECT_NEAR(gb, -9.8055 / 293 * 0.05 / 0.9, 1e-12);
    ITUR = 0, LAMIN = 1, ENERGY = 0;
}

// A temperature wall inside the zone is a wall for k and epsilon: air at a uniform 0.5 m/s
// along it has no shear of its own, yet the cell beside the plate (y = 0.1 m, k = 0.01
// m2/s2) makes k by the wall function, tau_w du/dy: u* = 0.054772 m/s, y* = 365.15,
// tau_w = rho u* kappa U / ln(E y*) = 1.64679e-3 Pa, du/dy = u* / (kappa y) = 1.33591 1/s,
// G = 2.19996e-3 kg/(m s3); the cell across the plate, on its other side, makes none.
TEST_F(CfdAssembly, KEpsilonTemperatureWallInsideTheZoneMakesK)
{
    grid(std::vector<double>(5, 0.2), std::vector<double>(5, 0.2), std::vector<double>(5, 0.2));
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1;
    NAWT = 1;
    cfd_twalls_reserve(1);
    opening(LNAW, 1, {1, 5, 3, 3, 1, 5});
    inputdata();
    TNAW[1] = 293.0;
    vistur();
    int q[3] = {LNAW[1][1], LNAW[1][3], LNAW[1][5]};
    q[0] = 4, q[2] = 4, q[1] += face_inward(ITTY[1]);   // the middle cell beside the plate
    fill(U, 0.5);
    fill(cfd_state.turb.k, 0.01);
    NITER = 2;
    vistur();
    double g, gb;
    cfd_turb_sources(q, &g, &gb);
    EXPECT_NEAR(g, 2.19996e-3, 1e-8);
    q[1] -= 2 * face_inward(ITTY[1]);
    cfd_turb_sources(q, &g, &gb);
    EXPECT_NEAR(g, 0.0, 1e-15);
    ITUR = 0, LAMIN = 1;
}

// The thermal wall function of the k-epsilon model: a 30 C wall beside 20 C air of
// k = 0.01 m2/s2 in cells of 0.25 m (y = 0.125 m) has u* = Cmu^1/4 k^1/2 = 0.054772 m/s,
// y* = u* y / nu = 456.44, U+ = ln(9.793 y*) / 0.41 = 20.5005; Jayatilleke's
// P = 9.24 ((0.71 / 0.9)^0.75 - 1)(1 + 0.28 exp(-0.007 x 0.71 / 0.9)) = -1.92468 and
// T+ = 0.9 (U+ + P) = 16.7180: the wall passes rho cp u* / T+ = 3.9511 W/(m2 K), over its
// 0.5625 m2 and 10 K 22.225 W. In the sublayer (k = 1e-8, y* = 0.46) it conducts
// cp mu / (Pr y) = 0.20381 W/(m2 K), 1.1464 W.
TEST_F(CfdAssembly, KEpsilonTemperatureWallTakesTheLogLawsHeat)
{
    grid({0.25, 0.25, 0.25}, {0.25, 0.25, 0.25}, {0.25, 0.25, 0.25});
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1, PRL = 0.71, ACP = 1005, ENERGY = 1;
    NAWT = 1;
    cfd_twalls_reserve(1);
    opening(LNAW, 1, {1, 1, 1, 3, 1, 3});
    inputdata();
    TNAW[1] = 303.15;
    vistur();
    for (double k : {0.01, 1e-8}) {
        fill(cfd_state.turb.k, k);
        fill(T, 293.15);
        cfd_energy_balance();
        EXPECT_NEAR(cfd_state.energy_in, k > 1e-3 ? 22.225 : 1.1464, 1e-3) << "k " << k;
        tcompu();
        EXPECT_NEAR(SP[2][3][3] * ACP / 0.0625, k > 1e-3 ? -3.9511 : -0.20381, 1e-4) << "k " << k;
    }
    ITUR = 0, LAMIN = 1, ENERGY = 0;
}

// Under the k-epsilon model a solid block's face shears the velocity beside it by the wall
// function, as a domain face does: the U node between cells 2 and 3 of the middle row, under a
// block over both cells, has no link toward the held faces in the block and the sink
// mu_w At / y, At = 1.5 m2 (stretched to the domain face), y = 0.5 m.
TEST_F(CfdAssembly, KEpsilonBlockFaceShearsByTheWallFunction)
{
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1;
    NBL = 1;
    cfd_blocks_reserve(1);
    opening(IBL, 1, {1, 2, 3, 3, 2, 2});
    FSBLOC[1] = 1;
    inputdata();
    vistur();
    fill(cfd_state.turb.k, 0.01);
    ucompu();
    EXPECT_EQ(AN[2][3][3], 0.0);
    EXPECT_NEAR(SP[2][3][3], -cfd_wall_viscosity(0.01, 0.5) * 1.5 / 0.5, 1e-12);
    ITUR = 0, LAMIN = 1;
}

// The face links of a conductance D = 2 with a flow F: the power law keeps
// D (1 - 0.1 |F/D|)^5, here (1 - 0.25)^5 = 243/1024, and nothing of the diffusion once the
// flow is ten times the conductance; upwind keeps D. Air coming in through the face adds
// its flow |F|, air going out adds nothing.
struct LinkCase { int scheme; double F; int sign; double expected; };

class CfdFaceLink : public testing::TestWithParam<LinkCase> {};

TEST_P(CfdFaceLink, PowerLawAndUpwindLinksOfAFace)
{
    LinkCase c = GetParam();
    EXPECT_DOUBLE_EQ(cfd_link(2.0, c.F, c.sign, c.scheme), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, CfdFaceLink,
    testing::Values(LinkCase{2, 5.0, 1, 2.0 * 243 / 1024}, LinkCase{2, 5.0, -1, 2.0 * 243 / 1024 + 5},
                    LinkCase{2, -5.0, 1, 2.0 * 243 / 1024 + 5}, LinkCase{2, 0.0, 1, 2.0},
                    LinkCase{2, 20.0, 1, 0.0}, LinkCase{2, -40.0, 1, 40.0},
                    LinkCase{1, 5.0, 1, 2.0}, LinkCase{1, 5.0, -1, 7.0}));

}  // namespace

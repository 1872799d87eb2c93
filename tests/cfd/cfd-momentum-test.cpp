// Coefficients of every CFD equation on a 3 x 3 x 3 grid of unit cells, worked by hand:
// air of viscosity mu = 0.1 kg/(m s) at rest, density 1, false time steps of 10 s.
#include "model/clock.h"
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
    // A k-epsilon zone of 5 x 5 x 5 cells of 0.2 m with one temperature wall of 293 K (box in
    // interior cell numbers), its turbulence started.
    void plateZone(std::vector<int> box)
    {
        grid(std::vector<double>(5, 0.2), std::vector<double>(5, 0.2), std::vector<double>(5, 0.2));
        OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1;
        NAWT = 1;
        cfd_twalls_reserve(1);
        opening(LNAW, 1, box);
        inputdata();
        TNAW[1] = 293.0;
        vistur();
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
    INITYN = 1, NITER = 5, RP0 = 0;   // the normaliser: the largest imbalance of the first five iterations
    ppcompu();
    EXPECT_DOUBLE_EQ(RP0, 0.4);
    EXPECT_DOUBLE_EQ(BS[2][3][3], -0.2);
    EXPECT_DOUBLE_EQ(BS[3][3][3], 0.2);
    EXPECT_DOUBLE_EQ(RESOM, 0.4);
    EXPECT_DOUBLE_EQ(AE[2][3][3], 0.5);
    EXPECT_DOUBLE_EQ(AW[2][3][3], 0.0);   // the face on the domain boundary has no DX
    EXPECT_DOUBLE_EQ(AP[3][3][3], 1.0);
    VSTEADY = 0, _rcdat.start_time = 0, _stepEndTime = 60;   // a later step keeps its old values
    correc();
    EXPECT_DOUBLE_EQ(PP[2][3][3], 0.0);   // used and cleared
    EXPECT_DOUBLE_EQ(UOLD[2][3][3], 0.0);
    _stepEndTime = 0;                      // the first step takes them
    US[2][3][3] = 0.3;   // the solved velocity, PP now zero
    correc();
    EXPECT_DOUBLE_EQ(UOLD[2][3][3], 0.3);
    VSTEADY = 1;
}

// An outlet of kind 3 lets out what the inner face of the cell beside it brings (zero
// gradient): 0.2 kg/s from cell 3 into the last cell along x leaves through the x-high face,
// and that cell's continuity closes.
TEST_F(CfdAssembly, ZeroGradientOutletTakesWhatItsInnerFaceBrings)
{
    NBOUT = 1;
    cfd_openings_reserve(0, 1);
    opening(LBOUT, 1, {3, 3, 1, 3, 1, 3});
    POTYPE[1] = 3, OMTYPE[1] = 1;
    inputdata();
    fill(DX, 0.5), fill(DY, 0), fill(DZ, 0);
    U[3][3][3] = 0.2;
    ppcompu();
    EXPECT_DOUBLE_EQ(BS[3][3][3], -0.2);
    EXPECT_DOUBLE_EQ(BS[4][3][3], 0.0);
    EXPECT_DOUBLE_EQ(RESOM, 0.2);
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

// The conduction of a face splits the viscosity: the laminar part over the molecular
// Prandtl number, the turbulent rest over 0.9. Laminar 0.1 over 0.71 and turbulent 0.05
// over 0.9 across unit faces 1 m apart.
TEST_F(CfdAssembly, EnergyLinksTakeTheMolecularAndTurbulentPrandtlNumbers)
{
    ENERGY = 1, PRL = 0.71;
    fill(TOLD, 300);
    fill(VIS, 0.1 + 0.05);
    tcompu();
    EXPECT_DOUBLE_EQ(AE[2][2][2], 0.1 / 0.71 + 0.05 / 0.9);
    EXPECT_DOUBLE_EQ(AN[3][3][3], 0.1 / 0.71 + 0.05 / 0.9);
    ENERGY = 0;
}

// Buoyancy of the vertical velocity: rho g beta (T - TM) V at the mean temperature of the
// two cells a W face joins, upward for warm air. Cells 10 K apart upward from 293 K: the
// face between the first two sees 298 K, the one above 308 K; both control volumes reach a
// domain face and are stretched by 1.5.
TEST_F(CfdAssembly, BuoyancyOfTheVerticalVelocityAtTheFacesMeanTemperature)
{
    ENERGY = 1, GRA = 9.8055, TM = 293, BETA = 1 / TM;
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) T[i][j][k] = 293 + 10.0 * (k - 2);
    wcompu();
    EXPECT_NEAR(BS[3][3][2], 5.0 / 293 * 9.8055 * 1.5, 1e-12);
    EXPECT_NEAR(BS[3][3][3], 15.0 / 293 * 9.8055 * 1.5, 1e-12);
    ENERGY = 0;
}

// In stable stratification the buoyancy answers the face's own velocity (air carried up
// cools the cell above by rho A dT / a_T per m/s), and that answer is taken implicitly:
// cells 10 K apart upward whose energy equation held them by a_T = 2 kg/s give the face
// between the first two C = rho g beta V / 2 rho A dT (1 / a_T + 1 / a_T)
// = 9.8055 / 293 x 0.75 x 10 x 1 = 0.25099 kg/s on its centre (SP = -C), and C w on the
// right, nothing at w = 0. Warmer air below is no stable layer: nothing is added.
TEST_F(CfdAssembly, StableStratificationTakesTheBuoyancysAnswerImplicitly)
{
    ENERGY = 1, GRA = 9.8055, TM = 293, BETA = 1 / TM;
    fill(APT, 2.0);
    for (double rise : {10.0, -10.0}) {
        for (int i = 1; i <= NI; i++)
            for (int j = 1; j <= NJ; j++)
                for (int k = 1; k <= NK; k++) T[i][j][k] = 293 + rise * (k - 2);
        fill(W, 0.0);
        wcompu();
        EXPECT_NEAR(SP[3][3][2], rise > 0 ? -9.8055 / 293 * 0.75 * 10 : 0.0, 1e-12) << "rise " << rise;
        EXPECT_NEAR(BS[3][3][2], rise / 2 / 293 * 9.8055 * 1.5, 1e-12) << "rise " << rise;
    }
    ENERGY = 0;
}

// The cross-derivative parts of the viscous stress on the U node between cells 2 and 3 of
// the middle row (unit cells, mu = 0.1, stretched volume 1.5 m3): v = x y gives
// d/dy (mu dv/dx) = mu, u = x^2 - 1 along its own axis d/dx (mu du/dx) = 2 mu (the link
// diffusion carries the other half of the normal stress); u is 0 at the node, so that the
// relaxation adds nothing to BS.
TEST_F(CfdAssembly, MomentumCrossDerivativeStresses)
{
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) V[i][j][k] = X[i] * YF[j], U[i][j][k] = XF[i] * XF[i] - 1;
    ucompu();
    EXPECT_NEAR(BS[2][3][3], (0.1 + 0.2) * 1.5, 1e-12);
}

// A listed wall inside the zone shears the velocity nodes beside it: a plate normal to y
// under the U nodes of row 4 takes mu A / (dy / 2) = 0.1 x 1 / 0.5 from the middle node
// (not stretched: 4 cells along x); a listed wall on the domain face y-low adds nothing
// to the shear that face already has.
TEST_F(CfdAssembly, ListedWallsShearTheRowBesideThem)
{
    grid({1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1});
    ANU = 0.1;
    vistur();
    NAWT = 2;
    cfd_twalls_reserve(2);
    opening(LNAW, 1, {1, 4, 2, 2, 1, 3});
    opening(LNAW, 2, {1, 4, 1, 1, 1, 3});
    inputdata();
    TNAW[1] = TNAW[2] = 293;
    ucompu();
    int row = LNAW[1][3] + face_inward(ITTY[1]);
    EXPECT_DOUBLE_EQ(SP[3][row][3], -0.1 * 1 / 0.5);
    EXPECT_DOUBLE_EQ(SP[3][2][3], -0.1 * 1 / 0.5);   // the domain face's own shear alone
}

// The temperature is relaxed toward the solved one and held within the file's limits: a
// 303 K wall beside air at 293 K moves the cell beside it half as far under URFT 0.5 as
// under 1, and under a TMAX of 294 K no cell goes above it.
TEST_F(CfdAssembly, TemperatureRelaxedAndHeldWithinItsLimits)
{
    ENERGY = 1;
    NAWT = 1;
    cfd_twalls_reserve(1);
    opening(LNAW, 1, {1, 1, 1, 3, 1, 3});
    inputdata();
    TNAW[1] = 303.0;
    double moved[2];
    for (int n = 0; n < 2; n++) {
        URFT = n ? 0.5 : 1.0, TMAX = 1000;
        N1 = N2 = N3 = 1;   // each line pass turns the sweeps: both start alike
        fill(T, 293), fill(TOLD, 293);
        tcompu();
        moved[n] = T[2][3][3] - 293;
    }
    EXPECT_GT(moved[0], 1.0);
    EXPECT_NEAR(moved[1], 0.5 * moved[0], 1e-12);
    URFT = 1.0, TMAX = 294;
    fill(T, 293), fill(TOLD, 293);
    tcompu();
    EXPECT_EQ(T[2][3][3], 294.0);
    ENERGY = 0;
}

// A k-epsilon zone starts at k = 1e-4 m2/s2 and a turbulent viscosity ten times the laminar
// one: under a false time step of 1e-9 s its first iteration keeps mu = 11 mu_laminar.
TEST_F(CfdAssembly, KEpsilonStartsAtTenTimesTheLaminarViscosity)
{
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1, NITER = 1, INITYN = 1;
    DTEK = DTED = 1e-9;
    vistur();
    EXPECT_NEAR(cfd_state.turb.k[3][3][3], 1e-4, 1e-10);
    EXPECT_NEAR(VIS[3][3][3], 11 * ANU * OPERDENS, 1e-6 * ANU * OPERDENS);
    ITUR = 0, LAMIN = 1;
}

// The zero-equation viscosity (0.03874 s l + nu) rho takes the speed s at the cell centre,
// the mean of the faces on either side: U 2 m/s on the high face of cell (2, 3, 3) and 0 on
// its low face give 1 m/s; the cell is 0.5 m from x-low. The cells beside y-low and z-low,
// 1.5 m from every other face, take 0.5 m from those faces. Within a solve the viscosity
// moves half way to the new value each iteration, and settles on it.
TEST_F(CfdAssembly, ZeroEquationViscosityTakesTheCentreSpeed)
{
    ITUR = 2, LAMIN = 0, NITER = 1;
    U[2][3][3] = 2.0;
    V[3][2][3] = 2.0;   // the high face of cell (3, 2, 3)
    W[3][3][2] = 2.0;   // the high face of cell (3, 3, 2)
    vistur();
    const double mu = 0.03874 * 1.0 * 0.5 + 0.1;
    EXPECT_DOUBLE_EQ(VIS[2][3][3], mu);
    EXPECT_DOUBLE_EQ(VIS[3][2][3], mu);
    EXPECT_DOUBLE_EQ(VIS[3][3][2], mu);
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
    // Beside the floor and the ceiling dT/dz is taken one-sided over the centre spacing:
    // the linear profile gives the same 1 K/m there.
    for (int k : {2, KM1}) {
        const int w[3] = {4, 4, k};
        cfd_turb_sources(w, &g, &gb);
        EXPECT_NEAR(gb, -9.8055 / 293 * 0.05 / 0.9, 1e-12) << "k " << k;
    }
    // A stretching u = 2 x: S_xx = 2 1/s, G = mu_t 2 S_xx^2 = 0.05 x 8 = 0.4 kg/(m s3).
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) U[i][j][k] = 2.0 * XF[i];
    fill(VIS, ANU * OPERDENS + 0.05);
    vistur();
    cfd_turb_sources(p, &g, &gb);
    EXPECT_NEAR(g, 0.4, 1e-12);
    ITUR = 0, LAMIN = 1, ENERGY = 0;
}

// The sources of k and epsilon over one iteration of still air, k = 0.01 m2/s2 and
// epsilon = 1e-3 m2/s3 everywhere (mu_t = rho Cmu k^2 / eps = 0.0108 kg/(m s)), in a layer
// 1 K/m stable or unstable: G_b = -g beta mu_t / Pr_t dT/dz = -+4.0159e-4 kg/(m s3). Every
// cell's k has the same source, so k stays uniform and diffusion moves none of it: with the
// false time step dt_k and the relaxation urf_k,
//   k' = (rho k / dt_k + G_b+) / (rho / dt_k + (rho eps + G_b-) / k), k -> k + urf_k (k' - k):
// a stable layer destroys k beside the dissipation, an unstable one makes it. Far from the
// walls epsilon takes C1 eps / k of the unstable production and none of the stable one's,
//   eps' = (rho eps / dt_e + C1 (eps / k) G_b+) / (rho / dt_e + C2 rho eps / k), k the new k;
// a cell beside a wall holds epsilon at Cmu^3/4 k^3/2 / (kappa y), y half its width. The
// steps and relaxations of k and epsilon differ, so each is seen to take its own.
TEST_F(CfdAssembly, KEpsilonSourcesOfAStillStratifiedLayer)
{
    const double dz = 0.2, k0 = 0.01, e0 = 1e-3, rho = 1.2, g = 9.8055, tm = 293;
    const double dtk = 0.01, dte = 0.02, urfk = 0.7, urfe = 0.5;
    for (double slope : {1.0, -1.0}) {
        grid(std::vector<double>(7, dz), std::vector<double>(7, dz), std::vector<double>(7, dz));
        OPERDENS = rho, ANU = 1.5e-5, LAMIN = 0, ITUR = 1, ENERGY = 1, GRA = g, TM = tm, BETA = 1 / tm;
        vistur();
        for (int i = 1; i <= NI; i++)
            for (int j = 1; j <= NJ; j++)
                for (int k = 1; k <= NK; k++) T[i][j][k] = tm + slope * Z[k];
        const double mut = rho * 0.09 * k0 * k0 / e0;
        fill(cfd_state.turb.k, k0), fill(cfd_state.turb.e, e0), fill(VIS, ANU * rho + mut);
        DTEK = dtk, DTED = dte, URFEK = urfk, URFED = urfe, NITER = 2;
        vistur();
        const double gb = -g / tm * mut / 0.9 * slope, up = gb > 0 ? gb : 0, down = gb < 0 ? -gb : 0;
        double kn = (rho * k0 / dtk + up) / (rho / dtk + (rho * e0 + down) / k0);
        double k1 = k0 + urfk * (kn - k0);
        EXPECT_NEAR(cfd_state.turb.k[5][5][5], k1, 1e-3 * fabs(k1 - k0)) << "slope " << slope;
        double en = (rho * e0 / dte + 1.44 * e0 / k1 * up) / (rho / dte + 1.92 * rho * e0 / k1);
        double e1 = e0 + urfe * (en - e0);
        EXPECT_NEAR(cfd_state.turb.e[5][5][5], e1, 1e-2 * fabs(e1 - e0)) << "slope " << slope;
        double ew = pow(0.09, 0.75) * pow(k1, 1.5) / (0.41 * dz / 2);
        EXPECT_NEAR(cfd_state.turb.e[2][5][5], e0 + urfe * (ew - e0), 1e-6 * ew) << "slope " << slope;
    }
    ITUR = 0, LAMIN = 1, ENERGY = 0;
}

// A temperature wall inside the zone is a wall for k and epsilon: air at a uniform 0.5 m/s
// along it has no shear of its own, yet the cell beside the plate (y = 0.1 m, k = 0.01
// m2/s2) makes k by the wall function, tau_w du/dy: u* = 0.054772 m/s, y* = 365.15,
// tau_w = rho u* kappa U / ln(E y*) = 1.64679e-3 Pa, du/dy = u* / (kappa y) = 1.33591 1/s,
// G = 2.19996e-3 kg/(m s3); the cell across the plate, on its other side, makes none.
TEST_F(CfdAssembly, KEpsilonTemperatureWallInsideTheZoneMakesK)
{
    plateZone({1, 5, 3, 3, 1, 5});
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

// A horizontal temperature wall inside the zone is a floor to the cells above it: their
// dT/dz is taken one-sided from the cell above, 1 K/m here, not across the plate from the
// 10 K colder air under it. G_b = -g beta mu_t / Pr_t dT/dz with mu_t = 0.05 kg/(m s).
TEST_F(CfdAssembly, KEpsilonBuoyancyAboveAPlateLooksAwayFromIt)
{
    plateZone({1, 5, 1, 5, 2, 2});
    ENERGY = 1, GRA = 9.8055, TM = 293, BETA = 1 / TM;
    const int above = LNAW[1][5] + face_inward(ITTY[1]);
    for (int i = 1; i <= NI; i++)
        for (int j = 1; j <= NJ; j++)
            for (int k = 1; k <= NK; k++) T[i][j][k] = k >= above ? 293 + Z[k] : 283;
    fill(VIS, ANU * OPERDENS + 0.05);
    NITER = 2;
    vistur();
    const int p[3] = {4, 4, above};
    double g, gb;
    cfd_turb_sources(p, &g, &gb);
    EXPECT_NEAR(gb, -9.8055 / 293 * 0.05 / 0.9, 1e-12);
    ITUR = 0, LAMIN = 1, ENERGY = 0;
}

// The heat a temperature wall passes to 20 C air under the k-epsilon model (rho 1.2 kg/m3,
// nu 1.5e-5 m2/s, Pr 0.71, cp 1005, g 9.8055 m/s2, beta 1 / 293.15 K): the thermal wall
// function, but never less than free convection (conductivity rho cp nu / Pr =
// 0.025479 W/(m K), Ra = g beta dT L^3 / (nu^2 / Pr)). Per row: the wall's box and face,
// its temperature, k beside it, and the W/(m2 K) worked by hand.
struct WallHeatCase {
    const char* name;
    std::vector<double> dx, dy, dz;
    std::vector<int> box;
    int code;
    double tw, k, beta;
    double h;   // [W/(m2 K)]
    std::vector<int> block = {};   // a solid block of no heat on the wall, in cell numbers
    double covered = 0.0;          // the wall's area under it [m2]
};

void PrintTo(const WallHeatCase& c, std::ostream* os) { *os << c.name; }

class CfdWallHeat : public CfdGrid, public testing::WithParamInterface<WallHeatCase> {};

TEST_P(CfdWallHeat, KEpsilonTemperatureWallPassesTheLargerOfLogLawAndFreeConvection)
{
    const WallHeatCase& c = GetParam();
    grid(c.dx, c.dy, c.dz);
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1, PRL = 0.71, ACP = 1005, ENERGY = 1;
    NAWT = 1;
    cfd_twalls_reserve(1);
    opening(LNAW, 1, c.box);
    if (!c.block.empty()) {
        NBL = 1;
        cfd_blocks_reserve(1);
        opening(IBL, 1, c.block);
        FSBLOC[1] = 1, HSOU[1] = 0.0;
    }
    inputdata();
    ASSERT_EQ(ITTY[1], c.code);
    GRA = 9.8055, BETA = c.beta;
    TNAW[1] = c.tw;
    vistur();
    fill(cfd_state.turb.k, c.k);
    fill(T, 293.15);
    double area = 1.0;
    for (int b = 0; b < 3; b++)
        if (b != face_axis(c.code)) area *= c.box[2 * b + 1] - c.box[2 * b] + 1;
    const std::vector<double>& along = face_axis(c.code) == 0 ? c.dy : c.dx;
    const std::vector<double>& across = face_axis(c.code) == 2 ? c.dy : c.dz;
    area *= along[0] * across[0];   // cells of equal size over the wall
    area -= c.covered;                // a held cell takes no heat
    cfd_energy_balance();
    EXPECT_NEAR(cfd_state.energy_in, c.h * area * (c.tw - 293.15), 1e-3);
    tcompu();
    int q[3] = {2, 2, face_inward(c.code) > 0 ? 2 : KM1};
    EXPECT_NEAR(cell(SP, q) * ACP / face_area(face_axis(c.code), q), -c.h, 1e-4);
    ITUR = 0, LAMIN = 1, ENERGY = 0, GRA = BETA = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Walls, CfdWallHeat,
    testing::Values(
        // A 30 C wall of 0.75 x 0.75 m beside air of k = 0.01 m2/s2 in cells of 0.25 m
        // (y = 0.125 m): u* = Cmu^1/4 k^1/2 = 0.054772 m/s, y* = u* y / nu = 456.44,
        // U+ = ln(9.793 y*) / 0.41 = 20.5005; Jayatilleke's P = 9.24 ((0.71 / 0.9)^0.75 - 1)
        // (1 + 0.28 exp(-0.007 x 0.71 / 0.9)) = -1.92468 and T+ = 0.9 (U+ + P) = 16.7180:
        // rho cp u* / T+ = 3.9511, above free convection's 3.2560 (Ra 4.453e8, Nu 95.84).
        WallHeatCase{"LogLaw", {0.25, 0.25, 0.25}, {0.25, 0.25, 0.25}, {0.25, 0.25, 0.25},
                     {1, 1, 1, 3, 1, 3}, 1, 303.15, 0.01, 1 / 293.15, 3.9511},
        // Air that does not rise (beta 0) and k = 1e-8 (y* = 0.46): the sublayer conducts
        // cp mu / (Pr y) = 0.20381, above free convection's Nu 0.68 (0.0231).
        WallHeatCase{"Sublayer", {0.25, 0.25, 0.25}, {0.25, 0.25, 0.25}, {0.25, 0.25, 0.25},
                     {1, 1, 1, 3, 1, 3}, 1, 303.15, 1e-8, 0.0, 0.20381},
        // A 35 C window 1.6 m high: Churchill and Chu, Ra = 6.4850e9, Nu = 220.065,
        // h = Nu k / L = 3.5044 (the sublayer's 0.1 m gives 0.25): 84.1 W over 1.6 m2.
        WallHeatCase{"WarmWindow", {0.2, 0.2}, {0.5, 0.5}, {0.4, 0.4, 0.4, 0.4},
                     {1, 1, 1, 2, 1, 4}, 1, 308.15, 1e-8, 1 / 293.15, 3.5044},
        // A 28 C floor of 1 x 1 m: air rising, L = A / P = 0.25 m, Ra = 1.3194e7,
        // Nu = 0.15 Ra^1/3 = 35.444, h = 3.6123.
        WallHeatCase{"WarmFloor", {0.5, 0.5}, {0.5, 0.5}, {0.2, 0.2},
                     {1, 2, 1, 2, 1, 1}, 5, 301.15, 1e-8, 1 / 293.15, 3.6123},
        // The same 28 C plate as a ceiling: the warm air lies still under it,
        // Nu = 0.27 Ra^1/4 = 16.273, h = 1.6584.
        WallHeatCase{"WarmCeiling", {0.5, 0.5}, {0.5, 0.5}, {0.2, 0.2},
                     {1, 2, 1, 2, 2, 2}, 6, 301.15, 1e-8, 1 / 293.15, 1.6584},
        // The warm floor with a solid block on a quarter of it: the block's cell is held,
        // so the books count the heat of the other 0.75 m2 only (21.67 W).
        WallHeatCase{"WarmFloorUnderABlock", {0.5, 0.5}, {0.5, 0.5}, {0.2, 0.2},
                     {1, 2, 1, 2, 1, 1}, 5, 301.15, 1e-8, 1 / 293.15, 3.6123, {2, 2, 2, 2, 1, 1}, 0.25}),
    [](const testing::TestParamInfo<WallHeatCase>& i) { return std::string(i.param.name); });

// Air entering through an opening brings epsilon = k^1.5 / (0.1 h), h the opening's smaller
// side: an inlet two cells wide (0.4 m) and one high (0.2 m) on the x-low face, 1 m/s into
// a cell beside no wall, brings k = 1.5 (0.04 x 1)^2 = 2.4e-3 m2/s2 and epsilon
// 2.4e-3^1.5 / 0.02 = 5.8788e-3 m2/s3 with its m = 0.048 kg/s. The cell's own epsilon is
// near zero (1e-12), so its production term adds nothing to the source.
TEST_F(CfdAssembly, KEpsilonInflowTakesTheOpeningsSmallerSide)
{
    grid(std::vector<double>(5, 0.2), std::vector<double>(5, 0.2), std::vector<double>(5, 0.2));
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1;
    NBIN = 1;
    cfd_openings_reserve(1, 0);
    opening(LBIN, 1, {1, 1, 2, 3, 3, 3});
    PITYPE[1] = IMTYPE[1] = 1;
    inputdata();
    vistur();
    for (int j : {3, 4}) U[1][j][4] = 1.0;
    fill(cfd_state.turb.k, 0.01), fill(cfd_state.turb.e, 1e-12);
    DTEK = DTED = 1e30, NITER = 2;
    vistur();
    const double kin = 1.5 * 0.04 * 0.04, m = 1.2 * 1.0 * 0.04;
    EXPECT_NEAR(BS[2][3][4], m * pow(kin, 1.5) / (0.1 * 0.2), 1e-9 * m * pow(kin, 1.5) / 0.02);
    ITUR = 0, LAMIN = 1;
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

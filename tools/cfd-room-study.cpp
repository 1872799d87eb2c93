// The ventilated room of the ventilation benchmark solved in process on any grid, with a
// trace of the SIMPLE iteration: per outer iteration the continuity residual, each inner
// solve's residual after it over the one before it (U, V and the pressure correction), the
// residuals of k and epsilon, the number of wall faces whose first cell lies in the log law
// (y* above 11.225) and the cell of the largest mass imbalance; on a second line the
// viscosity's change over the iteration (over the whole field and its largest relative
// change, with the cell) and the largest change of u, with its face. At the end:
// iterations, the flow through x = H and 2H against U0 h, the x = 2H profile against the
// measurements and the floor's return flow.
//
//   cfd-room-study NX NY MODEL DT [SCHEME [NITMAX [EVERY [FROM [URFK [PROFILE [FREEZE [MG [STEPS]]]]]]]]]
//
// MODEL 1 k-epsilon, 2 zero-equation; DT the velocities' false time step [s]; SCHEME 1 upwind,
// 2 power law; a trace line every EVERY iterations (0: none) and every iteration from FROM
// on; URFK the relaxation of k and epsilon; PROFILE 1 prints the profile at x = 2H; from
// iteration FREEZE on the viscosity is held where it stands (a trace of whether a stall
// comes from the viscosity following the flow or from the flow at a given viscosity); MG 1
// solves every equation with the multigrid solver instead of the line solver; STEPS > 0
// follows the steady iteration (NITMAX iterations at most) by a transient run of STEPS time
// steps of DT seconds from where it stopped, each iterated to the criterion or 40
// iterations, with a line per step: whether a stalled flow is unsteady; then steady again
// from the fields the transient run left.
//
// The environment: ROOM_URF and ROOM_URFP set the relaxation of the velocities and the
// pressure, ROOM_CRITE the continuity criterion (1e-4); ROOM_PP_PASSES=N gives the pressure correction N line passes beyond the
// solver's own (how much of a stall the inner solve of the correction makes);
// ROOM_FREEZE_AFTER=1 holds the viscosity in the steady run after the transient one (whether
// the steady iteration leaves a settled flow at a fixed viscosity);
// ROOM_SECOND_TRANSIENT="STEPS,DT,CRITERION,EVERY" follows the transient run by a second one
// of other steps, a line every EVERY steps, with u/U0 under the jet (x 2.4 m, 0.6 m under
// the ceiling) as well; ROOM_NEIGHBOURHOOD=1 prints with each trace line u, v and the
// viscosity and their changes over the iteration on the 9 x 9 faces around the largest
// change of u (a mode whose signs alternate from face to face belongs to the discrete
// equations, a smooth one to the flow); ROOM_OLD_FILTER=w lets the steady iteration's
// false-time term draw u and v toward old values that follow them by the share w an
// iteration instead of toward the last iterate (whether damping a slow swing settles it).
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/clock.h"
#include "tests/cfd/cfd-room.h"

using namespace vexlar;
using namespace vexlar_test;

namespace {

// Sum of |residual| of the assembled system of phi over the nodes n[0] x n[1] x n[2] from 2
// that are not pinned.
double residualAfter(double*** phi, const int* n)
{
    CellLinks L = cfd_cell_links();
    const double *sp = base(SP), *ap = base(AP), *bs = base(BS), *f = base(phi);
    double r = 0;
    for (int i = 2; i <= n[0]; i++)
        for (int j = 2; j <= n[1]; j++)
            for (int k = 2; k <= n[2]; k++) {
                long q = ix(i, j, k);
                if (!cfd_pinned(sp[q])) r += fabs(cfd_cell_residual(L, bs[q], ap[q], f, q));
            }
    return r;
}

// Wall faces of the room whose first cell lies in the log law: floor and ceiling, and the end
// walls outside the openings.
int logLawFaces()
{
    if (!cfd_k_epsilon() || !cfd_state.turb.k) return -1;
    double*** k = cfd_state.turb.k;
    auto logLaw = [&](int i, int j, double y) {
        return pow(0.09, 0.25) * sqrt(k[i][j][2]) * y / ANU > 11.225;
    };
    int n = 0;
    for (int i = 2; i <= IM1; i++) n += logLaw(i, 2, DELY[2] / 2) + logLaw(i, JM1, DELY[JM1] / 2);
    for (int j = 2; j <= JM1; j++) {
        if (j - 1 < LBIN[1][3]) n += logLaw(2, j, DELX[2] / 2);
        if (j - 1 > LBOUT[1][4]) n += logLaw(IM1, j, DELX[IM1] / 2);
    }
    return n;
}

// The cell of the largest mass imbalance of the pressure correction just assembled (its
// source BS [kg/s]), and the share of the whole imbalance within three cells of it.
void largestImbalance(int* at, double* share)
{
    const double* bs = base(BS);
    double big = -1, total = 0, near = 0;
    for (int i = 2; i <= IM1; i++)
        for (int j = 2; j <= JM1; j++) {
            double r = fabs(bs[ix(i, j, 2)]);
            total += r;
            if (r > big) big = r, at[0] = i, at[1] = j;
        }
    for (int i = at[0] - 3; i <= at[0] + 3; i++)
        for (int j = at[1] - 3; j <= at[1] + 3; j++)
            if (i >= 2 && i <= IM1 && j >= 2 && j <= JM1) near += fabs(bs[ix(i, j, 2)]);
    *share = near / (total + 1e-300);
}

// The viscosity's change over one iteration: the largest relative change, the cell where it
// is, and the whole change over the whole field. Also the largest change of u [m/s] and its
// face.
struct Change {
    double visMax = 0, visAll = 0, uMax = 0;
    int vis[2] = {0, 0}, u[2] = {0, 0};
};

std::vector<double> visBefore, uBefore, vBefore;

void keepBefore()
{
    long n = (long)NI * NJ * NK;
    visBefore.assign(base(VIS), base(VIS) + n);
    uBefore.assign(base(U), base(U) + n);
    vBefore.assign(base(V), base(V) + n);
}

Change changeSince()
{
    Change c;
    double sum = 0, all = 0;
    for (int i = 2; i <= IM1; i++)
        for (int j = 2; j <= JM1; j++) {
            long q = ix(i, j, 2);
            double was = visBefore[q], d = fabs(VIS[i][j][2] - was);
            sum += d, all += was;
            if (d / was > c.visMax) c.visMax = d / was, c.vis[0] = i, c.vis[1] = j;
            double du = fabs(U[i][j][2] - uBefore[q]);
            if (i <= IM2 && du > c.uMax) c.uMax = du, c.u[0] = i, c.u[1] = j;
        }
    c.visAll = sum / all;
    return c;
}

// ROOM_NEIGHBOURHOOD=1: with each trace line u and v [1e-3 U0] and the viscosity over the
// laminar one, then the change of u and of v over the iteration [1e-3 U0], on the 9 x 9
// faces around the largest change of u, the row nearest the ceiling first.
bool showNeighbourhood = false;

void neighbourhood(const Change& c)
{
    printf("       u, v [1e-3 U0] and viscosity over the laminar one around %d,%d:\n", c.u[0], c.u[1]);
    for (int j = c.u[1] + 4; j >= c.u[1] - 4; j--) {
        printf("        ");
        for (int i = c.u[0] - 4; i <= c.u[0] + 4; i++) {
            if (i < 2 || i > IM2 || j < 2 || j > JM2) { printf("                   ."); continue; }
            printf(" %6.0f %6.0f %5.0f", 1e3 * U[i][j][2] / ROOM_U0, 1e3 * V[i][j][2] / ROOM_U0,
                   VIS[i][j][2] / (ANU * OPERDENS));
        }
        printf("\n");
    }
    for (int w = 0; w < 2; w++) {
        printf("       %s change around %d,%d:\n", w ? "v" : "u", c.u[0], c.u[1]);
        for (int j = c.u[1] + 4; j >= c.u[1] - 4; j--) {
            printf("        ");
            for (int i = c.u[0] - 4; i <= c.u[0] + 4; i++) {
                if (i < 2 || i > IM2 || j < 2 || j > JM2) { printf("      ."); continue; }
                long q = ix(i, j, 2);
                double d = w ? V[i][j][2] - vBefore[q] : U[i][j][2] - uBefore[q];
                printf(" %6.2f", 1e3 * d / ROOM_U0);
            }
            printf("\n");
        }
    }
}

// One outer iteration as the steady loop takes it, with the trace line when `print`.
int freezeAt = 0;
// ROOM_OLD_FILTER=w: the false-time term's old values follow the velocities by the share w
// an iteration instead of taking them whole (a low-pass filtered state; at a fixed point
// the same).
double oldFilter = 0;
std::vector<double> uBar, vBar;

void filterOld()
{
    long n = (long)NI * NJ * NK;
    if (uBar.empty()) uBar.assign(base(U), base(U) + n), vBar.assign(base(V), base(V) + n);
    double *u = base(U), *v = base(V), *uo = base(UOLD), *vo = base(VOLD);
    for (long q = 0; q < n; q++) {
        uBar[q] += oldFilter * (u[q] - uBar[q]), vBar[q] += oldFilter * (v[q] - vBar[q]);
        uo[q] = uBar[q], vo[q] = vBar[q];
    }
}

int ppPasses = 0;   // ROOM_PP_PASSES: line passes of the pressure correction beyond the solver's
bool frozen = false;   // the viscosity held where it stands in the phase under way

void iteration(bool print)
{
    NITER += 1;
    if (print) keepBefore();
    int nu[3] = {IM2, JM1, KM1}, nv[3] = {IM1, JM2, KM1}, np[3] = {IM1, JM1, KM1};
    ucompu();
    double ru = residualAfter(U, nu) / (RESOU + 1e-30);
    vcompu();
    double rv = residualAfter(V, nv) / (RESOV + 1e-30);
    ppcompu();
    for (int n = 0; n < ppPasses; n++) {   // more line passes of the (one-layer) correction
        cfd_line_pass(IM1, JM1, KM1, PP);
        for (int i = 2; i <= IM1; i++)
            for (int j = 2; j <= JM1; j++) PP[i][j][2] = STORE[i][j][2];
    }
    double rp = residualAfter(PP, np) / (RESOM + 1e-30), share;
    int at[2] = {0, 0};
    largestImbalance(at, &share);
    correc();
    if (oldFilter > 0 && VSTEADY == 1) filterOld();
    if (!frozen && (!freezeAt || NITER < freezeAt)) vistur();
    double norm = cfd_mass_normaliser();
    resomnr = norm == 0 ? 1.0 : RESOM / norm;
    if (!print) return;
    const auto& t = cfd_state.turb;
    printf("%6d cont %.3e  U %.2e->x%.2e  V %.2e->x%.2e  pp x%.2e  k %.2e  eps %.2e  loglaw %d  "
           "worst cell %d,%d (x %.2f y %.2f) %.0f%% within 3\n",
           NITER, resomnr, RESOU / (RU0 + 1e-30), ru, RESOV / (RV0 + 1e-30), rv, rp, t.resk / (t.rk0 + 1e-30),
           t.rese / (t.re0 + 1e-30), logLawFaces(), at[0], at[1], X[at[0]], Y[at[1]], 100 * share);
    Change c = changeSince();
    if (showNeighbourhood) neighbourhood(c);
    printf("       viscosity change %.2e of the field, largest %.2e at %d,%d (x %.2f y %.2f); "
           "u change largest %.2e U0 at %d,%d (x %.2f y %.2f)\n",
           c.visAll, c.visMax, c.vis[0], c.vis[1], X[c.vis[0]], Y[c.vis[1]], c.uMax / ROOM_U0, c.u[0], c.u[1],
           XF[c.u[0]], Y[c.u[1]]);
}

// x [m] where the jet leaves the ceiling: the first face from the slot whose speed under the
// ceiling falls below 0.1 U0.
double jetLeaves()
{
    for (int i = 2; i <= IM2; i++)
        if (U[i][JM1][2] < 0.1 * ROOM_U0) return XF[i];
    return ROOM_L;
}

// Real time steps of dt [s] from the fields as they stand: the false-time terms become the
// time derivative, the old values those of the step before.
void transient(int steps, double dt, double crit, int every)
{
    VSTEADY = 0, _stepEndTime = 1;   // the old values stay those of the step before
    DTU = DTV = DTW = DTT = dt;
    for (int n = 1; n <= steps; n++) {
        NITER = 0;
        do iteration(false);
        while (NITER < 40 && resomnr > crit);
        if (n % every == 0)
            printf("t %7.2f s  %2d iterations  cont %.2e  u/U0 at x=2H depth 0.2H %.4f  at the centre %.4f  "
                   "under the jet (x 2.4 m, depth 0.6 m) %.5f  jet leaves the ceiling at x %.2f m\n",
                   n * dt, NITER, resomnr, cfd_room_profile(2 * ROOM_H, 0.2 * ROOM_H),
                   cfd_room_profile(ROOM_L / 2, ROOM_H / 2), cfd_room_profile(2.4, 0.6), jetLeaves());
        for (int i = 1; i <= NI; i++)
            for (int j = 1; j <= NJ; j++)
                for (int k = 1; k <= NK; k++) UOLD[i][j][k] = U[i][j][k], VOLD[i][j][k] = V[i][j][k];
    }
}

// ---- The heated office -------------------------------------------------------------------
//
//   cfd-room-study office [LAYOUT/]HEAT NITMAX EVERY FROM [DT [DTT]]
//
// The docs' grille office in process (tools/cfd-offices.py): 4 x 4 x 3 m in cells of 0.25 m,
// 0.064 kg/s of 20 C air from a 1 x 0.25 m grille under the ceiling (x = 0), out low on the
// far wall (LAYOUT "diffuser": in through a 0.5 x 0.5 m ceiling diffuser in the middle, out
// through the ceiling in a corner), k-epsilon at 1.5e-5 m2/s, upwind, relaxation 0.5 / 0.3, k and epsilon 0.5, false
// steps DT (1 s) for u, v and w and DTT (none) for T, a 500 W heater block: HEAT "middle"
// (0.5 x 0.5 m on the floor at x, y 0.5 to 1 m, the docs' row), "wall" (1 x 0.25 x 0.5 m
// against the wall y = 0) or "floor" (no heat there, the whole floor at 28 C). A trace line every EVERY iterations and every one from FROM on:
// the continuity residual, each inner solve's residual after it over the one before (u, v,
// w, the pressure correction, T), k and epsilon; and at the cell of the largest mass
// imbalance and at the face of the largest change of w: the vertical momentum's terms
// [N] on the face (false-time pull rho V / dt (w - w_old), buoyancy rho g beta (T - TM) V,
// pressure (p_low - p_high) A, and the net of the links' convection and diffusion
// AP w - BS - sum a_nb w_nb, which with them closes the equation), the temperatures
// of the two cells, w and its change over the iteration.

struct Face { int p[3]; double dw; };

// The vertical momentum's terms at face p (between cells p and p + z) [N], as the last
// assembly left them and from the fields as they stand.
void faceTerms(const int* p, const std::vector<double>& wOld)
{
    long q = ix(p[0], p[1], p[2]);
    double Ad = AREZ[p[0]][p[1]], vol = DELZC[p[2]] * Ad;
    double tf = 0.5 * (T[p[0]][p[1]][p[2]] + T[p[0]][p[1]][p[2] + 1]);
    double pull = OPERDENS * vol / DTW * (W[p[0]][p[1]][p[2]] - wOld[q]);
    double buoy = OPERDENS * GRA * BETA * (tf - TM) * vol;
    double pres = (P[p[0]][p[1]][p[2]] - P[p[0]][p[1]][p[2] + 1]) * Ad;
    double res = cfd_cell_residual(cfd_cell_links(), base(BS)[q], base(AP)[q], base(W), q);
    printf("         face %d,%d,%d (x %.2f y %.2f z %.2f): T below %.3f above %.3f K, w %.4f (change %+.4f) m/s; "
           "terms [mN]: pull %+.3f buoyancy %+.3f pressure %+.3f links' residual %+.3f\n",
           p[0], p[1], p[2], X[p[0]], Y[p[1]], ZF[p[2] + 1], T[p[0]][p[1]][p[2]], T[p[0]][p[1]][p[2] + 1],
           W[p[0]][p[1]][p[2]], W[p[0]][p[1]][p[2]] - wOld[q], 1e3 * pull, 1e3 * buoy, 1e3 * pres, 1e3 * res);
}

void officeZone(const std::string& layout, const std::string& heat, double dt, double dtt)
{
    const int n[3] = {16, 16, 12};
    cfd_test_zone(std::vector<double>(n[0], 0.25), std::vector<double>(n[1], 0.25),
                  std::vector<double>(n[2], 0.25));
    OPERDENS = 1.2, ANU = 1.5e-5, LAMIN = 0, ITUR = 1, PRL = 0.71, ACP = 1005;
    ENERGY = 1, GRA = 9.8055, TM = TINIT = 293.15;
    URFU = URFV = URFW = 0.5, URFP = 0.3, URFT = 1, URFEK = URFED = 0.5;
    DTU = DTV = DTW = dt, DTT = dtt, DTEK = DTED = 1e30;
    UMIN = VMIN = WMIN = -10, UMAX = VMAX = WMAX = 10, TMIN = 0, TMAX = 373.15;
    CRITE = 1e-6;
    NBIN = NBOUT = NBL = 1;
    cfd_openings_reserve(1, 1);
    cfd_blocks_reserve(1);
    bool diffuser = layout == "diffuser", wall = heat == "wall", floor = heat == "floor";
    const int grilleIn[7] = {0, 1, 1, 7, 10, 11, 11}, grilleOut[7] = {0, 16, 16, 7, 10, 1, 2};
    const int diffIn[7] = {0, 8, 9, 8, 9, 12, 12}, diffOut[7] = {0, 2, 3, 2, 3, 12, 12};
    const int mid[7] = {0, 3, 4, 3, 4, 1, 1}, side[7] = {0, 7, 10, 1, 1, 1, 2};
    for (int e = 1; e <= 6; e++) {
        LBIN[1][e] = diffuser ? diffIn[e] : grilleIn[e], LBOUT[1][e] = diffuser ? diffOut[e] : grilleOut[e];
        IBL[1][e] = wall ? side[e] : mid[e];
    }
    PITYPE[1] = POTYPE[1] = IMTYPE[1] = OMTYPE[1] = 1;
    FSBLOC[1] = 1, HSOU[1] = floor ? 0 : 500;
    if (floor) {   // the whole floor at 28 C instead of the heater
        NAWT = 1;
        cfd_twalls_reserve(1);
        const int L[7] = {0, 1, 16, 1, 16, 1, 1};
        for (int e = 1; e <= 6; e++) LNAW[1][e] = L[e];
        TNAW[1] = 301.15;
    }
    TBIN[1] = 293.15;
    cfd_test_fill(T, TINIT), cfd_test_fill(TOLD, TINIT);
    inputdata();
    AMASSIN[1] = 0.064, UBIN[1] = AMASSIN[1] / (OPERDENS * AIN[1]), VBIN[1] = WBIN[1] = 0;
    AMASSOUT[1] = -AMASSIN[1];
    init();
    vistur();
}

int office(int argc, char** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: %s office [grille|diffuser/]middle|wall|floor NITMAX EVERY FROM [DT [DTT]]\n", argv[0]);
        return 2;
    }
    std::string what = argv[2], layout = "grille", heat = what;
    if (what.find('/') != std::string::npos) layout = what.substr(0, what.find('/')), heat = what.substr(what.find('/') + 1);
    int nitmax = atoi(argv[3]), every = atoi(argv[4]), from = atoi(argv[5]);
    double dt = argc > 6 ? atof(argv[6]) : 1.0, dtt = argc > 7 ? atof(argv[7]) : 1e30;
    officeZone(layout, heat, dt, dtt);
    int nu[3] = {IM2, JM1, KM1}, nv[3] = {IM1, JM2, KM1}, nw[3] = {IM1, JM1, KM2}, np[3] = {IM1, JM1, KM1};
    long cells = (long)NI * NJ * NK;
    std::vector<double> wBefore(cells), tBefore(cells);
    NITMAX = nitmax, RP0 = 0, NITER = 0;
    do {
        NITER += 1;
        bool print = (every > 0 && NITER % every == 0) || NITER >= from;
        std::copy(base(W), base(W) + cells, wBefore.begin());
        std::copy(base(T), base(T) + cells, tBefore.begin());
        ucompu();
        double ru = residualAfter(U, nu) / (RESOU + 1e-30);
        vcompu();
        double rv = residualAfter(V, nv) / (RESOV + 1e-30);
        wcompu();
        double rw = residualAfter(W, nw) / (RESOW + 1e-30);
        std::vector<double> wsys;   // the w system's BS and AP, for the face terms after the solve
        if (print) wsys.assign(base(BS), base(BS) + cells), wsys.insert(wsys.end(), base(AP), base(AP) + cells);
        ppcompu();
        double rp = residualAfter(PP, np) / (RESOM + 1e-30);
        int worst[3] = {2, 2, 2};
        double big = -1;
        cfd_for_cells([&](const int* p, long q) {
            if (fabs(base(BS)[q]) > big) big = fabs(base(BS)[q]), worst[0] = p[0], worst[1] = p[1], worst[2] = p[2];
        });
        correc();
        tcompu();
        double rt = residualAfter(T, np) / (RESOT + 1e-30);
        cfd_for_cells([](const int* p) { cell(TOLD, p) = cell(T, p); });
        vistur();
        double norm = cfd_mass_normaliser();
        resomnr = norm == 0 ? 1.0 : RESOM / norm;
        if (!print) continue;
        const auto& t = cfd_state.turb;
        Face dw{{2, 2, 2}, 0};
        for (int i = 2; i <= IM1; i++)
            for (int j = 2; j <= JM1; j++)
                for (int k = 2; k <= KM2; k++) {
                    double d = fabs(W[i][j][k] - wBefore[ix(i, j, k)]);
                    if (d > dw.dw) dw = {{i, j, k}, d};
                }
        printf("%6d cont %.3e  U x%.2e  V x%.2e  W %.2e->x%.2e  pp x%.2e  T %.2e->x%.2e  k %.2e  eps %.2e  "
               "worst cell %d,%d,%d (x %.2f y %.2f z %.2f) %.2e kg/s\n",
               NITER, resomnr, ru, rv, RESOW / (RW0 + 1e-30), rw, rp, RESOT / (RT0 + 1e-30), rt,
               t.resk / (t.rk0 + 1e-30), t.rese / (t.re0 + 1e-30), worst[0], worst[1], worst[2], X[worst[0]],
               Y[worst[1]], Z[worst[2]], big);
        // The terms with the w system as its assembly left it.
        std::vector<double> keep(base(BS), base(BS) + cells), keepAp(base(AP), base(AP) + cells);
        std::copy(wsys.begin(), wsys.begin() + cells, base(BS));
        std::copy(wsys.begin() + cells, wsys.end(), base(AP));
        int top[3] = {worst[0], worst[1], std::min(worst[2], KM2)};
        faceTerms(top, wBefore);
        faceTerms(dw.p, wBefore);
        std::copy(keep.begin(), keep.end(), base(BS));
        std::copy(keepAp.begin(), keepAp.end(), base(AP));
        printf("         T at the worst cell %.3f K (change %+.3f)\n", T[worst[0]][worst[1]][worst[2]],
               T[worst[0]][worst[1]][worst[2]] - tBefore[ix(worst[0], worst[1], worst[2])]);
    } while (NITER < NITMAX && resomnr > CRITE && std::isfinite(resomnr));
    printf("office %s dt %g dtt %g: %s after %d iterations, continuity %.2e\n", what.c_str(), dt, dtt,
           resomnr <= CRITE ? "converged" : "NOT converged", NITER, resomnr);
    return resomnr <= CRITE ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "office") {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        return office(argc, argv);
    }
    if (argc < 5) {
        fprintf(stderr, "usage: %s NX NY MODEL DT [SCHEME [NITMAX [EVERY [FROM [URFK [PROFILE [FREEZE [MG [STEPS]]]]]]]]]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);   // a trace line as it comes, also into a file
    int nx = atoi(argv[1]), ny = atoi(argv[2]), model = atoi(argv[3]);
    double dt = atof(argv[4]);
    int scheme = argc > 5 ? atoi(argv[5]) : 2, nitmax = argc > 6 ? atoi(argv[6]) : 20000;
    int every = argc > 7 ? atoi(argv[7]) : 500, from = argc > 8 ? atoi(argv[8]) : nitmax + 1;
    double urfk = argc > 9 ? atof(argv[9]) : 0.5;
    bool showProfile = argc > 10 && atoi(argv[10]) == 1;
    freezeAt = argc > 11 ? atoi(argv[11]) : 0;
    int multigrid = argc > 12 ? atoi(argv[12]) : 0, steps = argc > 13 ? atoi(argv[13]) : 0;
    cfd_room(std::vector<double>(nx, ROOM_L / nx), cfd_room_rows(ny), model, dt, scheme, multigrid);
    URFEK = URFED = urfk;
    // The environment may change the relaxation of the velocities and of the pressure.
    if (const char* v = getenv("ROOM_URF")) URFU = URFV = URFW = atof(v);
    if (const char* v = getenv("ROOM_URFP")) URFP = atof(v);
    if (const char* v = getenv("ROOM_PP_PASSES")) ppPasses = atoi(v);
    if (const char* v = getenv("ROOM_CRITE")) CRITE = atof(v);
    if (const char* v = getenv("ROOM_OLD_FILTER")) oldFilter = atof(v);
    showNeighbourhood = getenv("ROOM_NEIGHBOURHOOD") && atoi(getenv("ROOM_NEIGHBOURHOOD")) == 1;
    NITMAX = nitmax, RP0 = 0, NITER = 0;
    auto t0 = std::chrono::steady_clock::now();
    do iteration((every > 0 && NITER % every == every - 1) || NITER + 1 >= from);
    while (NITER < NITMAX && resomnr > CRITE && std::isfinite(resomnr));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (steps > 0) {
        transient(steps, dt, CRITE, 1);
        // A second transient run of other steps, each to its own criterion, when
        // ROOM_SECOND_TRANSIENT is "STEPS,DT,CRITERION,EVERY".
        if (const char* v = getenv("ROOM_SECOND_TRANSIENT")) {
            int n2 = 0, every2 = 1;
            double dt2 = 0, crit2 = CRITE;
            if (sscanf(v, "%d,%lf,%lf,%d", &n2, &dt2, &crit2, &every2) >= 2 && n2 > 0 && dt2 > 0)
                transient(n2, dt2, crit2, every2 > 0 ? every2 : 1);
            DTU = DTV = DTW = DTT = dt;
        }
        // And steady again from where the transient run left the fields.
        VSTEADY = 1, _stepEndTime = 0, NITER = 0;
        frozen = getenv("ROOM_FREEZE_AFTER") && atoi(getenv("ROOM_FREEZE_AFTER")) == 1;
        DTU = DTV = DTW = DTT = dt;
        do iteration(every > 0 && NITER % every == every - 1);
        while (NITER < NITMAX && resomnr > CRITE && std::isfinite(resomnr));
    }
    double m = OPERDENS * ROOM_U0 * ROOM_SLOT, mean, worst;
    cfd_room_profile_error(&mean, &worst);
    printf("grid %dx%d model %d dt %g scheme %d: %s after %d iterations (%.1f s), continuity %.2e\n", nx, ny, model,
           dt, scheme, resomnr <= CRITE ? "converged" : "NOT converged", NITER, secs, resomnr);
    printf("sections x=H %.2e  x=2H %.2e (relative to U0 h)\n", cfd_room_section(ROOM_H) / m - 1,
           cfd_room_section(2 * ROOM_H) / m - 1);
    printf("profile x=2H: mean %.3f worst %.3f U0; floor return %.3f U0\n", mean, worst, cfd_room_floor_return());
    if (showProfile)
        for (auto& r : ROOM_PROFILE)
            printf("  %.3f %6.2f %6.2f\n", r[0], r[1], cfd_room_profile(2 * ROOM_H, r[0] * ROOM_H));
    return resomnr <= CRITE ? 0 : 1;
}

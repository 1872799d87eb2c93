// The standard k-epsilon model of the CFD zone (turbulence model 1): the transport equations
// of the turbulent kinetic energy k [m2/s2] and its dissipation rate epsilon [m2/s3] on the
// cells, with wall functions at the walls, and the effective viscosity mu + rho Cmu k^2 / eps
// they give. Air entering through an opening brings the turbulence of a fixed intensity and
// length scale (cfd_inflow_turbulence).
#include <algorithm>
#include <cmath>
#include <vector>

#include "cfd/cfd-int.h"
#include "common-src/memory.h"

namespace vexlar {

namespace {

// Model constants: Cmu, C1 and C2 of epsilon, the Prandtl numbers of k and epsilon, von Karman's constant
// and the log law's E; the log law holds beyond y* = 11.225.
const double CMU = 0.09, CE1 = 1.44, CE2 = 1.92, SIGMA_K = 1.0, SIGMA_E = 1.3;
const double KAPPA = 0.41, ELOG = 9.793, YSTAR_LAMINAR = 11.225;
// Heat: the turbulent Prandtl number of the energy equation's eddy conduction, of the
// buoyancy production and of the thermal log law (0.9, as the energy equation has it).
// Buoyancy: epsilon takes C3 = 1 of an unstable stratification's production and none of a
// stable one's (Rodi's practice): a stable layer destroys k but does not feed epsilon.
const double PRANDTL_T = 0.9, CE3_UNSTABLE = 1.0;
// Entering air: turbulence intensity 4 %, length scale a tenth of the opening's smaller side.
const double INTENSITY = 0.04, LENGTH_PART = 0.1;
// The turbulent viscosity stays below this many times the laminar one, and k above a floor.
const double MUT_CEILING = 1e5, K_FLOOR = 1e-10;
// Starting field: k and a turbulent viscosity ten times the laminar one.
const double K_START = 1e-4, MUT_START = 10.0;

auto& turb() { return cfd_state.turb; }

double cmu25() { static const double v = pow(CMU, 0.25); return v; }
double cmu75() { static const double v = pow(CMU, 0.75); return v; }

// Scratch per cell, in buffers that grow only with the grid.
struct Scratch {
    std::vector<double> uc, vc, wc;   // centre velocities [m/s]
    std::vector<double> gen;          // production G [kg/(m s3)]
    std::vector<double> genb;         // buoyancy production G_b [kg/(m s3)]
    std::vector<double> yw;           // distance to the nearest wall, 0 for none [m]
    std::vector<unsigned char> open;  // bit 2a + (high side): that face is an opening
    std::vector<double> old;          // k or epsilon before its solve
    std::vector<unsigned char> plate; // the same bits: that face is a listed wall inside the zone
    // Per axis and index: 1 / width, and 1 over the centre spacings across, above and below.
    std::vector<double> rw[3], rc2[3], rcp[3], rcm[3];
};
Scratch& scratch()
{
    static Scratch s;
    size_t n = (size_t)NI * NJ * NK;
    if (s.uc.size() < n) s.uc.resize(n), s.vc.resize(n), s.wc.resize(n), s.gen.resize(n), s.yw.resize(n), s.open.resize(n);
    if (s.old.size() < n) s.old.resize(n);
    if (s.plate.size() < n) s.plate.resize(n), s.genb.resize(n);
    for (int a = 0; a < 3; a++) {
        int last = a == 0 ? IM1 : a == 1 ? JM1 : KM1;
        const double* w = a == 0 ? DELX : a == 1 ? DELY : DELZ;
        const double* c = a == 0 ? X : a == 1 ? Y : Z;
        s.rw[a].resize(last + 2), s.rc2[a].resize(last + 2), s.rcp[a].resize(last + 2), s.rcm[a].resize(last + 2);
        for (int m = 2; m <= last; m++) {
            s.rw[a][m] = 1.0 / w[m];
            s.rc2[a][m] = 1.0 / (c[m + 1] - c[m - 1]);
            s.rcp[a][m] = 1.0 / (c[m + 1] - c[m]);
            s.rcm[a][m] = 1.0 / (c[m] - c[m - 1]);
        }
    }
    return s;
}

const double* widths(int a) { return a == 0 ? DELX : a == 1 ? DELY : DELZ; }
int flatAxis(int a) { return a == 0 ? I2DX : a == 1 ? I2DY : I2DZ; }

// True when the fields were (re)allocated and hold nothing yet.
bool allocate()
{
    auto& t = turb();
    if (t.k && (t.ni != NI || t.nj != NJ || t.nk != NK)) cfd_turb_release();
    if (t.k) return false;
    t.k = (double***)alc_ac(1, NI, 1, NJ, 1, NK, sizeof(double), "TKE");
    t.e = (double***)alc_ac(1, NI, 1, NJ, 1, NK, sizeof(double), "TED");
    t.ni = NI, t.nj = NJ, t.nk = NK;
    return true;
}

void start()
{
    double e = CMU * K_START * K_START / (MUT_START * ANU);
    double *k = base(turb().k), *ed = base(turb().e);
    for (long c = 0, n = (long)NI * NJ * NK; c < n; c++) k[c] = K_START, ed[c] = e;
}

// Marks the faces of the fluid cells that a listed (temperature) wall inside the zone covers:
// a plate of no thickness, a wall for k and epsilon as the domain's faces are.
void markPlates(Scratch& s)
{
    unsigned char* plate = s.plate.data();
    for (long c = 0, n = (long)NI * NJ * NK; c < n; c++) plate[c] = 0;
    for (int l = 1; l <= NAWT; l++) {
        int code = ITTY[l];
        if (code < 1 || code > 6) continue;
        int a = face_axis(code), side = face_inward(code) > 0 ? 0 : 1;
        cfd_for_box(LNAW[l], [&](const int* p) {
            int q[3] = {p[0], p[1], p[2]};
            q[a] += face_inward(code);
            if (q[a] < 2 || q[a] > (a == 0 ? IM1 : a == 1 ? JM1 : KM1)) return;
            plate[ix(q[0], q[1], q[2])] |= (unsigned char)(1u << (2 * a + side));
        });
    }
}

// Marks the faces of the cells beside openings (which are no walls) and the distance of
// each fluid cell to its nearest wall: a domain face or a solid block face along an axis of
// more than one cell.
void wallDistances(Scratch& s)
{
    unsigned char* open = s.open.data();
    for (long c = 0, n = (long)NI * NJ * NK; c < n; c++) open[c] = 0;
    auto mark = [&](const int* L, int code) {
        if (code < 1 || code > 6) return;
        int a = face_axis(code), side = face_inward(code) > 0 ? 0 : 1;
        cfd_for_opening_cells(L, code, [&](const int*, double, const int* in) {
            open[ix(in[0], in[1], in[2])] |= (unsigned char)(1u << (2 * a + side));
        });
    };
    for (int l = 1; l <= NBIN; l++) mark(LBIN[l], INTY[l]);
    for (int l = 1; l <= NBOUT; l++) mark(LBOUT[l], IOTY[l]);
    markPlates(s);
    const int* solid = base(ICELL);
    const unsigned char* plate = s.plate.data();
    cfd_for_cells_along_k([&](const int* p, long q) {
        double y = 0.0;
        for (int a = 0; a < 3; a++) {
            if (flatAxis(a)) continue;
            long st = stride(a);
            for (int side = 0; side < 2; side++) {
                bool wall = solid[side ? q + st : q - st] || (plate[q] >> (2 * a + side) & 1u);
                if (!wall || (open[q] >> (2 * a + side) & 1u)) continue;
                double d = widths(a)[p[a]] * 0.5;
                if (y == 0.0 || d < y) y = d;
            }
        }
        s.yw[q] = y;
    });
}

// Wall shear stress over the tangential speed [kg/(m2 s)] at distance y from the wall, by the
// log law from the cell's k: rho u* kappa / ln(E y*), u* = Cmu^1/4 k^1/2, y* = rho u* y / mu.
// A centre in the viscous sublayer is taken at the log law's lower end, y* = 11.225, so
// that the shear and the production it makes follow k without a jump where the first cell
// crosses it (a jump there makes cells flip between the two forms from one iteration to the
// next, and the solve cycles instead of settling).
double shearFactor(double k, double y)
{
    static const double lnEnd = log(ELOG * YSTAR_LAMINAR);
    double ut = cmu25() * sqrt(k), ys = ut * y / ANU;
    return OPERDENS * ut * KAPPA / (ys > YSTAR_LAMINAR ? log(ELOG * ys) : lnEnd);
}

// Centre velocities, and the production G = mu_t S^2 of every fluid cell from the strain
// of the centre velocities; in a cell beside a wall the gradient of the velocity along the
// wall taken across it gives way to the wall function's production tau_w du/dy, du/dy by
// the log law, Cmu^1/4 k^1/2 / (kappa y), at every y*.
void production(Scratch& s)
{
    const double *u = base(U), *v = base(V), *w = base(W), *vis = base(VIS), *k = base(turb().k);
    const int* solid = base(ICELL);
    const long sx = stride(0), sy = stride(1);
    double* c[3] = {s.uc.data(), s.vc.data(), s.wc.data()};
    cfd_for_cells_along_k([&](const int*, long q) {
        c[0][q] = (u[q] + u[q - sx]) * 0.5, c[1][q] = (v[q] + v[q - sy]) * 0.5, c[2][q] = (w[q] + w[q - 1]) * 0.5;
    });
    const double lam = ANU * OPERDENS;
    const double* vel[3] = {u, v, w};
    cfd_for_cells_along_k([&](const int* p, long q) {
        if (solid[q]) return;
        double g[3][3];   // g[b][a] = d u_b / d x_a
        bool wall[3][2];
        for (int a = 0; a < 3; a++) {
            long st = stride(a);
            int m = p[a];
            double rw = s.rw[a][m];
            for (int b = 0; b < 3; b++) g[b][a] = 0.0;
            wall[a][0] = wall[a][1] = false;
            if (flatAxis(a)) continue;
            g[a][a] = (vel[a][q] - vel[a][q - st]) * rw;
            bool lo = solid[q - st] || (s.plate[q] >> (2 * a) & 1u), hi = solid[q + st] || (s.plate[q] >> (2 * a + 1) & 1u);
            wall[a][0] = lo && !(s.open[q] >> (2 * a) & 1u);
            wall[a][1] = hi && !(s.open[q] >> (2 * a + 1) & 1u);
            for (int b = 0; b < 3; b++) {
                if (b == a) continue;
                const double* f = c[b];
                if (!lo && !hi) g[b][a] = (f[q + st] - f[q - st]) * s.rc2[a][m];
                else if (!hi) g[b][a] = (f[q + st] - f[q]) * s.rcp[a][m];
                else if (!lo) g[b][a] = (f[q] - f[q - st]) * s.rcm[a][m];
            }
        }
        double gw = 0.0;   // the wall functions' production
        for (int a = 0; a < 3; a++) {
            if (!wall[a][0] && !wall[a][1]) continue;
            double ut2 = 0.0;
            for (int b = 0; b < 3; b++)
                if (b != a) ut2 += c[b][q] * c[b][q], g[b][a] = 0.0;
            gw += (wall[a][0] + wall[a][1]) * cfd_wall_production(k[q], widths(a)[p[a]] * 0.5, sqrt(ut2));
        }
        double s2 = 2 * (g[0][0] * g[0][0] + g[1][1] * g[1][1] + g[2][2] * g[2][2]);
        double a01 = g[0][1] + g[1][0], a02 = g[0][2] + g[2][0], a12 = g[1][2] + g[2][1];
        s2 += a01 * a01 + a02 * a02 + a12 * a12;
        s.gen[q] = (vis[q] - lam) * s2 + gw;
    });
}

// Buoyancy production G_b = -g_i mu_t / (rho Pr_t) d rho / dx_i [kg/(m s3)] of every fluid
// cell: with rho = rho0 (1 - beta (T - TM)) and gravity GRA downward along z this is
// G_b = -GRA beta mu_t / Pr_t dT/dz, dT/dz from the centres above and below (one-sided
// beside a wall). Warm air under cooler air makes k; a stable layer takes it away. None
// without the energy equation or along a flat z.
void buoyancyProduction(Scratch& s)
{
    double* gb = s.genb.data();
    const bool on = ENERGY == 1 && !I2DZ;
    const double *t = base(T), *vis = base(VIS), lam = ANU * OPERDENS;
    const int* solid = base(ICELL);
    const unsigned char* plate = s.plate.data();
    cfd_for_cells_along_k([&](const int* p, long q) {
        gb[q] = 0.0;
        if (!on || solid[q]) return;
        int m = p[2];
        bool lo = solid[q - 1] || (plate[q] >> 4 & 1u), hi = solid[q + 1] || (plate[q] >> 5 & 1u);
        double dTdz = 0.0;
        if (!lo && !hi) dTdz = (t[q + 1] - t[q - 1]) * s.rc2[2][m];
        else if (!hi) dTdz = (t[q + 1] - t[q]) * s.rcp[2][m];
        else if (!lo) dTdz = (t[q] - t[q - 1]) * s.rcm[2][m];
        gb[q] = -GRA * BETA * (vis[q] - lam) / PRANDTL_T * dTdz;
    });
}

// The thermal log law (Launder and Spalding, with Jayatilleke's sublayer resistance P):
// beyond the thermal sublayer T+ = Pr_t (ln(E y*) / kappa + P), within it T+ = Pr y*, where
// P = 9.24 ((Pr / Pr_t)^0.75 - 1)(1 + 0.28 exp(-0.007 Pr / Pr_t)) and the sublayer ends
// where the two forms meet (y* = 12.4 for air of Pr 0.71), so that T+ is continuous. Worked
// out again when PRL changes.
struct ThermalLaw { double pr, p, ystar; };

const ThermalLaw& thermalLaw()
{
    static ThermalLaw law{-1.0, 0.0, 0.0};
    if (law.pr == PRL) return law;
    double r = PRL / PRANDTL_T, lo = 1.0, hi = 1e4;
    law.pr = PRL;
    law.p = 9.24 * (pow(r, 0.75) - 1) * (1 + 0.28 * exp(-0.007 * r));
    // Pr y - Pr_t (ln(E y) / kappa + P) is negative at y* = 1 and falls, then rises through 0 once.
    for (int n = 0; n < 80; n++) {
        double m = 0.5 * (lo + hi);
        (PRL * m < PRANDTL_T * (log(ELOG * m) / KAPPA + law.p) ? lo : hi) = m;
    }
    law.ystar = 0.5 * (lo + hi);
    return law;
}

// Inflow of phi through every cell of every opening where air enters, at the value the
// function value(m, A, L, code) gives for a cell of inflow m [kg/s] and face area A [m2].
template <class F> void inflow(F value)
{
    auto one = [&](const int* L, int code) {
        if (code < 1 || code > 6) return;
        int a = face_axis(code);
        cfd_for_opening_cells(L, code, [&](const int* p, double m, const int* in) {
            if (m <= 0) return;
            double A = face_area(a, p);
            cell(BS, in) += m * value(m / (OPERDENS * A), L, code);
            cell(SP, in) -= m;
        });
    };
    for (int l = 1; l <= NBIN; l++) one(LBIN[l], INTY[l]);
    for (int l = 1; l <= NBOUT; l++) one(LBOUT[l], IOTY[l]);
}

// The smaller extent of an opening in its own plane [m] (an axis of one cell has none).
double openingSize(const int* L, int code)
{
    int a = face_axis(code);
    double size = 0.0;
    for (int b = 0; b < 3; b++) {
        if (b == a || flatAxis(b)) continue;
        const double* f = b == 0 ? XF : b == 1 ? YF : ZF;
        double e = f[L[2 * b + 2]] - f[L[2 * b + 1] - 1];
        if (size == 0.0 || e < size) size = e;
    }
    return size > 0 ? size : 1.0;
}

// Convection and diffusion (Gamma = mu + mu_t / sigma), the outflow's implicit part, as in
// the energy equation, the sources S = su - sp phi per volume given per cell, and the
// old-value term of the false time step dt, taken on the current value.
template <class Src> void assemble(double*** phi, double sigma, double dt, Src src)
{
    double *bs = base(BS), *sp = base(SP);
    const double *vol = base(VOL), *f = base(phi);
    const double rdt = OPERDENS / dt;
    cfd_transport_links(DIFFSMT, 1.0, sigma, sp);
    cfd_for_rows([&](long q0, long n) {
        for (long q = q0; q < q0 + n; q++) {
            double m = cfd_pos(sp[q]), su, spc;
            src(q, &su, &spc);
            bs[q] = m * f[q] + (su + rdt * f[q]) * vol[q];
            sp[q] = -m - spc * vol[q];
        }
    });
}

// Solves the assembled equation of phi by one line-solver pass, whichever solver run control
// chooses for the other equations (the multigrid's absolute stopping test would run its six
// cycles on every call for these small, pinned values), relaxed by urf toward the value
// before the pass (the pass's first sweep writes phi itself) and kept above floor; the
// centre takes the false time step dt. Returns the residual sums.
void solve(double*** phi, double dt, double urf, double floor, double* res, double* r0, double* old)
{
    const double rho = OPERDENS;
    double* f = base(phi);
    double apphi = 0.0, r = 0.0;
    cfd_scalar_centres(rho, dt, 0.0, phi, &apphi, &r);
    *res = r, *r0 = apphi;
    std::copy_n(f, (long)NI * NJ * NK, old);
    cfd_line_pass(IM1, JM1, KM1, phi);
    const double* from = base(STORE);
    const int* solid = base(ICELL);
    cfd_for_rows([&](long q0, long n) {
        for (long q = q0; q < q0 + n; q++) {
            double v = solid[q] ? old[q] : urf * from[q] + (1 - urf) * old[q];
            f[q] = v > floor ? v : floor;
        }
    });
}

double relaxation(double urf) { return urf > 0 && urf <= 1 ? urf : 1.0; }
double falseStep(double dt) { return dt > 0 ? dt : 1e30; }

}  // namespace

bool cfd_k_epsilon() { return ITUR == 1 && !LAMIN; }

void cfd_turb_release()
{
    auto& t = turb();
    if (t.k) t.k = (double***)fre_ac(t.k, 1, t.ni, 1, t.nj, 1, t.nk, sizeof(double), "TKE");
    if (t.e) t.e = (double***)fre_ac(t.e, 1, t.ni, 1, t.nj, 1, t.nk, sizeof(double), "TED");
    t.ni = t.nj = t.nk = 0;
    t.restored = false;
}

void cfd_turb_sources(const int* p, double* shear, double* buoyancy)
{
    const Scratch& s = scratch();
    long q = ix(p[0], p[1], p[2]);
    *shear = s.gen[q], *buoyancy = s.genb[q];
}

void cfd_turb_restored(double*** ke[2])
{
    allocate();
    turb().restored = true;
    ke[0] = turb().k, ke[1] = turb().e;
}

double cfd_wall_viscosity(double k, double y) { return shearFactor(k, y) * y; }

double cfd_wall_production(double k, double y, double speed)
{
    return shearFactor(k, y) * speed * cmu25() * sqrt(k) / (KAPPA * y);
}

double cfd_wall_heat_conductance(double k, double y)
{
    const ThermalLaw& law = thermalLaw();
    double mu = ANU * OPERDENS, ut = cmu25() * sqrt(k), ys = OPERDENS * ut * y / mu;
    if (!(ys > law.ystar)) return mu / (PRL * y);
    return OPERDENS * ut / (PRANDTL_T * (log(ELOG * ys) / KAPPA + law.p));
}

// Free convection from a wall [W/(m2 K)], by the correlations in Incropera and DeWitt's
// compilation, with the zone's own air (nu = ANU, Pr = PRL, k = rho cp nu / Pr, beta = BETA)
// and Ra = g beta |dT| L^3 / (nu alpha):
//   vertical plate, L its height (Churchill and Chu, 1975, every Ra):
//     Nu = (0.825 + 0.387 Ra^1/6 / (1 + (0.492 / Pr)^9/16)^8/27)^2
//   horizontal plate whose air rises from it (hot facing up, cold facing down), L = A / P
//   (McAdams; Lloyd and Moran, 1974): Nu = 0.54 Ra^1/4 up to Ra 1e7, 0.15 Ra^1/3 beyond
//   (the larger of the two, so that the forms meet)
//   horizontal plate whose air lies stable on it (hot facing down, cold facing up):
//     Nu = 0.27 Ra^1/4 (McAdams).
// Worked by hand: a 35 C window 1.6 m high in 20 C air of the zone (nu 1.5e-5 m2/s, Pr 0.71,
// rho 1.2 kg/m3, cp 1005 J/(kg K), beta 1 / 293.15 K, g 9.8055) has Ra = 6.485e9,
// Nu = 220.07, h = 3.504 W/(m2 K); with air's properties at the film's 27.5 C, 3.44 to 3.45.
double cfd_free_convection(int rising, int vertical, double dT, double length)
{
    if (!(length > 0.0) || !(ANU > 0.0) || !(PRL > 0.0)) return 0.0;
    double k = OPERDENS * ACP * ANU / PRL, alpha = ANU / PRL;
    double ra = GRA * BETA * fabs(dT) * length * length * length / (ANU * alpha);
    double nu;
    if (vertical)
        nu = pow(0.825 + 0.387 * pow(ra, 1.0 / 6) / pow(1 + pow(0.492 / PRL, 9.0 / 16), 8.0 / 27), 2);
    else if (rising)
        nu = fmax(0.54 * pow(ra, 0.25), 0.15 * cbrt(ra));
    else
        nu = 0.27 * pow(ra, 0.25);
    return nu * k / length;
}

double cfd_inflow_turbulence(int which, double speed, double size)
{
    double k = 1.5 * (INTENSITY * speed) * (INTENSITY * speed);
    if (which == 0) return k;
    return pow(k, 1.5) / (LENGTH_PART * size);
}

void cfd_turbulence(int first)
{
    bool fresh = allocate();
    auto& t = turb();
    if ((first || fresh) && !t.restored) start();
    t.restored = false;
    Scratch& s = scratch();
    // The wall distances and opening marks follow the grid, blocks and openings alone, which
    // a solve does not change: worked out at its first iteration.
    if (fresh || NITER <= 1) wallDistances(s);
    production(s);
    buoyancyProduction(s);
    const double rho = OPERDENS, lam = ANU * OPERDENS;
    double *k = base(t.k), *e = base(t.e);
    const double *gen = s.gen.data(), *genb = s.genb.data();
    const int* solid = base(ICELL);
    // k: production less dissipation rho eps, the latter implicit through eps / k; buoyancy
    // adds to the production, or when it destroys k is implicit as the dissipation is.
    const double dtk = falseStep(DTEK), dte = falseStep(DTED);
    assemble(t.k, SIGMA_K, dtk, [&](long q, double* su, double* sp) {
        double b = genb[q];
        *su = gen[q] + (b > 0 ? b : 0.0), *sp = (rho * e[q] + (b < 0 ? -b : 0.0)) / k[q];
    });
    inflow([](double speed, const int* L, int code) { return cfd_inflow_turbulence(0, speed, openingSize(L, code)); });
    solve(t.k, dtk, relaxation(URFEK), K_FLOOR, &t.resk, &t.rk0, s.old.data());
    // eps: (C1 (G + C3 G_b) - C2 rho eps) eps / k; held at the log law's value in a cell
    // beside a wall.
    assemble(t.e, SIGMA_E, dte, [&](long q, double* su, double* sp) {
        double r = e[q] / k[q], b = genb[q];
        *su = CE1 * r * (gen[q] + (b > 0 ? CE3_UNSTABLE * b : 0.0)), *sp = CE2 * rho * r;
    });
    inflow([](double speed, const int* L, int code) { return cfd_inflow_turbulence(1, speed, openingSize(L, code)); });
    double *bs = base(BS), *sp = base(SP);
    const double* yw = s.yw.data();
    cfd_for_rows([&](long q0, long n) {
        for (long q = q0; q < q0 + n; q++)
            if (yw[q] > 0 && !solid[q]) bs[q] = cmu75() * pow(k[q], 1.5) / (KAPPA * yw[q]) * CFD_PIN, sp[q] = -CFD_PIN;
    });
    solve(t.e, dte, relaxation(URFED), 0.0, &t.rese, &t.re0, s.old.data());
    // mu_t = rho Cmu k^2 / eps, below its ceiling; eps is raised where the ceiling binds.
    double* vis = base(VIS);
    cfd_for_rows([&](long q0, long n) {
        for (long q = q0; q < q0 + n; q++) {
            if (solid[q]) { vis[q] = lam; continue; }
            double floorE = rho * CMU * k[q] * k[q] / (MUT_CEILING * lam);
            if (!(e[q] >= floorE)) e[q] = floorE;
            vis[q] = lam + rho * CMU * k[q] * k[q] / e[q];
        }
    });
}

}  // namespace vexlar

// The two-dimensional ventilated room of the ventilation benchmark as the tests and the
// room study set it up in memory: L = 9 m along x, H = 3 m along y (the vertical), one cell
// of 1 m deep; a slot h = 0.168 m under the ceiling in the wall x = 0 blows U0 = 0.455 m/s
// along x, an opening t = 0.48 m on the floor of the wall x = L lets the same air out; air of
// 15.3e-6 m2/s (Re = U0 h / nu = 5000). Also the measured profile at x = 2H and what is
// sampled of a solution: the flow through a section and u / U0 at a point.
#pragma once
#include <cmath>
#include <vector>

#include "tests/cfd/cfd-test-zone.h"

namespace vexlar_test {

const double ROOM_L = 9.0, ROOM_H = 3.0, ROOM_U0 = 0.455, ROOM_SLOT = 0.168, ROOM_OUTLET = 0.48;

// Measured u / U0 at x = 2H against the depth under the ceiling over H.
const double ROOM_PROFILE[][2] = {{0.06, 0.64}, {0.09, 0.61}, {0.11, 0.56}, {0.14, 0.50}, {0.18, 0.41},
                                  {0.22, 0.34}, {0.29, 0.20}, {0.36, 0.10}, {0.43, 0.06}, {0.51, 0.00},
                                  {0.59, -0.06}, {0.66, -0.13}, {0.73, -0.19}, {0.80, -0.23}, {0.84, -0.25},
                                  {0.88, -0.26}, {0.92, -0.28}, {0.955, -0.29}, {0.99, -0.29}};

// Rows of a room of ny rows, floor first: the outlet's rows (6 of 33) of equal height at the
// floor, the slot's (3 of 33) under the ceiling, and between them rows that grow from the
// outlet's height and shrink again to the slot's, by a half sine over the room's height.
inline std::vector<double> cfd_room_rows(int ny)
{
    int no = (ny * 6 + 16) / 33, ns = (ny * 3 + 16) / 33, nm = ny - no - ns;
    double ho = ROOM_OUTLET / no, hs = ROOM_SLOT / ns, rest = ROOM_H - ROOM_OUTLET - ROOM_SLOT;
    std::vector<double> dy(no, ho), mid(nm);
    double sum = 0, bump = 0;
    for (int m = 0; m < nm; m++) {
        double t = (m + 0.5) / nm;
        sum += ho * (1 - t) + hs * t, bump += sin(M_PI * t);
    }
    double a = (rest - sum) / bump;
    for (int m = 0; m < nm; m++) {
        double t = (m + 0.5) / nm;
        dy.push_back(ho * (1 - t) + hs * t + a * sin(M_PI * t));
    }
    dy.insert(dy.end(), ns, hs);
    return dy;
}

// The room on columns dx and rows dy (floor first; the slot is the top rows that add up to
// h, the outlet the bottom rows that add up to t): turbulence model `model`, false time step
// dt [s] of the velocities (1e30: none), convection scheme `scheme` (1 upwind, 2 power law),
// relaxation 0.5 for the velocities and 0.3 for the pressure, the line solver (nonzero
// multigrid: the multigrid solver), to a mass residual of 1e-4.
inline void cfd_room(const std::vector<double>& dx, const std::vector<double>& dy, int model, double dt,
                     int scheme = 1, int multigrid = 0)
{
    cfd_test_zone(dx, dy, std::vector<double>(1, 1.0), multigrid);
    OPERDENS = 1.2, ANU = 15.3e-6, LAMIN = 0, ITUR = model;
    DIFFSMU = DIFFSMV = DIFFSMW = DIFFSMT = scheme;
    URFU = URFV = URFW = 0.5, URFP = 0.3;
    DTU = DTV = DTW = DTT = dt;
    UMIN = VMIN = WMIN = -1, UMAX = VMAX = WMAX = 1;
    CRITE = 1e-4, NITMAX = 4000;
    int nx = (int)dx.size(), ny = (int)dy.size(), slot = ny, outlet = 1;
    for (double h = dy[ny - 1]; h < ROOM_SLOT - 1e-9 && slot > 1;) h += dy[--slot - 1];
    for (double h = dy[0]; h < ROOM_OUTLET - 1e-9 && outlet < ny;) h += dy[outlet++];
    NBIN = NBOUT = 1;
    cfd_openings_reserve(1, 1);
    int in[7] = {0, 1, 1, slot, ny, 1, 1}, out[7] = {0, nx, nx, 1, outlet, 1, 1};
    for (int e = 1; e <= 6; e++) LBIN[1][e] = in[e], LBOUT[1][e] = out[e];
    PITYPE[1] = POTYPE[1] = 1;
    IMTYPE[1] = OMTYPE[1] = 1;
    inputdata();
    UBIN[1] = ROOM_U0, VBIN[1] = WBIN[1] = 0;
    AMASSIN[1] = OPERDENS * ROOM_U0 * AIN[1];
    AMASSOUT[1] = -AMASSIN[1];
    init();
    vistur();
}

// Net flow through the vertical section of faces nearest x [kg/s].
inline double cfd_room_section(double x)
{
    int i = 2;
    while (i < IM2 && fabs(XF[i + 1] - x) < fabs(XF[i] - x)) i++;
    double q = 0;
    for (int j = 2; j <= JM1; j++) q += OPERDENS * U[i][j][2] * AREX[j][2];
    return q;
}

// u / U0 at x on the row whose centre is `depth` under the ceiling, linearly between the
// faces and rows around it.
inline double cfd_room_profile(double x, double depth)
{
    double y = ROOM_H - depth;
    int i = 2;
    while (i < IM2 && XF[i + 1] <= x) i++;
    double fx = (x - XF[i]) / (XF[i + 1] - XF[i]);
    int j = 2;
    while (j < JM1 && Y[j + 1] <= y) j++;
    double fy = y <= Y[2] ? 0 : y >= Y[JM1] ? 1 : (y - Y[j]) / (Y[j + 1] - Y[j]);
    int j1 = y >= Y[JM1] ? JM1 : j + 1;
    double u0 = U[i][j][2] * (1 - fx) + U[i + 1][j][2] * fx, u1 = U[i][j1][2] * (1 - fx) + U[i + 1][j1][2] * fx;
    return (u0 * (1 - fy) + u1 * fy) / ROOM_U0;
}

// Mean and largest distance of the solution's profile at x = 2H from the measured one [U0].
inline void cfd_room_profile_error(double* mean, double* worst)
{
    *mean = *worst = 0;
    int n = 0;
    for (auto& r : ROOM_PROFILE) {
        double e = fabs(cfd_room_profile(2 * ROOM_H, r[0] * ROOM_H) - r[1]);
        *mean += e, *worst = fmax(*worst, e), n++;
    }
    *mean /= n;
}

// The strongest return flow along the floor row between x = H and x = L - H [U0].
inline double cfd_room_floor_return()
{
    double back = 0;
    for (int i = 2; i <= IM2; i++)
        if (XF[i] >= ROOM_H && XF[i] <= ROOM_L - ROOM_H) back = fmax(back, -U[i][2][2] / ROOM_U0);
    return back;
}

}  // namespace vexlar_test

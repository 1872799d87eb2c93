// The contaminant coupling of the CFD zone with the network's trace species. comctm runs
// the zone's species solution and compares the concentrations the zone took in at its
// inflow openings with the network's upstream concentrations until they agree; inctmctm
// adds the species leaving the zone to the receiving nodes' generation; setCmon writes the
// zone's result (monitoring cell or volume mean) into the zone's network mass fractions.
#include <cmath>
#include <initializer_list>

#include "cfd/cfd-int.h"
#include "common-src/convert.h"
#include "common-src/messages.h"
#include "model/clock.h"
#include "model/network.h"
#include "model/run-control.h"
#include "model/source-lists.h"

namespace vexlar {

namespace {

CfdZone* zone() { return COUPLE && _cfdzone ? &_cfdzone[1] : nullptr; }

// Air enters the zone through an inlet running as an inlet, or an outlet running reversed.
bool entering(const CplPath* c)
{
    return (c->direction == 0 && !c->reversed) || (c->direction == 1 && c->reversed);
}

bool leaving(const CplPath* c)
{
    return (c->direction == 1 && !c->reversed) || c->direction == 3 || (c->direction == 0 && c->reversed);
}

bool ambient(const AirNode* n) { return n == _pambt || n->index == _nafnd; }

// The species exchanged at every opening to a zone of the network after the converged
// coupling: air flow, species flow and mass fraction, negative where air leaves the zone.
void openingTable()
{
    if (!VEXLAROUT) return;
    fprintf(VEXLAROUT, "\n%d ", _stepEndTime);
    for (const CplPath* c = zone()->paths; c; c = c->next) {
        if (ambient(c->other_node) || c->direction == 3 || !c->Crate2) continue;
        double sign = c->direction == 0 ? 1.0 : -1.0, F = c->path->flow_sum;
        for (int s = 1; s <= _nctmcpl; s++)
            fprintf(VEXLAROUT, "  %le [kg/s]  %le [kg/s]  %le [kg/kg]", sign * fabs(F),
                    sign * fabs(F * c->Crate2[s]), sign * fabs(c->Crate2[s]));
    }
    fflush(VEXLAROUT);
}

// How far species s of the zone's last solution is from the network's now [kg/s], and what
// the species exchanges there: at every opening through which air entered the zone, the air
// taken in times the difference between the value the zone took and the far node's value now
// (less what the path's filter holds); and the change of the releases in the zone since the
// solve (a sink's surface gives back what the transport has just found it holds). The scale is the species' own exchange
// (its releases and removals in the zone and its net flow through the openings) and a
// thousandth of what enters with the air, so that a small release over a large background
// is still coupled to its own size.
struct SpeciesGap {
    double gap, scale;
};

// What the zone's surface sinks of species s give back now [kg/s], at the surfaces the
// transport has just solved.
template <class Sink> double surfaceRelease(const Sink* list, int s)
{
    double g = 0.0;
    for (const Sink* k = list; k; k = k->next)
        if (k->sink_eqn && k->zone_node == _cfdReleases.node && k->species == s - 1)
            g += k->release_coef * k->surface_mass;
    return g;
}

double surfaceReleaseNow(int s)
{
    double g = 0.0;
    for (const BlsRec* list : {_Bls0, _Blst0, _Blsnt0}) g += surfaceRelease(list, s);
    for (const DvrRec* list : {_Dvr0, _Dvrt0, _Dvrnt0}) g += surfaceRelease(list, s);
    return g;
}

SpeciesGap speciesGap(int s)
{
    SpeciesGap g{0.0, 0.0};
    double through = 0.0, net = 0.0;
    for (const CplPath* c = zone()->paths; c; c = c->next) {
        const ZoneExchange& x = c->exchange;
        bool byExchange = x.valid && s <= x.nspecies;
        if (byExchange) net += x.species_out[s - 1] - x.species_in[s - 1];
        double air = byExchange ? x.air_in : fabs(c->path->flow_sum);
        if (!c->Crate2 || (byExchange ? !(x.air_in > 0.0) : !entering(c))) continue;
        double m = cfd_entering_fraction(c, s);
        through += air * m;
        g.gap += air * fabs((byExchange ? x.side[s - 1] : c->Crate2[s]) - m);
    }
    if (s <= 5 && _cfdReleases.node) {
        double G = _cfdReleases.gen[s - 1] - _cfdReleases.surface[s - 1] + surfaceReleaseNow(s);
        double R = _cfdReleases.removal[s - 1] * _cfdReleases.mean[s - 1];
        g.gap += fabs(G - _cfdReleases.solved_gen[s - 1]);
        g.scale += fabs(G) + fabs(R);
    }
    g.scale += fabs(net) + 1e-3 * through;
    return g;
}

// The largest gap of any species relative to its scale; 0 when every gap is 0.
double couplingGap()
{
    double worst = 0.0;
    for (int s = 1; s <= _nctmcpl; s++) {
        SpeciesGap g = speciesGap(s);
        if (g.gap > 0.0) worst = fmax(worst, g.scale > 0.0 ? g.gap / g.scale : HUGE_VAL);
    }
    return worst;
}

}  // namespace

int comctm()
{
    if (!_ctlctmcpl || !zone()) return 0;
    CONTAMINANT = 1;
    if (_tcpl == 1) {
        flow(1);
        storectm();
        if (VSTEADY == 0) _doneflow = 0, CONTAMINANT = 0;
        return 0;
    }
    // Each species agrees on its own scale: summed over species, or taken relative to a
    // background, a small release would count as agreed long before it is.
    double ratio = couplingGap();
    if ((VSTEADY == 1 && _cciter < 1) || (ratio > 0.001 && _cciter < 101)) {
        flow(1);
        _cciter += 1;
        _cpl = 1;
        return 1;
    }
    if (ratio <= 0.001 && _cciter < 101) {
        // The openings agree; the zone's own species solve must have converged as well.
        if (cfd_ctm_converged) cfd_say("\nContaminant coupling converge at iteration %d\n\n", _cciter);
        _cciter = 0;
        _donectm = 1;
        storectm();
        openingTable();
        _donectm = 0;
        if (_ctmcpl == 2) setCmon(1);
        // The run control's contaminant switches stay on: the step's results, exfiltration
        // and summaries are booked after this, and the next step's coupling sets them again.
        if (VSTEADY == 0) {
            _doneflow = 0;
            _ctlctmcpl = 0;
            CONTAMINANT = 0;
        }
        return 0;
    }
    if (_ctmcpl > 2)
        errorf(FATAL, __FILE__, __LINE__, "\nContaminant coupling reach the maximum iteration %d\n\n", _cciter - 1);
    cfd_say("\nContaminant coupling reach the maximum iteration %d\n\n", _cciter - 1);
    char text[256];
    snprintf(text, sizeof text,
             "CFD contaminant coupling stopped at its iteration limit %d with a species' exchange %.2e of its "
             "size apart from the network's, above 1.0e-03",
             _cciter - 1, ratio);
    cfd_warn_once(CFD_WARN_CONTAMINANT_COUPLING, text);
    _donectm = 1;
    _cciter = 0;
    return 0;
}

// The species leaving the zone reach the far nodes through each opening's exchange, which
// the transport's path terms take (both ways, through every part of the opening); what is
// left here are the species beyond the exchange's five, handed on at the net outflow.
int inctmctm(double* e, int flag, int start, int end)
{
    CfdZone* z = zone();
    if (!z || _tcpl == 1 || CONTAMINANT == 0 || !flag) return 1;
    for (const CplPath* c = z->paths; c; c = c->next) {
        const AirNode* o = c->other_node;
        if (!o || ambient(o) || !leaving(c) || !c->Crate2 || !o->mf_eqn) continue;
        double F = c->path->flow_sum;
        int first = c->exchange.valid ? c->exchange.nspecies + 1 : 1;
        for (int s = first; s <= _nctmcpl; s++)
            if (s - 1 >= start && s - 1 < end) e[o->mf_eqn[s - 1]] += fabs(c->Crate2[s] * F);
    }
    return 1;
}

double avePHI(int i1, int i2, int j1, int j2, int k1, int k2, double*** phi)
{
    if (i2 < i1) return std::nan("");
    double sv = 0.0, svp = 0.0;
    for (int i = i1; i <= i2; i++)
        for (int j = j1; j <= j2; j++)
            for (int k = k1; k <= k2; k++)
                if (ICELL[i][j][k] == 0) {
                    sv += VOL[i][j][k];
                    svp += VOL[i][j][k] * phi[i][j][k];
                }
    return svp / sv;
}

void setCmon(int mode)
{
    CfdZone* z = zone();
    if (!z || !C1 || _tcpl == 1 || !z->node->mf) return;
    for (int s = 1; s <= _nctmcpl; s++) {
        double*** c = cfd_species(s);
        double v = 0.0;
        if (mode == 1 && c) v = c[IMON][JMON][KMON];
        else if (mode == 2 && c) v = avePHI(2, IM1, 2, JM1, 2, KM1, c);
        z->node->mf[s - 1] = v;
    }
}

void storectm()
{
    for (int s = 1; s <= 5; s++)
        if (cfd_species(s) && cfd_species_old(s)) cfd_copy_field(cfd_species_old(s), cfd_species(s));
    if (UP) {
        int i = IMON, j = JMON, k = KMON;
        cfd_monitor_line(UP[i][j][k], VP[i][j][k], WP[i][j][k], true);
    }
    if (CSTEADY) cfd_coupled_frame(1);
    else cfd_counted_frame(1);
    // The solver's time moves on once per coupled contaminant step, also over a steady
    // airflow, whose own store step does not advance it.
    CFDTIME += TIMESTEP;
}

}  // namespace vexlar

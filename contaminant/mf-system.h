// The transport equations of a mass-fraction system: filled from the step's flows,
// sources, sinks and reactions, solved by the implicit (theta 1) or trapezoidal (theta 0.5)
// method or in steady balance, and written back into the nodes' mass fractions. The time
// loop solves the non-trace system in every density iteration and the trace system once
// per step.
#pragma once

namespace vexlar {

struct MF_MAT;
struct BlsRec;
struct DvrRec;
struct CssRec;
struct ExposureSrcRec;

// K and e of species start..end-1 from sources, sinks, emissions, reactions and path flows.
void findPolMassRates(MF_MAT* m, CssRec* css, BlsRec* bls, DvrRec* dvr, ExposureSrcRec* pxs,
                      int start, int end);
// A x = b of one step at the system's theta; first on the first solve of a step, when the
// explicit part is formed from the state the step starts from.
void formXportEqns_trapezoidal(MF_MAT* m, CssRec* css, BlsRec* bls, DvrRec* dvr,
                               ExposureSrcRec* pxs, int start, int end, bool first);
// A x = b of the steady balance K x + e = 0.
void formXportEqns_steadyState(MF_MAT* m);
// K, e, M and x of the state a run starts from.
void init_Mft(MF_MAT* m);
void init_Mfn(MF_MAT* m);
// One solve of a time step of the trace and the non-trace system; first is set on the
// first solve of a time step.
void solve_Mft(MF_MAT* m, bool first);
void solve_Mfn(MF_MAT* m, bool first);
// Steady solution of a system filled by init_Mfn/init_Mft, written back to the nodes.
void solve_Mf_steady(MF_MAT* m, int start, int end, bool nonTrace);
// Logs every node's mass fractions of start..end-1; checkNegativeMf then ends the run.
void logNodeMfs(int start, int end);
void checkNegativeMf(int start, int end);

// What no node's mass fraction can be, worst last.
enum MfFault { MF_FINE = 0, MF_BELOW_ZERO = 1, MF_ABOVE_ONE = 2, MF_NOT_FINITE = 3 };
// The fault of one mass fraction v, beyond the slack each bound allows: below -low, above
// 1 + high, or not finite.
int mfFault(double v, double low, double high);
// Ends the run on the worst fault found among species start..end-1 (nothing for MF_FINE):
// every node's mass fractions to the log, then FATAL "Mass fraction(s) < 0", "Mass
// fraction(s) > 1" or "Mass fraction(s) not finite". Every method ends the same way.
void endOnMfFault(int worst, int start, int end);
const char* mfFaultText(int fault);   // the FATAL text of a fault, "" for MF_FINE
// The bound above: every node whose mass fractions are solved, species start..end-1, at
// most 1 + high and finite; the run ends otherwise. The implicit, trapezoidal and
// short-time-step methods check each solution they take.
void checkNodeMfAboveOne(int start, int end, double high);

}  // namespace vexlar

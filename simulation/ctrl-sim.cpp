// The control network at run time and its log. ctrl_sim calls every node's signal function
// once per step in sequence order, after the schedules of the step are set, and at listing
// times writes one row of the control log: a tab-separated text file (".log") with one
// column per log node, opened by main when the project has log nodes and asks for it.
#include "simulation/ctrl-sim.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common-src/convert.h"
#include "common-src/messages.h"
#include "model/clock.h"
#include "model/prj-records.h"
#include "model/run-control.h"
#include "model/source-lists.h"
#include "output/sim-out.h"
#include "simulation/ctrl-signals.h"

namespace vexlar {

FILE* _ulogc = nullptr;
CtrlClock _ctrlClock{};

void ctrlClock_advance(int day, int time)
{
    CtrlClock& c = _ctrlClock;
    if (time >= 86400) {   // 24:00 and past it are the next day's
        time -= 86400;
        day = day % 365 + 1;
    }
    c.elapsed = c.started && (day != c.day || time != c.time) ? _dt : 0.0f;
    c.span = c.elapsed;
    c.now = time;
    c.move = 0;
    c.started = 1;
    c.day = day;
    c.time = time;
}

void ctrlClock_reset() { _ctrlClock = CtrlClock{}; }

void ctrl_sim_fatal(const char* text, const CtrlNode* node)
{
    error(FATAL, __FILE__, __LINE__, text, intstr(node->number), "");
    std::abort();   // the finish hook ends the process; a node must not go on with a bad input
}

// The network is evaluated at the clock's step end: the implicit methods' step end, the
// stiff integrator's step start (where its step end stands between steps). Either way _dt
// is then the step that led there from the network's previous evaluation.
static void evaluateFollowing();

static void evaluateNetwork()
{
    ctrlClock_advance(_dayofy, _stepEndTime);
    if (_ctrlClock.follows) {
        evaluateFollowing();
        return;
    }
    for (CtrlNode* c = _Ctrl0; c; c = c->next) c->signal_fn(c);
}

// One row: date, time and seconds of the step start, then every log node's output.
static void writeLogRow()
{
    fprintf(_ulogc, "%s\t%s\t%d", datxstr(_dayofy), steptimestr(_stepStartTime), _stepStartTime);
    for (int i = 0; i < _nlogc; i++) resultPrintf(_ulogc, "control log", "\t%.6e", _CtrlLogs[i]->value);
    fputc('\n', _ulogc);
}

// ---- The network between its evaluations ---------------------------------------------------

namespace {

// By position in the sequence, sized once before the loop: the outputs of the last
// evaluation; what each switch stood at when frozen (a hysteresis its state, a switch its
// output, which holds until the next freeze); whether a hysteresis was then in its dead
// band, where its output holds as well.
std::vector<float> evaluated, frozen;
std::vector<char> inDeadBand;
bool trialMade = false;
// The network in its dependency order (each node after the nodes it reads, the sequence
// deciding within a loop), with each node's position in the sequence; by position, whether
// its output holds between freezes (a switch, a constant, a plain node of such outputs only),
// and which of its switch functions are roots of the integrator (bit k: the k-th; a
// function of outputs that hold is none: its inputs' roots stop the step).
std::vector<CtrlNode*> ordered;
std::vector<size_t> orderedAt, positionOf;   // and by sequence position, its place in the order
std::vector<char> holds;
std::vector<unsigned char> rootMask;
// By root function: the position of its switch. By position: a comparator that slides at its
// threshold, its output then the share of the time it is on (its function's root then lies
// at either edge of the band it slides in, the band's half-width); the side of its threshold
// the last freeze put it on (+1 above, -1 below).
std::vector<size_t> rootOwner;
std::vector<char> slides;
std::vector<double> slideBand;
std::vector<signed char> sideTaken;
// Under the stiff integrator: the instant the nodes that advance with time stand at (day,
// seconds of the day), and room for one node's data while a trial moves it.
int movedDay = 0;
double movedTime = 0.0;
std::vector<unsigned char> setBack;

// Whether a node's output advances with the time that passed: held between evaluations.
bool advancesWithTime(const CtrlNode* c)
{
    switch (c->type) {
    case CT_SNS: case CT_SNS2: return (c->flags & 0x02) != 0;
    case CT_DLS: case CT_DLX: case CT_INT: case CT_RAV: case CT_PI1: case CT_IRS: case CT_ARS: return true;
    default: return false;
    }
}

// The size of the data a node that advances with time keeps from one instant to the next.
size_t stateSize(const CtrlNode* c)
{
    switch (c->type) {
    case CT_SNS: case CT_SNS2: return sizeof(SensorData);
    case CT_DLS: return sizeof(DlsData);
    case CT_DLX: return sizeof(DlxData);
    case CT_INT: return sizeof(IntData);
    case CT_RAV: return sizeof(RavData);
    case CT_PI1: return sizeof(PicData);
    case CT_IRS: case CT_ARS: return sizeof(ListStepData);
    default: return 0;
    }
}

// Seconds from the instant the nodes stand at to t on day `day` (24:00 being the next
// day's 0:00).
double sinceMoved(int day, double t)
{
    if (t >= 86400.0) {
        t -= 86400.0;
        day = day % 365 + 1;
    }
    return day == movedDay ? t - movedTime : t + 86400.0 - movedTime;
}

void standAt(int day, double t)
{
    if (t >= 86400.0) {
        t -= 86400.0;
        day = day % 365 + 1;
    }
    movedDay = day;
    movedTime = t;
}

// Node c (at position i) from where it stands, moved by dt seconds to the instant t with
// its own law: kept (`move` 1) or set back afterwards (2).
void moveNode(CtrlNode* c, size_t i, double dt, double t, int move)
{
    CtrlClock& k = _ctrlClock;
    k.elapsed = (float)dt;
    k.span = dt;
    k.now = t;
    k.move = move;
    c->value = evaluated[i];
    const size_t n = stateSize(c);
    if (move == 2 && n > 0) std::memcpy(setBack.data(), c->data, n);
    c->signal_fn(c);
    if (move == 2 && n > 0) std::memcpy(c->data, setBack.data(), n);
    if (move == 1) evaluated[i] = c->value;
}

// The outputs of the last evaluation are the outputs again, before an evaluation reads them.
void restoreEvaluated()
{
    if (!trialMade) return;
    size_t i = 0;
    for (CtrlNode* c = _Ctrl0; c && i < evaluated.size(); c = c->next) c->value = evaluated[i++];
    trialMade = false;
}

void keepEvaluated()
{
    size_t i = 0;
    for (const CtrlNode* c = _Ctrl0; c && i < evaluated.size(); c = c->next) evaluated[i++] = c->value;
}

// Switch functions of one node: how many, and their values from its inputs and its frozen
// slot (a hysteresis' state, a band switch's output).
int switchCount(const CtrlNode* c)
{
    switch (c->type) {
    case CT_HYS: case CT_AND: case CT_OR: case CT_XOR: return 2;
    case CT_LBS: case CT_UBS: case CT_BIN: case CT_LLS: case CT_ULS: return 1;
    default: return 0;
    }
}

float clamped(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

bool isSwitch(const CtrlNode* c) { return switchCount(c) > 0; }

// The node at sequence position i.
CtrlNode* nodeAt(size_t i) { return ordered[positionOf[i]]; }

// The node whose output an input pointer names (by sequence position): -1 for a value a
// schedule, a values file or a sensed quantity supplies, -2 for no input.
long nodeOf(const float* p)
{
    if (!p) return -2;
    size_t i = 0;
    for (const CtrlNode* c = _Ctrl0; c; c = c->next, i++)
        if (&c->value == p) return (long)i;
    return -1;
}

// The inputs of node c: input1, input2 and, for sum, avg, max and min, their lists.
template <class F> void forInputs(const CtrlNode* c, F f)
{
    f(c->input1);
    f(c->input2);
    if (c->type == CT_SUM || c->type == CT_AVG || c->type == CT_MAX || c->type == CT_MIN) {
        const SumData* s = static_cast<const SumData*>(c->data);
        for (int k = 0; s && k < s->count; k++) f(s->vals[k]);
    }
}

// Kahn's order over the inputs; where a loop leaves no node free, the first in sequence
// order that is left goes next.
void orderByDependency()
{
    std::vector<CtrlNode*> seq;
    for (CtrlNode* c = _Ctrl0; c; c = c->next) seq.push_back(c);
    const size_t n = seq.size();
    std::vector<std::vector<size_t>> readers(n);
    std::vector<int> waiting(n, 0);
    for (size_t i = 0; i < n; i++)
        forInputs(seq[i], [&](const float* p) {
            const long k = nodeOf(p);
            if (k >= 0 && (size_t)k != i) {
                readers[(size_t)k].push_back(i);
                waiting[i]++;
            }
        });
    std::vector<char> done(n, 0);
    ordered.clear();
    orderedAt.clear();
    positionOf.assign(n, 0);
    while (ordered.size() < n) {
        size_t next = n;
        for (size_t i = 0; i < n && next == n; i++)
            if (!done[i] && waiting[i] == 0) next = i;
        for (size_t i = 0; i < n && next == n; i++)
            if (!done[i]) next = i;
        done[next] = 1;
        positionOf[next] = ordered.size();
        ordered.push_back(seq[next]);
        orderedAt.push_back(next);
        for (size_t r : readers[next]) waiting[r]--;
    }
}

// Whether an input's value holds between freezes.
bool inputHolds(const float* p)
{
    const long k = nodeOf(p);
    return k == -2 || (k >= 0 && holds[(size_t)k]);
}

bool memoryless(const CtrlNode* c)
{
    switch (c->type) {
    case CT_SNS: case CT_SNS2: case CT_SCH: case CT_CVF: case CT_DVF: case CT_HYS: case CT_RAV: case CT_SUP: return false;
    default: return !advancesWithTime(c);
    }
}

// Which outputs hold and which switch functions are roots, in dependency order.
void findHeldOutputs()
{
    const size_t n = ordered.size();
    holds.assign(n, 0);
    rootMask.assign(n, 0);
    rootOwner.clear();
    slides.assign(n, 0);
    slideBand.assign(n, 0.0);
    sideTaken.assign(n, 0);
    for (size_t j = 0; j < n; j++) {
        const CtrlNode* c = ordered[j];
        const size_t i = orderedAt[j];
        bool all = true;
        forInputs(c, [&](const float* p) { all = all && inputHolds(p); });
        holds[i] = c->type == CT_SET || (isSwitch(c) && c->type != CT_HYS) || (memoryless(c) && all);
        if (!isSwitch(c)) continue;
        if (c->type == CT_AND || c->type == CT_OR || c->type == CT_XOR)
            rootMask[i] = (unsigned char)((inputHolds(c->input1) ? 0 : 1) | (inputHolds(c->input2) ? 0 : 2));
        else if (!all)
            rootMask[i] = c->type == CT_HYS ? 3 : 1;
        for (int k = 0; k < 2; k++)
            if ((rootMask[i] >> k) & 1) rootOwner.push_back(i);
    }
}

int rootCount(size_t i) { return (rootMask[i] & 1) + ((rootMask[i] >> 1) & 1); }

double* switchValues(const CtrlNode* c, float slot, double* g)
{
    if (switchCount(c) == 0) return g;
    const double a = *c->input1, b = c->input2 ? (double)*c->input2 : 0.0;
    switch (c->type) {
    case CT_HYS: {
        const double x = clamped(*c->input1);
        *g++ = x - slot - static_cast<const HysData*>(c->data)->width;   // rises out of the band
        *g++ = x - slot;                                                 // falls below the state
        break;
    }
    case CT_AND: case CT_OR: case CT_XOR: *g++ = a; *g++ = b; break;
    case CT_LBS: *g++ = a - b - (slot != 0.0f ? 0.0 : *static_cast<const float*>(c->data)); break;
    case CT_UBS: *g++ = a - b + (slot != 0.0f ? 0.0 : *static_cast<const float*>(c->data)); break;
    case CT_BIN: *g++ = a; break;
    case CT_LLS: case CT_ULS: *g++ = a - b; break;
    default: break;
    }
    return g;
}

// What a switch stands at from the sides of its thresholds: s[k] > 0 above the k-th. A band
// switch whose threshold was reached changes over; otherwise it keeps its evaluated output.
float switchOutput(const CtrlNode* c, const int* s, bool reached, float was, float evaluatedOut)
{
    switch (c->type) {
    case CT_BIN: case CT_ULS: return s[0] > 0 ? 1.0f : 0.0f;
    case CT_LLS: return s[0] < 0 ? 1.0f : 0.0f;
    case CT_AND: return s[0] > 0 && s[1] > 0 ? 1.0f : 0.0f;
    case CT_OR: return s[0] > 0 || s[1] > 0 ? 1.0f : 0.0f;
    case CT_XOR: return (s[0] > 0) != (s[1] > 0) ? 1.0f : 0.0f;
    case CT_LBS: case CT_UBS: return reached ? (was != 0.0f ? 0.0f : 1.0f) : evaluatedOut;
    default: return was;
    }
}

}  // namespace

void ctrlTrial_prepare()
{
    size_t n = 0;
    for (const CtrlNode* c = _Ctrl0; c; c = c->next) n++;
    evaluated.assign(n, 0.0f);
    frozen.assign(n, 0.0f);
    inDeadBand.assign(n, 0);
    keepEvaluated();
    for (size_t i = 0; i < n; i++) frozen[i] = evaluated[i];
    trialMade = false;
    orderByDependency();
    findHeldOutputs();
}

// The network at the instant t of today, from the inputs as they stand: with move 1 the nodes
// that advance with time move there for good, with 2 for the trial only.
static void networkAt(double t, int move)
{
    const double dt = sinceMoved(_dayofy, t);
    const CtrlClock kept = _ctrlClock;
    for (size_t j = 0; j < ordered.size(); j++) {
        CtrlNode* c = ordered[j];
        const size_t i = orderedAt[j];
        if (advancesWithTime(c)) {
            if (kept.follows) moveNode(c, i, dt, t, move);
            continue;
        }
        if (c->type == CT_HYS) {
            const HysData* h = static_cast<const HysData*>(c->data);
            const float state = inDeadBand[i] ? h->state : hys_next(h, clamped(*c->input1), h->state);
            c->value = state * h->gain;
        } else if (switchCount(c) > 0) {
            c->value = frozen[i];
        } else {
            c->signal_fn(c);
        }
    }
    _ctrlClock = kept;
    if (move == 1) standAt(_dayofy, t);
    trialMade = true;
}

void ctrl_trial(double t) { networkAt(t, 2); }

void ctrlAdvance_follow(int day, double t)
{
    size_t n = 0;
    for (CtrlNode* c = _Ctrl0; c; c = c->next) {
        n = std::max(n, stateSize(c));
        if (c->type == CT_RAV) ravWindow_prepare(c);
        if (c->type == CT_DLX) static_cast<DlxData*>(c->data)->out = c->value;
    }
    setBack.assign(n, 0);
    standAt(day, t);
    _ctrlClock.follows = 1;
}

void ctrlAdvance_step(double t)
{
    if (_ctrlClock.follows) networkAt(t, 1);
}

// Under the stiff integrator the nodes that advance with time move with its steps alone: an
// evaluation at the instant they stand at evaluates them with no time passed (a listing-step
// integral then starts its new step), one at another instant leaves them where they stand.
static void evaluateFollowing()
{
    const bool there = sinceMoved(_dayofy, _stepEndTime) == 0.0;
    _ctrlClock.elapsed = 0.0f;
    _ctrlClock.span = 0.0;
    for (size_t j = 0; j < ordered.size(); j++) {
        CtrlNode* c = ordered[j];
        const size_t i = orderedAt[j];
        if (advancesWithTime(c) && !there) {
            if (i < evaluated.size()) c->value = evaluated[i];
            continue;
        }
        c->signal_fn(c);
    }
}

int ctrlSwitch_count()
{
    int n = 0;
    for (size_t i = 0; i < rootMask.size(); i++) n += rootCount(i);
    return n;
}

// The output switch c (at position i) takes from its inputs as they now stand; r holds the
// integrator's findings for the node's root functions (nonzero: reached, crossing upwards
// when positive), none at a freeze without roots. A comparator whose root was reached takes
// the side it crossed to, which its function, zero there, cannot tell.
static float switchDecides(CtrlNode* c, size_t i, const int* r)
{
    double g[2] = {0.0, 0.0};
    switchValues(c, frozen[i], g);
    if (slides[i]) {
        // Held at its share until it leaves the band, then on the side it left to.
        if (!r || r[0] == 0) return frozen[i];
        slides[i] = 0;
        const int side[2] = {g[0] > 0.0 ? 1 : -1, -1};
        sideTaken[i] = (signed char)side[0];
        frozen[i] = switchOutput(c, side, false, frozen[i], evaluated[i]);
        return frozen[i];
    }
    int side[2] = {-1, -1};
    bool hit = false;
    for (int k = 0, f = 0; k < switchCount(c); k++) {
        int rk = 0;
        if ((rootMask[i] >> k) & 1) rk = r ? r[f++] : 0;
        side[k] = rk != 0 ? rk : (g[k] > 0.0 ? 1 : -1);
        hit = hit || rk != 0;
    }
    if (c->type == CT_HYS) {
        const HysData* h = static_cast<const HysData*>(c->data);
        frozen[i] = h->state;
        inDeadBand[i] = !hit && g[0] < 0.0 && g[1] >= 0.0;
        const float state = inDeadBand[i] ? h->state : hys_next(h, clamped(*c->input1), h->state);
        return state * h->gain;
    }
    if ((c->type == CT_LBS || c->type == CT_UBS) && !hit) frozen[i] = bandSwitch_next(c, frozen[i], c->type == CT_LBS);
    else frozen[i] = switchOutput(c, side, hit, frozen[i], evaluated[i]);
    sideTaken[i] = (signed char)side[0];
    return frozen[i];
}

void ctrlSwitch_freeze(const int* reached)
{
    for (size_t j = 0; j < ordered.size(); j++) {
        CtrlNode* c = ordered[j];
        const size_t i = orderedAt[j];
        if (advancesWithTime(c)) continue;   // where the trial moved it
        if (!isSwitch(c)) {
            c->signal_fn(c);
            continue;
        }
        c->value = switchDecides(c, i, reached);
        if (reached) reached += rootCount(i);
    }
}

void ctrlSwitch_values(double* g, bool raw)
{
    for (size_t j = 0; j < ordered.size(); j++) {
        const CtrlNode* c = ordered[j];
        const size_t i = orderedAt[j];
        if (rootMask[i] == 0) continue;
        double v[2];
        switchValues(c, frozen[i], v);
        if (slides[i] && !raw) v[0] = std::fabs(v[0]) - slideBand[i];
        for (int k = 0; k < 2; k++)
            if ((rootMask[i] >> k) & 1) *g++ = v[k];
    }
}

// A comparator without a dead band: uls, lls, bin, and a band switch of band 0.
bool ctrlSwitch_canSlide(int k)
{
    const size_t i = rootOwner[(size_t)k];
    const CtrlNode* c = nodeAt(i);
    switch (c->type) {
    case CT_ULS: case CT_LLS: case CT_BIN: return true;
    case CT_LBS: case CT_UBS: return *static_cast<const float*>(c->data) == 0.0f;
    default: return false;
    }
}

float ctrlSwitch_output(int k) { return frozen[rootOwner[(size_t)k]]; }
int ctrlSwitch_side(int k) { return sideTaken[rootOwner[(size_t)k]]; }
bool ctrlSwitch_sliding(int k) { return slides[rootOwner[(size_t)k]] != 0; }

// The output a comparator gives above its threshold.
float ctrlSwitch_above(int k) { return nodeAt(rootOwner[(size_t)k])->type == CT_LLS || nodeAt(rootOwner[(size_t)k])->type == CT_UBS ? 0.0f : 1.0f; }

void ctrlSwitch_hold(int k, float out)
{
    const size_t i = rootOwner[(size_t)k];
    frozen[i] = out;
    nodeAt(i)->value = out;
}

// The magnitude of an input, or of the inputs of the node it comes from when larger: a
// difference at its threshold is a float of their resolution.
static double inputScale(const float* p)
{
    if (!p) return 0.0;
    double m = std::fabs((double)*p);
    const long k = nodeOf(p);
    if (k < 0) return m;
    const CtrlNode* n = nodeAt((size_t)k);
    if (n->input1 && n->input1 != p) m = std::fmax(m, std::fabs((double)*n->input1));
    if (n->input2 && n->input2 != p) m = std::fmax(m, std::fabs((double)*n->input2));
    return m;
}

// Wide enough for the floats the switch compares, narrow against the tolerance.
double ctrlSwitch_band(int k)
{
    const CtrlNode* c = nodeAt(rootOwner[(size_t)k]);
    const double scale = std::fmax(inputScale(c->input1), inputScale(c->input2));
    return std::fmax(10.0 * _rcdat.cv_rtol * scale, 16.0 * scale * FLT_EPSILON) + FLT_MIN;
}

void ctrlSwitch_put(int k, float out, int side)
{
    sideTaken[rootOwner[(size_t)k]] = (signed char)side;
    ctrlSwitch_hold(k, out);
}

void ctrlSwitch_slide(int k, float share)
{
    const size_t i = rootOwner[(size_t)k];
    slides[i] = 1;
    slideBand[i] = ctrlSwitch_band(k);
    ctrlSwitch_hold(k, share);
}

void ctrl_sim(int write)
{
    restoreEvaluated();
    evaluateNetwork();
    if (!evaluated.empty()) keepEvaluated();
    if (write && _ulogc && atListingTime(_stepStartTime)) writeLogRow();
}

bool haveCtrlNode_byType(int type)
{
    for (const CtrlNode* c = _Ctrl0; c; c = c->next)
        if (c->type == type) return true;
    return false;
}

bool haveCtrlNode_usesListTime()
{
    if (haveCtrlNode_byType(CT_IRS) || haveCtrlNode_byType(CT_ARS)) return true;
    return _ulogc != nullptr;
}

// Whether any record of a list (1..n) takes its value from the values file of code vf.
template <class Rec> static bool listReadsFile(Rec** list, int n, int vf)
{
    for (int k = 1; list && k <= n; k++)
        if (list[k] && list[k]->vf_type == vf) return true;
    return false;
}

int ctrl_NeedCvfDvf(int type)
{
    if (type != CT_CVF && type != CT_DVF)
        error(FATAL, __FILE__, __LINE__, "Invalid controls file type requested (CVF/DVF): ",
              intstr(type), "");
    const int vf = type == CT_CVF ? VF_CONTINUOUS : VF_DISCRETE;
    for (int k = 1; _CtrlList && k <= _nctrl; k++)
        if (_CtrlList[k] && _CtrlList[k]->type == type) return 1;
    if (listReadsFile(_ZoneList, _nzone, vf) || listReadsFile(_JctList, _njct, vf) ||
        listReadsFile(_PathList, _npath, vf) || listReadsFile(_DctList, _ndct, vf))
        return 1;
    for (const CssRec* s = _Css0; s; s = s->next)
        if (s->value_file_type == vf) return 1;
    return 0;
}

void ctrl_free()
{
    setBack.clear();
    evaluated.clear();
    frozen.clear();
    inDeadBand.clear();
    ordered.clear();
    orderedAt.clear();
    positionOf.clear();
    holds.clear();
    rootMask.clear();
    rootOwner.clear();
    slides.clear();
    slideBand.clear();
    sideTaken.clear();
    trialMade = false;
    for (CtrlNode* c = _Ctrl0; c; c = c->next)
        if (c->type == CT_RAV) rav_free(c);
    ctrlClock_reset();
}

// ---- Control log ----------------------------------------------------------------------------

void set_ulogc_open()
{
    _ulogc = createResultFile(".log", "w", "control LOG");
    resultFileOpened(set_ulogc_close);
    fprintf(_ulogc, "!\t \t ");
    for (int i = 0; i < _nlogc; i++) fprintf(_ulogc, "\t%s", static_cast<LogData*>(_CtrlLogs[i]->data)->heading);
    fprintf(_ulogc, "\n!Date\tTime\t[s]");
    for (int i = 0; i < _nlogc; i++) fprintf(_ulogc, "\t%s", static_cast<LogData*>(_CtrlLogs[i]->data)->units);
    fputc('\n', _ulogc);
}

// At the normal end the network is evaluated once more and its closing row written for the
// current step start, listing time or not; a failed run's log goes without a last row.
void set_ulogc_close(int remove)
{
    if (_ulogc && !remove) {
        restoreEvaluated();
        evaluateNetwork();
        writeLogRow();
    }
    closeResultFile(&_ulogc, remove, ".log");
}

}  // namespace vexlar

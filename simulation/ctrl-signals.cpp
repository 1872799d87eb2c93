// Signal functions of the control network (see ctrl-signals.h). Each reads the node's
// inputs (in1, in2: the floats its input pointers name) and writes its output `value`;
// arithmetic is in single precision unless a comment says otherwise. Stateful types keep
// their state in the node's data between steps and start on their first evaluation, which
// main performs for the start time before the run; they advance by the seconds the control
// clock says passed since the network's previous evaluation (none at the same instant), or,
// under the stiff integrator, by the length of its steps (see CtrlClock).
#include "simulation/ctrl-signals.h"

#include <algorithm>
#include <cmath>

#include "common-src/memory.h"
#include "model/clock.h"
#include "model/run-control.h"
#include "model/schedules.h"
#include "simulation/day-week-sched.h"

namespace vexlar {

namespace {

float in1(const CtrlNode* n) { return *n->input1; }
float in2(const CtrlNode* n) { return *n->input2; }
template <class T> T* dataOf(CtrlNode* n) { return static_cast<T*>(n->data); }

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
float elapsed() { return _ctrlClock.elapsed; }
float flag(bool b) { return b ? 1.0f : 0.0f; }
// The instant of the evaluation [s of the day]: the step end, or the integrator's time.
double evaluatedAt() { return _ctrlClock.follows ? _ctrlClock.now : (double)_stepEndTime; }

// Degrees to radians.
constexpr double RAD_PER_DEG = 0.0174532925199433;
// Floats of this magnitude and above have no fraction: rounding leaves them as they are.
constexpr float NO_FRACTION = 8388608.0f;   // 2^23

}  // namespace

// ---- Sources of values ----------------------------------------------------------------------

// s' = (x - s) / tau over dt seconds, x moving linearly from the input held at the last
// evaluation to x: s = x - slope tau + (s0 - x0 + slope tau) exp(-dt / tau).
static float lagFollowing(SensorData* s, float x, float out, float dt)
{
    if (dt == 0.0f) return out;
    const double tau = s->tau, e = std::exp(-(double)dt / tau), slope = ((double)x - s->held_input) / dt;
    s->lag_factor = (float)e;
    return (float)(x - slope * tau + ((double)out - s->held_input + slope * tau) * e);
}

void sns_sig(CtrlNode* n)
{
    SensorData* s = dataOf<SensorData>(n);
    float x = n->input1 ? in1(n) : (float)*s->sensed_ptr;
    if (n->flags & 0x01) x = (x - s->offset) * s->scale;
    if (!(n->flags & 0x02)) {
        n->value = x;
        return;
    }
    if (!s->first_done) {
        if (!(s->tau > 0.0f)) ctrl_sim_fatal("Invalid time constant; sensor ", n);
        s->lag_factor = 1.0f;
        s->first_done = 1;
        s->held_input = x;
        n->value = x;
        return;
    }
    // s' = (x - s) / tau over the time that passed, x held: a gap decays by exp(-dt / tau).
    // Over a step of the stiff integrator the input moves linearly from where it was.
    const float dt = elapsed();
    if (_ctrlClock.follows) {
        n->value = lagFollowing(s, x, n->value, dt);
        s->held_input = x;
        return;
    }
    if (dt == 0.0f) return;
    s->lag_factor = std::exp(-dt / s->tau);
    n->value = x + (n->value - x) * s->lag_factor;
}

void sch_sig(CtrlNode* n) { n->value = in1(n); }
void set_sig(CtrlNode*) {}   // the constant set when the network was built
// A values-file column is bound to its node when the file is read; until then the node
// keeps its value.
void cvf_sig(CtrlNode* n)
{
    if (n->input1) n->value = in1(n);
}

void dvf_sig(CtrlNode* n)
{
    if (n->input1) n->value = in1(n);
}
void pas_sig(CtrlNode* n) { n->value = in1(n); }
void sup_sig(CtrlNode*) {}   // a super node's inputs are read with the project only

void log_sig(CtrlNode* n)
{
    const LogData* g = dataOf<LogData>(n);
    n->value = (in1(n) - g->offset) * g->scale;
}

void mod_sig(CtrlNode* n)
{
    const ModData* m = dataOf<ModData>(n);
    n->value = (in1(n) - m->offset) * m->scale;
}

// ---- One input ------------------------------------------------------------------------------

// Backlash: the state follows the input only once it has moved more than the width away
// above, and at once below.
float hys_next(const HysData* h, float x, float state)
{
    if (x - state > h->width) return x - h->width;
    return x < state ? x : state;
}

void hys_sig(CtrlNode* n)
{
    HysData* h = dataOf<HysData>(n);
    h->state = hys_next(h, clamp01(in1(n)), h->state);
    n->value = h->state * h->gain;
}

void abs_sig(CtrlNode* n) { n->value = std::fabs(in1(n)); }
void bin_sig(CtrlNode* n) { n->value = flag(in1(n) > 0.0f); }
void inv_sig(CtrlNode* n) { n->value = 1.0f - in1(n); }
void exp_sig(CtrlNode* n) { n->value = (float)std::exp((double)in1(n)); }

void ln_sig(CtrlNode* n)
{
    if (in1(n) <= 0.0f) ctrl_sim_fatal("Input <= 0; control: ", n);
    n->value = (float)std::log((double)in1(n));
}

void log10_sig(CtrlNode* n)
{
    if (in1(n) <= 0.0f) ctrl_sim_fatal("Input <= 0; control: ", n);
    n->value = (float)std::log10((double)in1(n));
}

void sqrt_sig(CtrlNode* n)
{
    if (in1(n) < 0.0f) ctrl_sim_fatal("Square root of negative number; control: ", n);
    n->value = std::sqrt(in1(n));
}

// Horner's rule over a0..an.
void poly_sig(CtrlNode* n)
{
    const PolyData* p = dataOf<PolyData>(n);
    float x = in1(n), out = p->coef[p->degree];
    for (int i = p->degree - 1; i >= 0; i--) out = out * x + p->coef[i];
    n->value = out;
}

void sin_sig(CtrlNode* n) { n->value = (float)std::sin(in1(n) * RAD_PER_DEG); }
void cos_sig(CtrlNode* n) { n->value = (float)std::cos(in1(n) * RAD_PER_DEG); }
void tan_sig(CtrlNode* n) { n->value = (float)std::tan(in1(n) * RAD_PER_DEG); }

void ceil_sig(CtrlNode* n)
{
    float x = in1(n);
    n->value = std::fabs(x) >= NO_FRACTION ? x : std::ceil(x);
}

void floor_sig(CtrlNode* n)
{
    float x = in1(n);
    n->value = std::fabs(x) >= NO_FRACTION ? x : std::floor(x);
}

// ---- Two inputs -----------------------------------------------------------------------------

void and_sig(CtrlNode* n) { n->value = flag(in1(n) > 0.0f && in2(n) > 0.0f); }
void or_sig(CtrlNode* n) { n->value = flag(in1(n) > 0.0f || in2(n) > 0.0f); }
void xor_sig(CtrlNode* n) { n->value = flag((in1(n) > 0.0f) != (in2(n) > 0.0f)); }
void add_sig(CtrlNode* n) { n->value = in1(n) + in2(n); }
void sub_sig(CtrlNode* n) { n->value = in1(n) - in2(n); }
void mul_sig(CtrlNode* n) { n->value = in1(n) * in2(n); }

void div_sig(CtrlNode* n)
{
    if (in2(n) == 0.0f) ctrl_sim_fatal("Divide by zero; control: ", n);
    n->value = in1(n) / in2(n);
}

void fmod_sig(CtrlNode* n)
{
    if (in2(n) == 0.0f) ctrl_sim_fatal("Divide by zero; control: ", n);
    n->value = std::fmod(in1(n), in2(n));
}

void pow_sig(CtrlNode* n) { n->value = (float)std::pow((double)in1(n), (double)in2(n)); }

void lls_sig(CtrlNode* n) { n->value = flag(in2(n) > in1(n)); }
void uls_sig(CtrlNode* n) { n->value = flag(in1(n) > in2(n)); }

// Band switches start off and switch on only past the band.
float bandSwitch_next(const CtrlNode* n, float out, bool lower)
{
    const float band = *static_cast<const float*>(n->data);
    if (out != 0.0f) return (lower ? in1(n) < in2(n) : in1(n) > in2(n)) ? 0.0f : out;
    return (lower ? in1(n) > in2(n) + band : in1(n) < in2(n) - band) ? 1.0f : out;
}

void lbs_sig(CtrlNode* n) { n->value = bandSwitch_next(n, n->value, true); }
void ubs_sig(CtrlNode* n) { n->value = bandSwitch_next(n, n->value, false); }

void llc_sig(CtrlNode* n)
{
    float d = in2(n) - in1(n);
    n->value = d >= 0.0f ? d : 0.0f;
}

void ulc_sig(CtrlNode* n)
{
    float d = in1(n) - in2(n);
    n->value = d >= 0.0f ? d : 0.0f;
}

// ---- Lists of inputs ------------------------------------------------------------------------

void sum_sig(CtrlNode* n)
{
    const SumData* s = dataOf<SumData>(n);
    double sum = 0.0;
    for (int i = 0; i < s->count; i++) sum += *s->vals[i];
    n->value = (float)sum;
}

// Without inputs the average keeps its output.
void avg_sig(CtrlNode* n)
{
    const SumData* s = dataOf<SumData>(n);
    if (s->count <= 0) return;
    double sum = 0.0;
    for (int i = 0; i < s->count; i++) sum += *s->vals[i];
    n->value = (float)(sum / s->count);
}

void max_sig(CtrlNode* n)
{
    const SumData* s = dataOf<SumData>(n);
    float out = s->count > 0 ? *s->vals[0] : 0.0f;
    for (int i = 1; i < s->count; i++) out = std::fmax(out, *s->vals[i]);
    n->value = out;
}

void min_sig(CtrlNode* n)
{
    const SumData* s = dataOf<SumData>(n);
    float out = s->count > 0 ? *s->vals[0] : 0.0f;
    for (int i = 1; i < s->count; i++) out = std::fmin(out, *s->vals[i]);
    n->value = out;
}

// ---- Controllers ----------------------------------------------------------------------------

void pc_sig(CtrlNode* n)
{
    float kp = *dataOf<float>(n);
    float x = in1(n);
    n->value = x > 0.0f ? std::fmin(1.0f, x * kp) : 0.0f;
}

// The PI increment over a step of the stiff integrator, the input taken as linear over it,
// clamped to 0..1 where it turns: the increment w(s) = A s + B s^2 (s the share of the step)
// runs one way to its turn and back, and a clamp reached on the way out no longer holds
// the output on the way back, as over the many short steps the step stands for.
static float piFollowing(const PicData* c, float x, float dt)
{
    const double d = (double)x - c->prev_in, A = c->kp * d + c->ki * (double)c->prev_in * dt, B = 0.5 * c->ki * d * dt;
    const double w1 = A + B;
    double out = c->prev_out;
    if (B != 0.0 && -A / (2.0 * B) > 0.0 && -A / (2.0 * B) < 1.0) {
        const double turn = -A * A / (4.0 * B);
        out = clamp01((float)(out + turn));
        return clamp01((float)(out + w1 - turn));
    }
    return clamp01((float)(out + w1));
}

// Velocity form with a trapezoidal integral, clamped to 0..1.
void pic_sig(CtrlNode* n)
{
    PicData* c = dataOf<PicData>(n);
    float x = in1(n);
    if (_ctrlClock.follows) {
        n->value = piFollowing(c, x, elapsed());
    } else {
        float out = c->prev_out + c->kp * (x - c->prev_in) + 0.5f * elapsed() * c->ki * (c->prev_in + x);
        n->value = clamp01(out);
    }
    c->prev_in = x;
    c->prev_out = n->value;
}

// ---- Time-dependent signals -----------------------------------------------------------------

// in2 > 0 integrates in1 by the trapezoid rule, in2 < 0 resets, in2 = 0 holds (after
// closing the last half step of an integration that was running; under the stiff integrator
// a gate changes where a step starts, so nothing is left to close).
void int_sig(CtrlNode* n)
{
    IntData* d = dataOf<IntData>(n);
    if (!d->first_done) {
        d->first_done = 1;
        d->integral = 0.0;
        n->value = 0.0f;
        return;
    }
    float x = in1(n), gate = in2(n), dt = elapsed();
    if (gate > 0.0f) {
        d->integral += (d->prev_in1 + x) * 0.5f * dt;
    } else if (gate < 0.0f) {
        d->integral = 0.0;
    } else if (d->prev_in2 > 0.0f && !_ctrlClock.follows) {
        d->integral += d->prev_in1 * 0.5f * dt;
    }
    n->value = (float)d->integral;
    d->prev_in1 = x;
    d->prev_in2 = gate;
}

bool atListingTime(int t) { return _time_list <= 0 || t % _time_list == 0; }

// Integral (irs) and average (ars) over the listing step; both start again after a step
// that starts at a listing time. Over no time at all (a steady run with no time step)
// the average is the input itself.
static void listStepIntegral(CtrlNode* n, bool average)
{
    ListStepData* l = dataOf<ListStepData>(n);
    float x = in1(n), dt = elapsed();
    if (l->trapezoid) {
        l->integral += (l->prev_in + x) * 0.5f * dt;
        l->prev_in = x;
    } else {
        l->integral += x * dt;
    }
    l->elapsed += dt;
    if (!average) n->value = (float)l->integral;
    else n->value = l->elapsed > 0.0f ? (float)(l->integral / l->elapsed) : x;
    // Under the stiff integrator its steps move the node; the evaluation at a listing time
    // starts the new listing step.
    if (_ctrlClock.move == 0 && atListingTime(_stepStartTime)) {
        l->integral = 0.0;
        l->elapsed = 0.0f;
    }
}

void intrts_sig(CtrlNode* n) { listStepIntegral(n, false); }
void avgrts_sig(CtrlNode* n) { listStepIntegral(n, true); }

enum RavState { RAV_NEW = 0, RAV_ALLOCATED = 1, RAV_RUNNING = 2 };

// Average of the last N evaluations, N the window in time steps (at least 1), over a ring
// of N + 1 samples allocated on the first evaluation. An evaluation at the instant of the
// previous one takes the place of its sample.
void rav_sig(CtrlNode* n)
{
    RavData* r = dataOf<RavData>(n);
    float x;
    switch (r->state) {
    case RAV_NEW:
        r->ring_size = (int)((r->window + 0.5f) * _dti);
        if (r->ring_size < 1) r->ring_size = 1;
        r->ring = alc_vT<float>(0, r->ring_size, "rav");
        r->sum = 0.0;
        r->count = r->oldest = r->newest = 0;
        n->value = 0.0f;
        r->state = RAV_ALLOCATED;
        return;
    case RAV_ALLOCATED:
        x = in1(n);
        r->ring[0] = x;
        r->sum = x;
        r->count = 1;
        r->weight = 1.0;
        n->value = x;
        r->state = RAV_RUNNING;
        if (r->grid_integral) ravWindow_start(r, x);
        return;
    default:
        break;
    }
    x = in1(n);
    if (r->grid_integral) {
        n->value = ravWindow(r, x);
        return;
    }
    if (elapsed() <= 0.0f) {
        r->sum += x - r->ring[r->newest];
        r->ring[r->newest] = x;
        n->value = (float)(r->sum * r->weight);
        return;
    }
    const int N = r->ring_size;
    if (r->count < N) {
        r->count++;
        r->weight = 1.0 / r->count;
    } else {
        r->sum -= r->ring[r->oldest];
        if (++r->oldest > N) r->oldest = 0;
    }
    if (++r->newest > N) r->newest = 0;
    r->ring[r->newest] = x;
    r->sum += x;
    n->value = (float)(r->sum * r->weight);
}

void rav_free(CtrlNode* n)
{
    RavData* r = dataOf<RavData>(n);
    if (r->ring) r->ring = fre_vT(r->ring, 0, r->ring_size, "rav");
    if (r->grid_integral) r->grid_integral = fre_vT(r->grid_integral, 0, r->ring_size + 2, "rav");
    if (r->grid_input) r->grid_input = fre_vT(r->grid_input, 0, r->ring_size + 2, "rav");
    r->state = RAV_NEW;
}

// ---- The running average under the stiff integrator -------------------------------------------
//
// Its steps have lengths of their own, so the window is one of time: the average of the input
// over the last N time steps of the run (or over the time since the start, when shorter),
// from its integral. The integral is taken by the trapezoid rule over each step, and kept at
// every multiple of the time step together with the input there; the window's far end falls
// between two of them, where the input is taken as linear.

void ravWindow_prepare(CtrlNode* n)
{
    RavData* r = dataOf<RavData>(n);
    if (r->state == RAV_NEW || r->grid_integral) return;
    r->grid_integral = alc_vT<double>(0, r->ring_size + 2, "rav");
    r->grid_input = alc_vT<float>(0, r->ring_size + 2, "rav");
    if (r->state == RAV_RUNNING) ravWindow_start(r, n->value);
}

void ravWindow_start(RavData* r, float x)
{
    r->grid_integral[0] = 0.0;
    r->grid_input[0] = x;
    r->grids = 1;
    r->integral = r->at = 0.0;
    r->input = x;
}

namespace {

int ravSlots(const RavData* r) { return r->ring_size + 3; }
double ravGrid() { return _rcdat.time_step > 0 ? (double)_rcdat.time_step : 1.0; }

// Integral of the input from the instant t0 (input x0) over s seconds, the input moving
// linearly to x1 at the instant t1.
double linearIntegral(double t0, float x0, double t1, float x1, double s)
{
    const double slope = t1 > t0 ? ((double)x1 - x0) / (t1 - t0) : 0.0;
    return s * (x0 + 0.5 * slope * s);
}

// The integral from the start to the instant a, at or before where the node stands; an
// instant older than the grid times kept is taken at the oldest of them.
double ravIntegralAt(const RavData* r, double a)
{
    const double h = ravGrid();
    long long k = (long long)std::floor(a / h);
    if (k < 0) return 0.0;
    const long long oldest = std::max(0LL, r->grids - ravSlots(r));
    if (k < oldest) k = oldest;
    if (k >= r->grids) k = r->grids - 1;
    const int i = (int)(k % ravSlots(r));
    const double tk = (double)k * h;
    double t1 = r->at;
    float x1 = r->input;
    if (k + 1 < r->grids) {
        t1 = (double)(k + 1) * h;
        x1 = r->grid_input[(k + 1) % ravSlots(r)];
    }
    return r->grid_integral[i] + linearIntegral(tk, r->grid_input[i], t1, x1, std::fmax(0.0, a - tk));
}

}  // namespace

float ravWindow(RavData* r, float x)
{
    const double dt = _ctrlClock.span, t = r->at + dt, J = r->integral + 0.5 * ((double)r->input + x) * dt;
    const double W = (double)r->ring_size * ravGrid(), a = std::fmax(0.0, t - W);
    double Ja;
    if (a >= r->at) Ja = r->integral + linearIntegral(r->at, r->input, t, x, a - r->at);
    else Ja = ravIntegralAt(r, a);
    const float out = t > a ? (float)((J - Ja) / (t - a)) : x;
    if (_ctrlClock.move == 2 || dt == 0.0) return out;
    // The step keeps the grid times it passed, then stands at its end; taken back, the node
    // forgets those past where it then stands.
    const double h = ravGrid();
    while (r->grids > 1 && (double)(r->grids - 1) * h > t) r->grids--;
    for (long long k = r->grids; (double)k * h <= t; k = ++r->grids) {
        const double s = (double)k * h - r->at;
        const int i = (int)(k % ravSlots(r));
        r->grid_integral[i] = r->integral + linearIntegral(r->at, r->input, t, x, s);
        r->grid_input[i] = (float)(r->input + ((double)x - r->input) * s / dt);
    }
    r->integral = J;
    r->at = t;
    r->input = x;
    return out;
}

// Seconds since a change of a delay's input that an evaluation finds: taken at mid-step, or,
// under the stiff integrator, where its step started (its steps start at every switch,
// record and schedule point); and the share of the step's factor an exponential delay
// closes then, exp(-1/2) or all of it.
static float changedSince() { return _ctrlClock.follows ? elapsed() : 0.5f * elapsed(); }
static float changeShare() { return _ctrlClock.follows ? 1.0f : 0.6065306f; }

// Schedule delay: after a change of the input the output moves from where it was to the
// new input along the rising or falling day schedule, read at the time since the change.
void dls_sig(CtrlNode* n)
{
    DlsData* d = dataOf<DlsData>(n);
    float x = in1(n);
    if (!d->first_done) {
        d->first_done = 1;
        d->last_input = x;
        n->value = x;
        return;
    }
    float since;
    if (x == d->last_input && n->value == x) return;
    // A node resumed from a restart record has its output but no active schedule: the gap
    // between output and input is taken as a change now, as is a change of the input.
    if (x != d->last_input || !d->active) {
        d->last_input = x;
        d->step_change = x - n->value;
        d->active = d->step_change >= 0.0f ? d->rise : d->fall;
        since = changedSince();
        d->change_time = (int)((float)evaluatedAt() - since);
        d->change_frac = 0.0f;
        if (_ctrlClock.follows) {
            // The integrator's steps start where a switch put the input over, at any
            // fraction of a second: the schedule is read from there.
            const double at = evaluatedAt() - since;
            d->change_time = (int)std::floor(at);
            d->change_frac = (float)(at - d->change_time);
        }
    } else {
        since = (float)(evaluatedAt() - d->change_time - d->change_frac);
        if (since < 0.0f) {   // the change was on an earlier day
            d->change_time -= 86400;
            since = (float)(evaluatedAt() - d->change_time - d->change_frac);
        }
    }
    float s = sch_val(d->active, since);
    float D = d->step_change;
    n->value = D > 0.0f ? x - D * (1.0f - s) : x - s * D;
}

// The share of the gap between output and input x that the exponential delay closes in dt
// seconds: the rising time constant below the input, the falling one above it. Over the stiff
// integrator's steps, in double precision: in single precision 1 - exp(-dt / tau) is 0 for
// a step under some 1e-7 tau and grows in steps of 6e-8 beyond, a staircase in time that
// the integrator at a tight tolerance took for a right-hand side to resolve, step by step.
static float dlxFactor(const DlxData* d, float x, float out, float dt)
{
    if (x > out) return 1.0f - std::exp(-dt / (float)d->tau_rise);
    if (x < out) return 1.0f - std::exp(-dt / (float)d->tau_fall);
    return 0.0f;
}

static double dlxFactor(const DlxData* d, float x, double out, double dt)
{
    if (x > out) return -std::expm1(-dt / d->tau_rise);
    if (x < out) return -std::expm1(-dt / d->tau_fall);
    return 0.0;
}

// The delay's output after dt seconds from out, the input now x. Without a factor (a node
// resumed from a restart record has its output only) a gap between output and input starts
// a delay as a change of the input does.
template <class T> static T dlxStep(DlxData* d, float x, T out, T dt)
{
    if (x == d->last_input && (d->factor != 0.0f || out == x)) {
        if (dt == 0 || out == x) return out;
        const T f = dlxFactor(d, x, out, dt);
        d->factor = (float)f;
        return out - f * (out - x);
    }
    d->last_input = x;
    const T f = dlxFactor(d, x, out, dt);
    d->factor = (float)f;
    return out - f * (T)changeShare() * (out - x);
}

// Exponential delay with rising and falling time constants; a change is taken at mid-step,
// so its first step moves by exp(-1/2) of the full factor. The output approaches the input
// from one side, so that side names the time constant at every step. Over the stiff
// integrator's steps it moves in double precision: in single precision a step that moves
// it by less than half the float's spacing leaves it where it was, and short steps stopped
// it short of its input. It is rounded where the network is evaluated, as a restart record
// holds it.
void dlx_sig(CtrlNode* n)
{
    DlxData* d = dataOf<DlxData>(n);
    float x = in1(n);
    if (!d->first_done) {
        d->first_done = 1;
        d->last_input = x;
        d->factor = 0.0f;
        n->value = x;
        d->out = x;
        return;
    }
    const float dt = elapsed();
    if (_ctrlClock.follows && _ctrlClock.move != 0) {
        d->out = dlxStep<double>(d, x, d->out, _ctrlClock.span);
        n->value = (float)d->out;
        return;
    }
    n->value = dlxStep<float>(d, x, n->value, dt);
    d->out = n->value;
}

}  // namespace vexlar

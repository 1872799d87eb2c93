// The control network at run time: evaluation of every control node in sequence order,
// the questions main asks about it, and the control log file (".log") of logged nodes.
#pragma once
#include <cstdio>

namespace vexlar {

extern FILE* _ulogc;   // control log, null while not open

// Evaluates every node in sequence order at the instant _stepEndTime of day _dayofy; with
// write set and the log open, logs a row when the step starts at a listing time.
void ctrl_sim(int write);
bool haveCtrlNode_byType(int type);   // a node of that type is in the sequence
// Whether the network needs the listing times: a listing-step integral or average, or an
// open control log.
bool haveCtrlNode_usesListTime();
int ctrl_NeedCvfDvf(int type);   // 3: continuous values used, 4: discrete values used
void ctrl_free();                // releases the running averages' rings, resets the clock
void set_ulogc_open();

// ---- The network between its evaluations (stiff integrator) ---------------------------------
// Sizes the store of the last evaluation's outputs; called once before the time loop.
void ctrlTrial_prepare();
// The network at the instant t [s of today] between two evaluations, from the inputs as
// they stand then: nodes without state follow their inputs, hysteresis and band switches
// start from the state of the last evaluation, and nodes that advance with time (lagged
// sensors, integrators, averages, delays, PI controllers) move by their own laws from the
// instant of the integrator's last step to t. Nothing of the state moves: the next ctrl_sim
// evaluates from the last evaluation's outputs.
void ctrl_trial(double t);
// From here on the nodes that advance with time move with the integrator's steps, from the
// instant t of day `day`, and no longer with the whole seconds of the network's evaluations.
void ctrlAdvance_follow(int day, double t);
// After an integrator step that ended at t [s of today] (or a solution taken back to t),
// with the nodes and inputs at t: the nodes that advance with time move there by their laws.
void ctrlAdvance_step(double t);
// The switches of the network as root functions of the integrator, zero where a decision
// flips: a hysteresis leaving its dead band (two each), a band switch reaching its
// threshold, bin, lls and uls at their thresholds, and, or and xor at each input's. A
// switch whose inputs hold between freezes (switches, constants, plain nodes of them
// only) has none: its inputs' roots stop the step. Between freezes each switch holds the
// output it was frozen at and a hysteresis in its dead band holds there, so that no
// integrator step sees a switch before its root is found. A freeze evaluates the network in
// its dependency order, each node from its inputs' new outputs; a switch whose root was
// reached (reached: per function, nonzero where its root was found, positive crossing
// upwards) takes the far side.
int ctrlSwitch_count();
void ctrlSwitch_freeze(const int* reached);
// The functions' values (ctrlSwitch_count of them) after ctrl_trial; raw: a sliding
// comparator's own function rather than its distance from the edges of its band.
void ctrlSwitch_values(double* g, bool raw = false);
// A comparator without a dead band whose root lies where its decision flips back at once
// slides: its output is held at the share of the time it is on that holds its input at the
// threshold, until its function leaves a narrow band around the threshold, where the next
// freeze puts it on that side. Root function k's switch: whether it may slide; its output;
// the side of its threshold the last freeze put it on (+1 above, -1 below); whether it
// slides; the output it gives above its threshold. hold sets its output until the next
// freeze, put puts it on a side of its threshold with an output, slide makes it slide with
// output share.
bool ctrlSwitch_canSlide(int k);
float ctrlSwitch_output(int k);
int ctrlSwitch_side(int k);
bool ctrlSwitch_sliding(int k);
float ctrlSwitch_above(int k);
void ctrlSwitch_hold(int k, float out);
void ctrlSwitch_put(int k, float out, int side);
void ctrlSwitch_slide(int k, float share);
// The half-width of the band a comparator slides in, from its inputs as they stand.
double ctrlSwitch_band(int k);
void set_ulogc_close(int remove);

}  // namespace vexlar

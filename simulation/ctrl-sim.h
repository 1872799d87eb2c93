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
// The switches of the network as root functions of the integrator, zero where an output
// jumps or starts to move: a hysteresis leaving its dead band (two each), a band switch
// reaching its threshold, bin, lls and uls at their thresholds, and, or and xor at each
// input's (two each). Between freezes each switch holds the output it was frozen at and a
// hysteresis in its dead band holds there, so that no integrator step sees a switch before
// its root is found; each freeze takes the network as it stands, a switch whose root was
// reached (reached: per function, nonzero where its root was found) taking the far side.
int ctrlSwitch_count();
void ctrlSwitch_freeze(const int* reached);
// The functions' values (ctrlSwitch_count of them) after ctrl_trial.
void ctrlSwitch_values(double* g);
void set_ulogc_close(int remove);

}  // namespace vexlar

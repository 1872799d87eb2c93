// The Controls section: one CtrlNode per record, its signal function bound by its type
// keyword, its sequence and input numbers checked, and the type's own data read. The
// network build later binds the inputs and links the nodes in sequence order.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common-src/convert.h"
#include "common-src/messages.h"
#include "common-src/prj-read.h"
#include "common-src/prj-read-common.h"
#include "common-src/tokens.h"
#include "model/prj-records.h"
#include "model/schedules.h"
#include "model/prj-common.h"
#include "simulation/ctrl-signals.h"

namespace vexlar {

// Type keywords in type-number order, ended by the empty entry that lin_search needs; a keyword's
// position is the node type and indexes _pfcs. "sns" appears twice, and the second slot's _pfcs
// entry is null.
const char* const _ctrl_names[CT_NTYPES + 1] = {
    "sns", "sch", "set", "cvf", "dvf", "log", "pas", "mod", "hys", "abs", "bin", "dls", "dlx",
    "int", "rav", "inv", "and", "or", "xor", "add", "sub", "mul", "div", "sum", "avg", "max",
    "min", "lls", "uls", "lbs", "ubs", "llc", "ulc", "pc1", "pi1", "sup", "sns", "exp", "lgn",
    "lg1", "pow", "sqt", "ply", "sin", "cos", "tan", "mdu", "cel", "flr", "sph", "irs", "ars", ""};

// Signal function per type, in the same order as _ctrl_names; "sph" (position 49) is bound to
// pas_sig, the same function as "pas".
const CTRL_SIGNAL_FN _pfcs[CT_NTYPES] = {
    sns_sig, sch_sig, set_sig, cvf_sig, dvf_sig, log_sig, pas_sig, mod_sig, hys_sig, abs_sig,
    bin_sig, dls_sig, dlx_sig, int_sig, rav_sig, inv_sig, and_sig, or_sig, xor_sig, add_sig,
    sub_sig, mul_sig, div_sig, sum_sig, avg_sig, max_sig, min_sig, lls_sig, uls_sig, lbs_sig,
    ubs_sig, llc_sig, ulc_sig, pc_sig, pic_sig, sup_sig, nullptr, exp_sig, ln_sig, log10_sig,
    pow_sig, sqrt_sig, poly_sig, sin_sig, cos_sig, tan_sig, fmod_sig, ceil_sig, floor_sig,
    pas_sig, intrts_sig, avgrts_sig,
};

static float* float_block(size_t n, const char* tag)
{
    // Control data lives in the run's pool _ms, like the nodes themselves.
    return static_cast<float*>(alc_ec(&_ms, n * sizeof(float), tag));
}

static void read_sensor(CtrlNode* node)
{
    // The sensor's record is split across lines; the line number is taken after the first field so
    // check_sensor can later point its ERROR at this line.
    SensorData* s = alc_ecT<SensorData>(&_ms, "sns");
    node->data = s;
    s->offset = readR4(1);
    s->line = nxtline();
    s->scale = readR4(0);
    s->tau = readR4(0);
    readR4(0);
    s->sensed_number = readIX(0);
    s->sensed_kind = (int16_t)readI2(0);
    s->measure = (int16_t)readI2(0);
    prj_read_floats(s->location, 3, 0);
    readI2(0);
    prj_read_name(s->species_name, sizeof s->species_name);
    // Only a mass-fraction sensor (measure 0) names a species. ctm_name_chk compares against
    // _string, so the name is copied there first; an unknown name gives _nctm.
    if (s->measure == 0) {
        strcpy(_string, s->species_name);
        s->species = (int16_t)ctm_name_chk();
    }
}

static void read_week_schedule(CtrlNode* node)
{
    int w = readIX(1);
    // prj_ref returns nonzero after reporting an out-of-range number; the node then keeps no data.
    // use_count counts the controls that use the schedule.
    if (prj_ref(w, 1, _nwsch, "Invalid week-schedule number, control ", node->number)) return;
    WeekSchedRec* ws = _WschList[w];
    ws->use_count++;
    node->data = ws;
}

static void read_log(CtrlNode* node)
{
    LogData* g = alc_ecT<LogData>(&_ms, "log");
    node->data = g;
    g->offset = readR4(1);
    g->scale = readR4(0);
    readI2(0);
    prj_read_name(g->heading, sizeof g->heading);
    prj_read_name(g->units, sizeof g->units);
    _nlogc++;
}

static void read_day_delays(CtrlNode* node)
{
    DlsData* d = alc_ecT<DlsData>(&_ms, "dls");
    node->data = d;
    // Rise and fall schedules are read in that order, the first on a new line. An invalid number
    // leaves that end unset and moves on to the other. active_flag marks the schedule as used.
    DaySchedRec** ends[2] = {&d->rise, &d->fall};
    for (int i = 0; i < 2; i++) {
        int n = readIX(i == 0 ? 1 : 0);
        if (prj_ref(n, 1, _ndsch, "Invalid day-schedule number, control ", node->number))
            continue;
        *ends[i] = _DschList[n];
        _DschList[n]->active_flag = 1;
    }
}

static void read_exp_delay(CtrlNode* node)
{
    DlxData* d = alc_ecT<DlxData>(&_ms, "dlx");
    node->data = d;
    // Both time constants are read as H:MM:SS times.
    d->tau_rise = readHMS(1);
    d->tau_fall = readHMS(0);
}

static void read_node_list(CtrlNode* node, int nctrl)
{
    SumData* s = alc_ecT<SumData>(&_ms, "sum");
    node->data = s;
    // The count comes first, on a new line. It is refused if negative or larger than the rest of
    // the file can hold, so nothing is sized by a bad count.
    int n = (int16_t)readI2(1);
    if (n < 0) {
        error(ERROR, __FILE__, __LINE__, "Invalid input count, control ", intstr(node->number),
              "");
        return;
    }
    if (!prj_subcount_fits(n, "Controls", node->number)) return;
    s->count = n;
    // A count of 0 leaves cnode and vals unallocated.
    if (n == 0) return;
    s->cnode = static_cast<int*>(alc_ec(&_ms, n * sizeof(int), "cnode"));
    s->vals = static_cast<float**>(alc_ec(&_ms, n * sizeof(float*), "vals"));
    for (int i = 0; i < n && prj_more(); i++) {
        s->cnode[i] = readIX(0);
        // Each input number is checked against 1..nctrl and stored even when it is reported.
        prj_ref(s->cnode[i], 1, nctrl, "Invalid control node number, node ", node->number);
    }
}

static void read_poly(CtrlNode* node)
{
    PolyData* p = alc_ecT<PolyData>(&_ms, "poly");
    node->data = p;
    p->degree = readI4(1);
    if (p->degree < 0) {
        error(ERROR, __FILE__, __LINE__, "Invalid polynomial degree, control ",
              intstr(node->number), "");
        p->degree = 0;
        return;
    }
    // The degree + 1 coefficients must still be in the file; a degree beyond that is refused
    // before anything is sized by it.
    if (!prj_subcount_fits(p->degree, "Controls", node->number)) {
        p->degree = 0;
        return;
    }
    // Degree d has d + 1 coefficients; for example, degree 2 reads 3 floats.
    int ncoef = p->degree + 1;
    p->coef = float_block(ncoef, "polya");
    for (int i = 0; i < ncoef && prj_more(); i++) p->coef[i] = readR4(0);
}

// A record of n floats read in order, the first on a new line: each field is named, so
// the values are read one by one into them.
template <class T> static T* float_record(CtrlNode* node, const char* tag,
                                          std::initializer_list<float T::*> fields)
{
    T* r = alc_ecT<T>(&_ms, tag);
    node->data = r;
    int newline = 1;
    // Only the first field is read from a new line; the rest follow on that line in the listed
    // order.
    for (float T::*f : fields) {
        r->*f = readR4(newline);
        newline = 0;
    }
    return r;
}

// One float on a new line.
static void read_float_data(CtrlNode* node, const char* tag)
{
    float* f = float_block(1, tag);
    node->data = f;
    *f = readR4(1);
}

static void read_ctrl_data(CtrlNode* node, int nctrl)
{
    // Every type that needs data has its own case, each reading that type's fields in file order;
    // types not listed read nothing more.
    switch (node->type) {
    case CT_SNS: read_sensor(node); break;
    case CT_SCH: read_week_schedule(node); break;
    case CT_SET: read_float_data(node, "set"); break;
    case CT_CVF:
    case CT_DVF: {
        char* name = static_cast<char*>(alc_ec(&_ms, 16, "cdv"));
        prj_read_name(name, 16);
        node->data = name;
        break;
    }
    case CT_LOG: read_log(node); break;
    case CT_MOD: float_record<ModData>(node, "mod", {&ModData::offset, &ModData::scale}); break;
    case CT_HYS:
        float_record<HysData>(node, "hys", {&HysData::width, &HysData::gain, &HysData::state});
        break;
    case CT_DLS: read_day_delays(node); break;
    case CT_DLX: read_exp_delay(node); break;
    // The integrator reads nothing; its record only holds state.
    case CT_INT: node->data = alc_ecT<IntData>(&_ms, "int"); break;
    case CT_RAV: {
        RavData* r = alc_ecT<RavData>(&_ms, "rav");
        node->data = r;
        r->window = readHMS(1);
        break;
    }
    case CT_SUM: case CT_AVG: case CT_MAX: case CT_MIN: read_node_list(node, nctrl); break;
    case CT_LBS: case CT_UBS: read_float_data(node, "bnd"); break;
    case CT_PC1: read_float_data(node, "pc"); break;
    case CT_PI1:
        float_record<PicData>(node, "pic", {&PicData::kp, &PicData::ki, &PicData::prev_out,
                                            &PicData::prev_in});
        break;
    case CT_SUP:
        // Three integers are read and discarded so the stream stays aligned with the next record.
        for (int i = 0; i < 3; i++) readI2(i == 0 ? 1 : 0);
        break;
    case CT_PLY: read_poly(node); break;
    case CT_IRS: case CT_ARS: {
        ListStepData* l = alc_ecT<ListStepData>(&_ms, "int");
        node->data = l;
        // The trapezoid flag is read on the current line, not a new one.
        l->trapezoid = readIX(0);
        break;
    }
    default: break;   // no data
    }
}

// An input node number: 0 (none) to nctrl, else an ERROR and not stored.
static void read_input(int* dst, int nctrl, int k)
{
    int n = readIX(0);
    // prj_ref returns 0 when n lies in 0..nctrl, where 0 means no input. An invalid number leaves
    // *dst untouched.
    if (prj_ref(n, 0, nctrl, "Invalid control node number, node ", k) == 0) *dst = n;
}

static void read_ctrl_record(int k, void* ctx)
{
    // ctx is ctrl_read's count of nodes, which bounds sequence and input numbers.
    int nctrl = *static_cast<int*>(ctx);
    CtrlNode* node = alc_ecT<CtrlNode>(&_ms, "ctrl");
    _CtrlList[k] = node;
    node->number = k;
    // The keyword is a word of any length: an unknown one is reported as such, not as an
    // overlong name.
    nxtwrd(_string, NXT_WORD, sizeof _string);
    // An unknown keyword is reported by lin_search and gives the position of the empty entry,
    // which is CT_NTYPES.
    int type = lin_search(_string, _ctrl_names);
    node->type = (int16_t)type;
    node->sequence = readIX(0);
    // check_sequence indexes by sequence number, so this range check must hold before it runs.
    if (node->sequence < 1 || node->sequence > nctrl)
        error(ERROR, __FILE__, __LINE__, "Control node ", intstr(k),
              " has invalid sequence number", "");
    node->flags = (int16_t)readI2(0);
    readI2(0);
    read_input(&node->in1_number, nctrl, k);
    read_input(&node->in2_number, nctrl, k);
    prj_read_name(node->name, sizeof node->name);
    prj_skip_description();
    // The whole record is read before a bad type is refused, so the next record starts in the
    // right place. The CT_SNS2 slot has no signal function.
    if (type >= CT_NTYPES || type == CT_SNS2) {
        error(ERROR, __FILE__, __LINE__, "Invalid control type ", intstr(type), "");
        return;
    }
    node->signal_fn = _pfcs[type];
    read_ctrl_data(node, nctrl);
}

// Every sequence number may be given to one node only.
static void check_sequence(int n)
{
    // One slot per sequence number, 1..n; a slot already filled means a second node claimed that
    // number.
    CtrlNode** seq = alc_vT<CtrlNode*>(1, n, "ctrltmp");
    for (int k = 1; k <= n; k++) {
        CtrlNode* node = _CtrlList[k];
        // For example, if nodes 1, 2 and 3 have sequences 2, 1 and 2, node 3 is reported. Checking
        // stops at the first repeat.
        if (seq[node->sequence]) {
            error(ERROR, __FILE__, __LINE__, "Control node ", intstr(node->number),
                  " sequenced twice", "");
            break;
        }
        seq[node->sequence] = node;
    }
    fre_vT(seq, 1, n, "ctrltmp");
}

// ---- Sensors, once every section is read ---------------------------------------------------

namespace {

// Appended to every sensor ERROR, so the message itself explains the fields it refers to.
const char* const SENSOR_WORDS =
    "; a sensor's line holds its offset, scale, time constant, a word not used, the number sensed, "
    "its kind (1 zone, 2 path, 3 junction, 4 duct, 5 occupant, 6 terminal), the measure (0 mass "
    "fraction, 1 temperature, 2 flow, 3 pressure, 4 gauge pressure, 5 occupancy), x, y, z, a word "
    "not used and the species";

struct SensedKind {
    const char* name;   // "path"
    int count;          // of the project
    const char* measures;   // those it takes, as digits
    const char* said;       // the same for the message
};

// Gives the kind's name, how many of it the project has, and the measures it accepts. Terminals
// are counted and numbered as junctions. An unknown kind gives a null name.
SensedKind sensed_kind(int kind)
{
    switch (kind) {
    case 1: return {"zone", _nzone, "01345", "0, 1, 3, 4 or 5"};
    case 2: return {"path", _npath, "23", "2 or 3"};
    case 3: return {"junction", _njct, "01345", "0, 1, 3, 4 or 5"};
    case 4: return {"duct", _ndct, "23", "2 or 3"};
    case 5: return {"occupant", _npexp, "0", "0"};
    case 6: return {"terminal", _njct, "01234", "0 to 4"};
    default: return {nullptr, 0, "", ""};
    }
}

// One sensor; 1 after its ERROR.
int check_sensor(const CtrlNode* c)
{
    const SensorData* s = static_cast<const SensorData*>(c->data);
    // Sets the place line of the ERRORs below to the sensor's own line in the Controls section.
    prj_at_line("Controls", c->number, s->line);
    SensedKind k = sensed_kind(s->sensed_kind);
    int n = s->sensed_number;
    if (!k.name) {
        errorf(ERROR, __FILE__, __LINE__, "Invalid sensor type %d, control %d%s", s->sensed_kind, c->number,
               SENSOR_WORDS);
        return 1;
    }
    // A zone sensor with number -1 senses the ambient and skips the range check.
    bool ambient = s->sensed_kind == 1 && n == -1;
    if (!ambient && (n < 1 || n > k.count)) {
        char has[64];
        if (k.count > 0) snprintf(has, sizeof has, "the project's %ss are numbered 1 to %d", k.name, k.count);
        else snprintf(has, sizeof has, "the project has no %ss", k.name);
        errorf(ERROR, __FILE__, __LINE__, "Invalid %s %d, control %d: %s%s", k.name, n, c->number, has, SENSOR_WORDS);
        return 1;
    }
    bool flowOrDp = s->measure == 2 || s->measure == 3;
    // The 0..9 test makes '0' + measure a digit before strchr looks for it. For example, a path
    // sensor with measure 1 looks for '1' in "23" and is refused.
    if (s->measure < 0 || s->measure > 9 || !std::strchr(k.measures, '0' + s->measure)) {
        errorf(ERROR, __FILE__, __LINE__, "Invalid measure %d, control %d: a %s sensor measures %s%s", s->measure,
               c->number, k.name, k.said, SENSOR_WORDS);
        return 1;
    }
    // A flow or pressure-difference terminal sensor needs junction n to have a terminal type above
    // 0.
    if (s->sensed_kind == 6 && flowOrDp && _JctList[n]->term_type <= 0) {
        errorf(ERROR, __FILE__, __LINE__, "Invalid terminal %d, control %d: junction %d has no terminal whose %s "
               "the sensor could measure", n, c->number, n, s->measure == 2 ? "flow" : "pressure difference");
        return 1;
    }
    return 0;
}

}  // namespace

void ctrl_check_sensors()
{
    // Runs only after every section is read, because the counts and junction list come from later
    // sections. Checking stops at the first sensor reported.
    for (int k = 1; k <= _nctrl; k++) {
        const CtrlNode* c = _CtrlList[k];
        if (c && c->type == CT_SNS && c->data && check_sensor(c)) return;
    }
}

int ctrl_read()
{
    _Ctrl0 = nullptr;
    _nlogc = 0;
    int n = prj_section_count("Controls");
    _nctrl = n;
    _CtrlList = prj_list<CtrlNode>(n, "CtLst");
    // n is passed as the records' context so each record can check numbers against the node count.
    prj_read_records(n, "Control number mis-match: ", read_ctrl_record, &n);
    // Skipped after any ERROR, since an out-of-range sequence number would index outside
    // check_sequence's array.
    if (n > 0 && prj_errors() == 0) check_sequence(n);
    prj_section_end("Controls");
    return n;
}

}  // namespace vexlar

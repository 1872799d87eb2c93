// The weather file: a table of every day's day of week, day type and daylight-saving
// flag, and timed records of ambient temperature, barometric pressure, wind speed, wind
// direction and humidity ratio. Each reading interpolates between the two records that
// enclose the clock (the wind direction along the shorter arc) and writes the ambient
// state into the shared weather record, the ambient node and the calendar.
#include <cmath>
#include <cstring>

#include "common-src/convert.h"
#include "common-src/memory.h"
#include "common-src/messages.h"
#include "common-src/tokens.h"
#include "model/network.h"
#include "model/prj-data.h"
#include "model/run-control.h"
#include "model/clock.h"
#include "simulation/weather-int.h"
#include "simulation/weather.h"

namespace vexlar {

FILE* _uwth = nullptr;

namespace {

const double LEAST_AMBIENT_K = 150.0;   // below it, a temperature is taken for Celsius

enum { W_T, W_PBAR, W_WS, W_WD, W_HR, W_NVALS = 10 };   // positions in a record; 6 to 10 unused

double wthVals[3][W_NVALS];   // earlier record, later record, current values
uint8_t wthCheck = 0;         // the low-temperature check is still to be made, once a run
uint8_t* dyw = nullptr;       // 1..365: day of week
uint8_t* dyt = nullptr;       // 1..365: day type
uint8_t* dst = nullptr;       // 1..365: daylight-saving indicator

// The first record read below 200 K, reported by the reading that read it: an ERROR inside
// the record's reading would end the run, and this one is only counted.
struct {
    int line, day, time;   // line 0: none noted
    double kelvin;
} cold = {0, 0, 0, 0.0};

void wth_shift() { std::memcpy(wthVals[0], wthVals[1], sizeof wthVals[1]); }

int wth_read();
TimedFile wth = {"WTH", "weather file", "Bad weather file: ", "weather file", "weather file", &_uwth, _WTHfile,
                 {}, wth_shift, wth_read, 0, {},
                 "a record is a date m/d, a time h:mm:ss and ten numbers: temperature [K], barometric "
                 "pressure [Pa], wind speed [m/s], wind direction [degrees], humidity ratio [g/kg] and "
                 "five more, read and not used"};

// Every value ends up in single precision (the ambient record, the interpolated extras
// alike), so a word beyond that range is refused rather than turned into inf.
// A temperature below 150 K is no outdoor air anywhere: degrees Celsius written where
// kelvin belong. It is refused at its value, before any density is taken from it; so is a
// barometric pressure that leaves no air (kPa written where Pa belong), as Run Control's is.
int wth_read()
{
    for (double& v : wthVals[1]) {
        if (tf_single(0, &v)) return 1;
        if (&v == &wthVals[1][W_T] && v < LEAST_AMBIENT_K) {
            errorf(ERROR, __FILE__, __LINE__, "Ambient temperature %g K is below %g K: the weather file "
                   "gives temperatures in K (20 C is 293.15 K)", v, LEAST_AMBIENT_K);
            return 1;
        }
        if (&v == &wthVals[1][W_T] && wthCheck && cold.line == 0 && v < 200.0)
            cold = {nxtline(), wth.bracket.day1, wth.bracket.time1, v};
        if (&v == &wthVals[1][W_PBAR] && !(v / (DRY_AIR_GAS_CONST * wthVals[1][W_T]) >= LEAST_AIR_DENSITY)) {
            errorf(ERROR, __FILE__, __LINE__, "Barometric pressure %g Pa leaves outdoor air of %g kg/m3: the "
                   "weather file gives pressures in Pa (101325 at sea level)", v,
                   v / (DRY_AIR_GAS_CONST * wthVals[1][W_T]));
            return 1;
        }
    }
    return 0;
}

// The ERROR of the first record below 200 K, once a run.
void report_cold()
{
    if (!wthCheck || cold.line == 0) return;
    errorf(ERROR, __FILE__, __LINE__,
           " Ambient temperature < 200K\n  in %s, line %d, the record of %s %s: %g K; the weather file "
           "gives temperatures in K (20 C is 293.15 K)", wth.name, cold.line, datxstr(cold.day),
           timestr(cold.time), cold.kelvin);
    wthCheck = 0;
}

// Directions in [0, 360).
double wrap_degrees(double deg) { return deg - 360.0 * std::floor(deg / 360.0); }

// Both directions in [0, 360), then 360 added to the smaller when they are more than 180
// degrees apart, so that the interpolation between them takes the shorter arc.
void shorter_arc(double* earlier, double* later)
{
    *earlier = wrap_degrees(*earlier);
    *later = wrap_degrees(*later);
    if (std::fabs(*later - *earlier) > 180.0) {
        if (*later < *earlier) *later += 360.0;
        else *earlier += 360.0;
    }
}

// One line per day from the first date to the last; a day of week out of range is warned
// about at the file's first reading only (`warn`), not again each time it starts over.
void read_day_table(int first, int last, int warn)
{
    static char word[4096];
    for (int d = first; d <= last; d++) {
        tf_at_table("the day table, one line a day from the first date to the last: the date m/d, "
                    "the day of week 1 to 7, the day type 1 to 12, the daylight-saving flag 0 or 1 and "
                    "one number more", d);
        word[0] = '\0';
        int read = 0;
        if (!nxtwrd(word, NXT_FIRST_WORD, sizeof word) || datxcon(word, &read) != 0 || read != d)
            error(FATAL, __FILE__, __LINE__, "Incorrect weather file date: ", word, "");
        int dow = readIX(0), type = readIX(0), saving = readIX(0);
        readR8(0);
        // A WARNING gets no place line of its own: the file and line follow its text.
        if (warn && (dow < 1 || dow > 7))
            errorf(WARNING, __FILE__, __LINE__,
                   "Invalid day of week in weather file; day %s: %d in %s, line %d, where 1 to 7 belongs",
                   datxstr(d), dow, wth.name, nxtline());
        if (type < 1 || type > 12)
            error(FATAL, __FILE__, __LINE__, "Invalid day type in weather file; day ", datxstr(d), "");
        dyw[d] = (uint8_t)dow;
        dyt[d] = (uint8_t)type;
        dst[d] = saving != 0;
    }
}

void set_calendar(int day)
{
    _dayofw = dyw[day];
    _daytyp = dyt[day];
    _DSTind = dst[day];
}

void set_ambient(const double* v)
{
    _wthdat.Pbar = v[W_PBAR];
    _wthdat.Tambt = (float)v[W_T];
    _wthdat.WS = (float)v[W_WS];
    _wthdat.WD = (float)(v[W_WD] >= 360.0 ? v[W_WD] - 360.0 : v[W_WD]);
    _wthdat.HR = (float)(v[W_HR] / 1000.0);
    if (!_pambt) return;
    _pambt->temperature = v[W_T];
    _pambt->pressure = 0.0;
    if (_wthdat.h2o_index >= 0 && _pambt->mf)
        _pambt->mf[_wthdat.h2o_index] = _wthdat.HR / (1.0 + _wthdat.HR);
}

// The current values d seconds before the later record over the span s, and the ambient.
void setAt(double d, int s)
{
    for (int i = 0; i < W_NVALS; i++) wthVals[2][i] = tf_lerp(wthVals[0][i], wthVals[1][i], d, s);
    set_ambient(wthVals[2]);
}

}  // namespace

void WTH_init(int day0, int day1, int allocate)
{
    // Every record is checked by the reading ahead of the run: a cold one is reported once,
    // not again as the run reads it, nor at each later pass over the file.
    if (allocate) {
        wthCheck = 1;
        cold.line = 0;
    }
    tf_open(&wth);
    static const char* const version[] = {"2.0"};
    tf_header(&wth, "WeatherFile", version, 1);
    int first, last;
    tf_dates(&wth, day0, day1, FATAL, &first, &last);
    if (!dyw) {
        dyw = alc_vT<uint8_t>(1, 365, "dyw");
        dyt = alc_vT<uint8_t>(1, 365, "dyt");
        dst = alc_vT<uint8_t>(1, 365, "dst");
    }
    read_day_table(first, last, allocate);
    set_calendar(day0);
    tf_first_record(&wth);
}

int WTH_get(int day, int time, int start)
{
    int nread;
    int d = tf_advance(&wth, day, time, start, &nread);
    if (nread > 0) shorter_arc(&wthVals[0][W_WD], &wthVals[1][W_WD]);
    report_cold();
    if (dyw[day] != _dayofw) set_calendar(day);
    setAt(d, d > 0 ? tf_span(&wth) : 1);
    if (_list > 1)
        ulog_printf("  WTH: %g C, %g Pa, %g m/s, %g deg, %g g/kg\n", _wthdat.Tambt - 273.15f, _wthdat.Pbar,
                    _wthdat.WS, _wthdat.WD, wthVals[2][W_HR]);
    return d;
}

void WTH_at(double t)
{
    int s;
    double d = tf_toLater(&wth, t, &s);
    setAt(d, s);
}

int WTH_get_day_type(int day) { return dyt ? dyt[day] : 1; }

void WTH_close()
{
    if (dyw) {
        dyw = fre_vT(dyw, 1, 365, "dyw");
        dyt = fre_vT(dyt, 1, 365, "dyt");
        dst = fre_vT(dst, 1, 365, "dst");
    }
    if (_uwth) fclose(_uwth);
    _uwth = nullptr;
}

}  // namespace vexlar

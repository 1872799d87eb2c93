// The CFD zone's result file (".ret"): a table of its inlets and outlets and a dump of the
// cell-centre fields over the print window, written at the end of each solution. The
// stream stays open for the run; each result is written from the file's start and the file
// is cut at its end, so a shorter result never leaves the tail of a longer one behind.
// Also the write checks of every file the zone writes: a file that cannot be created, or
// whose bytes do not all reach it, is an ERROR naming it and counts against the run.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <ctime>
#include <initializer_list>
#include <unistd.h>

#include "cfd/cfd-int.h"
#include "common-src/messages.h"
#include "common-src/paths.h"
#include "model/run-control.h"

namespace vexlar {

int cfd_write_failures = 0;

void cfd_write_failed(const char* text, const char* path, const char* detail)
{
    cfd_write_failures++;
    if (detail && detail[0])
        error(ERROR, __FILE__, __LINE__, text, path, ": ", detail, "");
    else
        error(ERROR, __FILE__, __LINE__, text, path, "");
}

const char* cfd_zone_path(const char* ext)
{
    pathmerge(_cfdprj, sizeof _cfdprj, _cfdpdrive, _cfdpdir, _cfdpname, ext);
    return _cfdprj;
}

CfdState cfd_state;

namespace {
int endsWith(const char* s, const char* tail)
{
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}
}  // namespace

namespace {
const unsigned STAGED_CPR = 1u << 31;

// The bit of path among the zone's files (STAGED_CPR for the coupling restart), 0 for
// another file.
unsigned zoneFileBit(const char* path)
{
    if (endsWith(path, ".cpr")) return STAGED_CPR;
    for (int k = 0; cfd_zone_files[k].ext; k++)
        if (endsWith(path, cfd_zone_files[k].ext)) return 1u << k;
    return 0;
}

// The surface pressure file is read back by the network as soon as it is written, so it
// always takes its own name.
bool stagedFile(unsigned bit)
{
    return cfd_state.staging && bit && bit != zoneFileBit(".ewc");
}

std::string stagingPath(const char* path) { return std::string(path) + ".tmp"; }

// Each staged file, by its own name (in _cfdprj).
template <class Fn> void forStaged(Fn f)
{
    for (int k = 0; cfd_zone_files[k].ext; k++)
        if (cfd_state.staged >> k & 1u) f(cfd_zone_path(cfd_zone_files[k].ext), 1u << k);
    if (cfd_state.staged & STAGED_CPR) f(cfd_cpr_path(), STAGED_CPR);
}
}  // namespace

FILE* cfd_create(const char* path, const char* mode, const char* text)
{
    unsigned bit = zoneFileBit(path);
    if (endsWith(path, ".var")) cfd_state.var_written = 1;
    if (endsWith(path, ".cpr")) cfd_state.cpr_written = 1;
    if (stagedFile(bit)) {
        std::string staged = stagingPath(path);
        // A file of the staging name that this run did not make (a run stopped before its
        // results began leaves them, and so may the user) is not replaced without a word.
        if (!(cfd_state.staged & bit) && access(staged.c_str(), F_OK) == 0)
            error(WARNING, __FILE__, __LINE__, "Replacing ", staged.c_str(),
                  ": the CFD zone writes its file under that name until its results begin", "");
        cfd_state.staged |= bit;
        FILE* f = openFile(staged.c_str(), mode);
        if (!f) cfd_write_failed(text, staged.c_str(), strerror(errno));
        return f;
    }
    if (bit != STAGED_CPR) cfd_state.created |= bit;
    FILE* f = openFile(path, mode);
    if (!f) cfd_write_failed(text, path, strerror(errno));
    return f;
}

void cfd_stage_results()
{
    cfd_state.staging = true;
    cfd_state.staged = 0;
}

// A staged file that cannot take its own name leaves the earlier run's file of that name
// as it was, and is no file of this run's: it goes, and the run cannot end as a success.
void cfd_results_begin()
{
    forStaged([](const char* path, unsigned bit) {
        std::string staged = stagingPath(path);
        if (rename(staged.c_str(), path) != 0) {
            cfd_write_failed("Could not name CFD zone file ", path, strerror(errno));
            remove(staged.c_str());
        } else if (bit != STAGED_CPR) {
            cfd_state.created |= bit;
        }
    });
    cfd_state.staging = false;
    cfd_state.staged = 0;
}

void cfd_close_checked(FILE** f, const char* path)
{
    if (!*f) return;
    int failed = fflush(*f) != 0 || ferror(*f);
    failed |= fclose(*f) != 0;
    *f = nullptr;
    if (failed) cfd_write_failed("Could not write result file ", path, "");
}

const CfdZoneFile cfd_zone_files[] = {
    {".cmo", &VEXLAROUT, nullptr, false}, {".mon", &MON, nullptr, false}, {".dat", &TE, &CPLTE, false},
    {".bal", &BA, nullptr, false},        {".ret", &RE, nullptr, false},  {".out", &OUTPUT, nullptr, false},
    {".ewc", nullptr, nullptr, false},    {".var", &VA, nullptr, true},   {nullptr, nullptr, nullptr, false}};

const char* cfd_zone_file_ext(int k) { return cfd_zone_files[k].ext; }

bool cfd_zone_file_staged(int k) { return cfd_zone_files[k].ext && zoneFileBit(".ewc") != 1u << k; }

namespace {
// Calls f(stream, path) for every stream of every file of the zone.
template <class Fn> void forZoneStreams(Fn f)
{
    if (CPLTE == TE) CPLTE = nullptr;   // the solver and the coupling share the Tecplot stream
    for (const CfdZoneFile* z = cfd_zone_files; z->ext; z++)
        for (FILE** s : {z->stream, z->second})
            if (s) f(s, z->ext);
}
}  // namespace

int cfd_close_results()
{
    forZoneStreams([](FILE** s, const char* ext) { cfd_close_checked(s, cfd_zone_path(ext)); });
    // The coupling restart is written unless the run started from it.
    if (CPLRST && !_crestart) cfd_close_checked(&CPLRST, cfd_cpr_path());
    if (cfd_state.ewc_unmade)
        cfd_write_failed("CFD surface pressure file asked for and not written (the case has no building block): ",
                         cfd_zone_path(".ewc"), "");
    if (cfd_state.ewc_fault) {
        std::string text = std::string("CFD surface pressure file written ") + cfd_state.ewc_fault + ": ";
        cfd_write_failed(text.c_str(), cfd_zone_path(".ewc"), "");
    }
    cfd_state.ewc_unmade = false;
    cfd_state.ewc_fault = nullptr;
    // A run whose results never began (a building test declined) has no zone results:
    // what it staged goes, and the earlier run's files stay.
    if (cfd_state.staging && _cfdpname[0]) forStaged([](const char* path, unsigned) { remove(stagingPath(path).c_str()); });
    cfd_state.staging = false;
    cfd_state.staged = 0;
    int failures = cfd_write_failures;
    cfd_write_failures = 0;
    return failures;
}

void cfd_remove_results(int earlier)
{
    forZoneStreams([](FILE** s, const char*) {
        if (*s) fclose(*s);
        *s = nullptr;
    });
    if (CPLRST) fclose(CPLRST);
    CPLRST = nullptr;
    cfd_write_failures = 0;
    // Before the coupling is set up (an input test), the network names the zone; once the
    // run's storage is released there is no network to ask.
    if (!_cfdpname[0] && _rcdat.cfd_cpl != 0 && !cfd_state.released) cfd_name_zone_files();
    if (_cfdpname[0])
        for (int k = 0; cfd_zone_files[k].ext; k++)
            if ((cfd_state.created >> k & 1u) || (earlier && !cfd_zone_files[k].restart))
                removeResultPath(cfd_zone_path(cfd_zone_files[k].ext));
    if (cfd_state.cpr_written && !(cfd_state.staged & STAGED_CPR)) removeResultPath(cfd_cpr_path());
    // What the zone wrote before the results began goes; the earlier run's files stay.
    if (_cfdpname[0]) forStaged([](const char* path, unsigned) { remove(stagingPath(path).c_str()); });
    cfd_state.var_written = cfd_state.cpr_written = 0;
    cfd_state.created = cfd_state.staged = 0;
    cfd_state.staging = false;
}

void cfd_say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    if (!BA) return;
    va_start(ap, fmt);
    vfprintf(BA, fmt, ap);
    va_end(ap);
}

namespace {

// One opening's line pair of the table, and its name and area in the program's log.
void openingRow(const char* head, long n, const char* name, double area,
                double mass, double tk, int kind, double pb)
{
    fprintf(RE, "%s#%-2ld: %s\n         %-12.6lf%-17.6lf%-8.6lf", head, n, name, area, mass,
            tk - 273.0);
    if (kind == 2) fprintf(RE, "  %-16.6lf", pb);
    fprintf(RE, "\n\n");
    ulog_printf("CFD %s %s %g\n", head, name, area);
}

// Values of f at (i, j, 2..KM1), six to a line; cont is the continuation after every sixth.
void fieldRow(double*** f, int i, int j, const char* cont)
{
    for (int k = 2, count = 1; k <= KM1; k++, count++) {
        fprintf(RE, "%13.5le  ", f[i][j][k]);
        if (count == KM1 - 1) fprintf(RE, "\n");
        else if (count % 6 == 0) fprintf(RE, "%s", cont);
    }
}

void fieldBlock(double*** f, int j, const char* label, const char* cont)
{
    for (int i = IP1; i <= IP2; i += IPSTP) {
        fprintf(RE, " I=%-3ld\n%s", (long)(i - 1), label);
        fieldRow(f, i, j, cont);
    }
}

void fieldDump()
{
    // A zero step would never leave the window: take it as 1.
    int jstep = JPSTP > 0 ? JPSTP : 1;
    if (IPSTP <= 0) IPSTP = 1;
    for (int j = JP1; j <= JP2; j += jstep) {
        fprintf(RE, "\t\t\t\tJ=%-2ld\n\n", (long)(j - 1));
        fieldBlock(UP, j, " U=", "\n   ");
        fprintf(RE, "\n");
        fieldBlock(VP, j, " V=", "\n   ");
        fprintf(RE, "\n");
        fieldBlock(WP, j, " W=", "\n   ");
        fprintf(RE, "\n");
        fieldBlock(T, j, " T=", "\n   ");
        for (int n = 1; n <= 5; n++) {
            if (!CACTIVE[n] || !cfd_species(n)) continue;
            char label[8];
            snprintf(label, sizeof label, " C%d=", n);
            fprintf(RE, "\n");
            fieldBlock(cfd_species(n), j, label, "\n   ");
        }
        fprintf(RE, "\n");
        fieldBlock(VTT, j, " VTT=", "\n     ");
        fprintf(RE, "\n");
    }
}

}  // namespace

void prvari()
{
    cfd_say("Writing Result file(RET) at iteration %d...\n", NITER);
    if (I2DX == 1) IP1 = IP2 = 2, IPSTP = 1;
    if (I2DY == 1) JP1 = JP2 = 2, JPSTP = 1;
    if (!RE) return;
    fprintf(RE, "\n\n\t\tNUMERICAL VALUES OF FLOW PARAMETERS\n\n");
    fprintf(RE, "Iterations:%d, Time:%lf(minutes)\n\n", NITER,
            (double)clock() / CLOCKS_PER_SEC / 60.0);
    fprintf(RE, "\nNames    Area(m**2)  Mass Flow(kg/s)  T(C)       POUT(pa)       Pcoexp(pa)"
                "       Pmean(pa)\n");
    for (int n = 1; n <= NBIN; n++)
        openingRow("Inlet", n, NMIN[n], AIN[n], AMASSIN[n], TBIN[n], PITYPE[n],
                   PBIN[n]);
    for (int n = 1; n <= NBOUT; n++)
        openingRow("Outlet", n, NMOUT[n], AOU[n], AMASSOUT[n], TBOUT[n], POTYPE[n],
                   PBOUT[n]);
    ulog_printf("\n");
    ulog_flush();
    fflush(RE);
    fprintf(RE, "\n\n");
    fieldDump();
    // Cut what an earlier, longer result left beyond this one, then start the next from the
    // top. Rewinding clears the stream's error mark, so a write that failed is reported first.
    long end;
    if (fflush(RE) != 0 || ferror(RE))
        cfd_write_failed("Could not write result file ", cfd_zone_path(".ret"), "");
    else if ((end = ftell(RE)) >= 0 && ftruncate(fileno(RE), end) != 0)
        cfd_write_failed("Unable to cut the CFD result file ", cfd_zone_path(".ret"), strerror(errno));
    rewind(RE);
}

}  // namespace vexlar

// The names of the files a run writes, checked before it touches any. Files named after the
// project alone are checked against the folder's limits before the log opens; the files
// named after a species or a CFD zone as well ("<project>_<species>.cex",
// "<project>_<zone>.bal", ...) once the project is read, together with the files another
// project of the folder would write under the same names.
#include "simulation/run-names.h"

#include <cstring>
#include <string>
#include <vector>

#include "cfd/cfd.h"
#include "common-src/messages.h"
#include "common-src/paths.h"
#include "model/network.h"
#include "model/prj-common.h"
#include "model/prj-data.h"
#include "model/prj-records.h"
#include "model/run-control.h"
#include "model/source-lists.h"
#include "output/result-names.h"
#include "output/sqlite-out.h"

namespace vexlar {

namespace {

// One result file the run writes: its name part, extension, what it is, and how the user
// can do without it when another project writes it too (null: rename a project only).
// A staged name is checked against the folder's limits alone: it is this run's own.
struct RunFile {
    std::string name;
    std::string ext;
    const char* what;
    const char* without;
    bool staged;
};

std::string folderPath(const std::string& name, const std::string& ext)
{
    char path[sizeof _file_name];
    pathmerge(path, sizeof path, _pdrive, _pdir, name.c_str(), ext.c_str());
    return path;
}

const AirNode* cfdZone()
{
    for (const AirNode* n = _afnd0; n; n = n->next)
        if (n->is_cfd) return n;
    return nullptr;
}

// The result files whose names another project may write too, or that a species or zone
// name may make too long: the building exfiltration file and the duct balance report
// (project "a_b" against project "a" with species or zone "b"), the per-species
// exfiltration files and the CFD zone's files, with the staging names the zone writes
// them under until the results begin.
std::vector<RunFile> namedFiles()
{
    const RunControlData& r = _rcdat;
    std::vector<RunFile> files;
    if (r.sim_mf > 1 && r.cex_bldg)
        files.push_back({_prjname, ".cex", "Exfiltration file", "set cex_bldg to 0 on Run Control", false});
    if (r.sim_af == 2) files.push_back({_prjname, ".bal", "Duct balance report", nullptr, false});
    if (r.sim_mf > 1 && r.cex_ctm)
        for (int s = 0; s < _nctm; s++)
            files.push_back({std::string(_prjname) + "_" + _ctm[s].name, ".cex", "Species exfiltration file",
                             "set cex_ctm to 0 on Run Control", false});
    const AirNode* zone = r.cfd_cpl > 0 ? cfdZone() : nullptr;
    const std::string zoneName = zone ? std::string(_prjname) + "_" + zone->cfd_name : "";
    for (int k = 0; zone && cfd_zone_file_ext(k); k++) {
        files.push_back({zoneName, cfd_zone_file_ext(k), "CFD zone file", "rename the CFD zone", false});
        if (cfd_zone_file_staged(k))
            files.push_back({zoneName, std::string(cfd_zone_file_ext(k)) + ".tmp", "Staging name of CFD zone file",
                             nullptr, true});
    }
    return files;
}

void checkFits(const RunFile& f)
{
    const char* what = "";
    long limit = resultNameLimitPassed(f.name.c_str(), f.ext.c_str(), &what);
    if (!limit) return;
    const std::string path = folderPath(f.name, f.ext);
    errorf(FATAL, __FILE__, __LINE__,
           "%s %s is too long: it passes the folder's limit of %ld characters on a %s; shorten the project's name%s",
           f.what, path.c_str(), limit, what, f.name == _prjname ? "" : " or the species or zone name");
}

void checkOwner(const RunFile& f)
{
    char owner[sizeof _prjname + 64], part[sizeof _prjname + 64];
    if (!resultNameOwner(f.name.c_str(), owner, sizeof owner, part, sizeof part, f.ext.c_str())) return;
    const std::string path = folderPath(f.name, f.ext);
    std::string fix = "; rename one of the two projects";
    if (f.without) fix += std::string(", or ") + f.without;
    if (!part[0] && f.ext == ".cex")   // that project's building file
        error(FATAL, __FILE__, __LINE__, f.what, " ", path.c_str(), " is also the exfiltration file of project ",
              owner, " in the same folder", fix.c_str(), "");
    else if (!part[0])
        error(FATAL, __FILE__, __LINE__, f.what, " ", path.c_str(), " is also a result file of project ", owner,
              " in the same folder", fix.c_str(), "");
    else
        error(FATAL, __FILE__, __LINE__, f.what, " ", path.c_str(), " is also a result file of project ", owner,
              " in the same folder, of its species or CFD zone ", part, fix.c_str(), "");
}

// One result file the run will write, by its path, and what it is in messages. The
// database is removed before it is made anew, so only its folder counts.
struct Replaced {
    std::string path;
    const char* kind;
    bool removed;
};

std::vector<Replaced> replacedFiles()
{
    const RunControlData& r = _rcdat;
    const bool transient = r.sim_af < 2 && run_class(r) != RUN_STEADY;
    const struct {
        bool on;
        const char* ext;
        const char* kind;
    } kinds[] = {
        {r.pfres || r.zfres || r.zcres, ".sim", "SIM"},
        {r.ach_step || r.ach_stats, ".ach", "ACH"},
        {r.cbw_stats != 0, ".cbw", "CBW"},
        {r.age_step || r.age_stats, ".age", "AGE"},
        {r.ebw_step || r.ebw_stats, ".ebw", "EBW"},
        {_nlogc > 0 && r.logc, ".log", "control LOG"},
        {r.sim_mf > 0 && (_nbls > 0 || _ndvr > 0) && r.srf && _nctm > 0, ".srf", "SRF"},
        {cfd_project_sim_mf() > 1 && r.cex_bldg, ".cex", "CEX"},
        {transient && (_sim_af_dyn || r.sim_mf > 1), ".rst", "RST"},
        {transient && r.rzf && _nzone > 0, ".rzf", "RZF"},
        {transient && r.rzm && _nzone > 0 && _nctm > 0, ".rzm", "RZM"},
        {transient && r.rz1 && _nzone > 0 && _nctm > 0, ".rz1", "RZ1"},
        {transient && (r.rzf || r.rzm || r.rz1) && _nzone > 0, ".rxr", "RXR"},
        {transient && r.csm && r.sim_mf != 0, ".csm", "CSM"},
        {r.sim_af == 2, ".bal", "BAL"},
        {r.sim_af == 3 || r.sim_af == 4, ".val", "VAL"},
    };
    std::vector<Replaced> files;
    for (const auto& k : kinds)
        if (k.on) files.push_back({folderPath(_prjname, k.ext), k.kind, false});
    if (cfd_project_sim_mf() > 1 && r.cex_ctm)
        for (int s = 0; s < _nctm; s++)
            files.push_back({folderPath(std::string(_prjname) + "_" + _ctm[s].name, ".cex"), "CEX", false});
    if (r.pfsave || r.zfsave || r.zcsave) files.push_back({folderPath(_prjname, ".sqlite3"), "SQLite3 database", true});
    // A CFD zone's files take their names from the staged ones by renaming, which the
    // folder decides; its field restart is written only when asked for.
    const AirNode* zone = r.cfd_cpl > 0 ? cfdZone() : nullptr;
    for (int k = 0; zone && cfd_zone_file_ext(k); k++)
        if (cfd_zone_file_staged(k) && std::string(cfd_zone_file_ext(k)) != ".var")
            files.push_back({folderPath(std::string(_prjname) + "_" + zone->cfd_name, cfd_zone_file_ext(k)), "CFD zone",
                             true});
    return files;
}

// Every result file the run will write can take this run's results: one that cannot (a
// read-only file, a folder in its place, a folder that takes no new file) ends the run
// before any is touched, with the system's reason, so that the earlier run's results
// stay whole.
void checkReplaceable()
{
    for (const Replaced& f : replacedFiles())
        if (int why = resultPathBlocked(f.path.c_str(), f.removed))
            errorf(FATAL, __FILE__, __LINE__, "Could not open %s file %s: %s", f.kind, f.path.c_str(), strerror(why));
    char text[sizeof _file_name + 128];
    if (sqliteNameTooLong(text, sizeof text))
        error(FATAL, __FILE__, __LINE__, "Could not open SQLite3 database file ", text,
              "; shorten the project's folder or name", "");
}

}  // namespace

void checkProjectNameFits(const char* prjPath)
{
    // The database's journal has the longest name of the files named after the project.
    static const char journal[] = ".sqlite3-journal";
    const char* what = "";
    long limit = resultNameLimitPassed(_prjname, journal, &what);
    if (!limit) return;
    std::string text = std::string(" The name of project ") + prjPath + " is too long: its database's journal " +
                       _prjname + journal + " would pass the folder's limit of " + std::to_string(limit) +
                       " characters" + (what[0] == 'p' ? " on a path" : "") + "; shorten the project's name";
    errorMinimal(FATAL, text.c_str());
}

void checkResultNames()
{
    const std::vector<RunFile> files = namedFiles();
    for (const RunFile& f : files) checkFits(f);
    for (const RunFile& f : files)
        if (!f.staged) checkOwner(f);
    checkReplaceable();
}

}  // namespace vexlar

// The names of the files a run writes, checked before it touches any. Files named after the
// project alone are checked against the folder's limits before the log opens; the files
// named after a species or a CFD zone as well ("<project>_<species>.cex",
// "<project>_<zone>.bal", ...) once the project is read, together with the files another
// project of the folder would write under the same names.
#include "simulation/run-names.h"

#include <string>
#include <vector>

#include "cfd/cfd.h"
#include "common-src/messages.h"
#include "common-src/paths.h"
#include "model/network.h"
#include "model/prj-common.h"
#include "model/run-control.h"
#include "output/result-names.h"

namespace vexlar {

namespace {

// One result file the run writes: its name part, extension, what it is, and how the user
// can do without it when another project writes it too (null: rename a project only).
struct RunFile {
    std::string name;
    const char* ext;
    const char* what;
    const char* without;
};

std::string folderPath(const std::string& name, const char* ext)
{
    char path[sizeof _file_name];
    pathmerge(path, sizeof path, _pdrive, _pdir, name.c_str(), ext);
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
// exfiltration files and the CFD zone's files.
std::vector<RunFile> namedFiles()
{
    const RunControlData& r = _rcdat;
    std::vector<RunFile> files;
    if (r.sim_mf > 1 && r.cex_bldg)
        files.push_back({_prjname, ".cex", "Exfiltration file", "set cex_bldg to 0 on Run Control"});
    if (r.sim_af == 2) files.push_back({_prjname, ".bal", "Duct balance report", nullptr});
    if (r.sim_mf > 1 && r.cex_ctm)
        for (int s = 0; s < _nctm; s++)
            files.push_back({std::string(_prjname) + "_" + _ctm[s].name, ".cex", "Species exfiltration file",
                             "set cex_ctm to 0 on Run Control"});
    const AirNode* zone = r.cfd_cpl > 0 ? cfdZone() : nullptr;
    for (int k = 0; zone && cfd_zone_file_ext(k); k++)
        files.push_back({std::string(_prjname) + "_" + zone->cfd_name, cfd_zone_file_ext(k), "CFD zone file",
                         "rename the CFD zone"});
    return files;
}

void checkFits(const RunFile& f)
{
    const char* what = "";
    long limit = resultNameLimitPassed(f.name.c_str(), f.ext, &what);
    if (!limit) return;
    const std::string path = folderPath(f.name, f.ext);
    errorf(FATAL, __FILE__, __LINE__,
           "%s %s is too long: it passes the folder's limit of %ld characters on a %s; shorten the project's name%s",
           f.what, path.c_str(), limit, what, f.name == _prjname ? "" : " or the species or zone name");
}

void checkOwner(const RunFile& f)
{
    char owner[sizeof _prjname + 64], part[sizeof _prjname + 64];
    if (!resultNameOwner(f.name.c_str(), owner, sizeof owner, part, sizeof part)) return;
    const std::string path = folderPath(f.name, f.ext);
    std::string fix = "; rename one of the two projects";
    if (f.without) fix += std::string(", or ") + f.without;
    if (!part[0] && f.ext == std::string(".cex"))   // that project's building file
        error(FATAL, __FILE__, __LINE__, f.what, " ", path.c_str(), " is also the exfiltration file of project ",
              owner, " in the same folder", fix.c_str(), "");
    else if (!part[0])
        error(FATAL, __FILE__, __LINE__, f.what, " ", path.c_str(), " is also a result file of project ", owner,
              " in the same folder", fix.c_str(), "");
    else
        error(FATAL, __FILE__, __LINE__, f.what, " ", path.c_str(), " is also a result file of project ", owner,
              " in the same folder, of its species or CFD zone ", part, fix.c_str(), "");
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
    for (size_t k = 0; k < files.size(); k++)
        if (k == 0 || files[k].name != files[k - 1].name || files[k].what != files[k - 1].what) checkOwner(files[k]);
}

}  // namespace vexlar

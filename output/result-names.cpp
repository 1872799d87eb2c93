// Names of the result files against the folder they go to: which other project of the
// folder writes a name too, and whether the folder can hold a name at all. Species and
// CFD zone files are named project + "_" + species or zone, so "a" with species "b_c" and
// "a_b" with species "c" both write "a_b_c.cex". The other project's file tells its
// species and its CFD zone, and is read for them alone.
#include "output/result-names.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common-src/paths.h"
#include "model/prj-common.h"

namespace vexlar {

namespace {

std::string folderPath(const std::string& name, const char* ext)
{
    char path[sizeof _file_name];
    pathmerge(path, sizeof path, _pdrive, _pdir, name.c_str(), ext);
    return path;
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string trimmed(std::string line)
{
    while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
    size_t b = 0;
    while (b < line.size() && isspace((unsigned char)line[b])) b++;
    return line.substr(b);
}

// The next line of the project file that is not a comment, trimmed; false at its end.
bool nextLine(std::istream& in, std::string* line)
{
    while (std::getline(in, *line)) {
        *line = trimmed(*line);
        if (!line->empty() && (*line)[0] != '!') return true;
    }
    return false;
}

// Whether the project file names a species `name`. The species section follows the end of
// Run Control (its "-999"): the list of simulated species, the count of records, then each
// record's line, which ends with the species name, and its description line.
bool namesSpecies(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    while (nextLine(in, &line) && line != "-999") {}
    if (!nextLine(in, &line) || !nextLine(in, &line)) return false;
    int records = atoi(line.c_str());
    for (int k = 0; k < records && nextLine(in, &line); k++) {
        size_t last = line.find_last_of(" \t");
        if ((last == std::string::npos ? line : line.substr(last + 1)) == name) return true;
        if (!std::getline(in, line)) break;   // the description
    }
    return false;
}

// Whether the project file has a zone named `name` for CFD: a zone record is one line
// whose twentieth or a later word is the zone's CFD name, after the flag 1 that says it has
// one.
bool namesCfdZone(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    for (std::string line; nextLine(in, &line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        for (size_t i = 19; i < w.size(); i++)
            if (w[i] == name && w[i - 1] == "1") return true;
    }
    return false;
}

void put(char* out, size_t size, const std::string& text)
{
    if (size) snprintf(out, size, "%s", text.c_str());
}

// Q and R of a split of the name at `k` (the whole name when k is its length) when project
// Q of the folder writes the name.
// Whether the project file balances its ducts (sim_af 2, the first word of Run Control's
// fifteenth line), the only run that writes a ".bal" report under the project's name. A
// file without that line is taken to, as a project known by its log alone is.
bool balancesDucts(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    for (int k = 0; k < 2 && std::getline(in, line); k++) {}   // the version and title lines
    for (int n = 0; n < 15; n++)
        if (!nextLine(in, &line)) return true;
    return atoi(line.c_str()) == 2;
}

// Whether a project writes a result file of extension `ext` under its own name.
bool projectWrites(const std::string& prj, bool hasPrj, const char* ext)
{
    static const char* const own[] = {".sim", ".sqlite3", ".rst", ".rzf", ".rzm", ".rz1", ".rxr",
                                      ".srf", ".cex", ".ach", ".cbw", ".age", ".ebw", ".csm",
                                      ".log", ".val", ".xlog", ".cpr"};
    if (!ext) return true;
    if (strcmp(ext, ".bal") == 0) return !hasPrj || balancesDucts(prj);
    for (const char* e : own)
        if (strcmp(ext, e) == 0) return true;
    return false;
}

bool ownerAt(const std::string& n, size_t k, std::string* q, std::string* r, const char* ext)
{
    *q = n.substr(0, k);
    *r = k < n.size() ? n.substr(k + 1) : "";
    if (*q == _prjname || q->empty() || (k < n.size() && r->empty())) return false;
    const std::string prj = folderPath(*q, ".prj");
    const bool hasPrj = isFile(prj);
    if (!hasPrj && !isFile(folderPath(*q, ".xlog"))) return false;
    // Q writes the files of its species R and of its CFD zone R, and under its own name
    // those of its own kinds; known by its log alone, it is taken to write the name.
    if (r->empty()) return projectWrites(prj, hasPrj, ext);
    return !hasPrj || namesSpecies(prj, *r) || namesCfdZone(prj, *r);
}

}  // namespace

bool resultNameOwner(const char* name, char* owner, size_t ownerSize, char* part, size_t partSize, const char* ext)
{
    const std::string n = name;
    std::string q, r;
    bool found = ownerAt(n, n.size(), &q, &r, ext);
    for (size_t k = n.find('_'); !found && k != std::string::npos; k = n.find('_', k + 1))
        found = ownerAt(n, k, &q, &r, ext);
    if (found) {
        put(owner, ownerSize, q);
        put(part, partSize, r);
    }
    return found;
}

// The project's folder as the system takes it ("." for the working folder); false when it
// does not fit a path.
static bool projectFolder(char* dir, size_t size)
{
    int n = snprintf(dir, size, "%s%s", _pdrive, _pdir[0] ? _pdir : ".");
    return n >= 0 && (size_t)n < size;
}

long resultNameLimitPassed(const char* name, const char* ext, const char** what)
{
    char dir[sizeof _file_name];
    if (!projectFolder(dir, sizeof dir)) {   // the folder alone fills a path
        *what = "path";
        return (long)sizeof dir - 1;
    }
    long nameMax = pathconf(dir, _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if ((long)(strlen(name) + strlen(ext)) > nameMax) {
        *what = "name";
        return nameMax;
    }
    long pathMax = pathconf(dir, _PC_PATH_MAX);
    if (pathMax <= 0) pathMax = PATH_MAX;
    // The path as the run gives it to the system, with its terminating byte.
    size_t path = strlen(_pdrive) + strlen(_pdir) + strlen(name) + strlen(ext) + 1;
    if (_pdir[0] && _pdir[strlen(_pdir) - 1] != '/' && _pdir[strlen(_pdir) - 1] != '\\') path++;
    if ((long)path > pathMax) {
        *what = "path";
        return pathMax;
    }
    return 0;
}

int resultPathBlocked(const char* path, bool removed)
{
    struct stat st;
    const bool found = stat(path, &st) == 0;
    if (!found && errno != ENOENT) return errno;
    if (found && S_ISDIR(st.st_mode)) return EISDIR;
    if (found && !removed) {
        // Opened without emptying it, and at once closed: a FIFO without a reader is refused
        // rather than waited on.
        int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return errno;
        close(fd);
        return 0;
    }
    char dir[sizeof _file_name];
    if (!projectFolder(dir, sizeof dir)) return ENAMETOOLONG;
    return access(dir, W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace vexlar

// Names of the result files a run writes, against the folder they go to. A name part
// such as "lab_CO2" (the part before the extension) may be written by another project of
// the folder as well: by project "lab_CO2" itself, or by a project "lab" whose species or
// CFD zone "CO2" gives its per-species or zone files that name. And a name may be longer
// than the folder can hold.
#pragma once
#include <cstddef>

namespace vexlar {

// The other project of the project's folder that writes result files of the name part
// `name`: the project of that name itself, or a project Q whose species or CFD zone R
// gives it (name is Q_R and Q's project file names a species or CFD zone R; a project
// known only by its log is taken to write the name). The project that runs is never the other one. Writes Q into
// `owner` and R into `part` ("" for the project of the name itself); false when no other
// project writes the name.
// With `ext`, a project named `name` itself counts only when it writes a file of that
// extension under its own name: project "a_b" writes "a_b.cex", never "a_b.cmo", which only
// a CFD zone "b" of project "a" writes.
bool resultNameOwner(const char* name, char* owner, size_t ownerSize, char* part, size_t partSize,
                     const char* ext = nullptr);

// The limit the result file name part + ext passes in the project's folder: the folder's
// limit on a name (NAME_MAX) or on a whole path (PATH_MAX); 0 when it fits. `what` is set
// to "name" or "path".
long resultNameLimitPassed(const char* name, const char* ext, const char** what);

// Whether the run can put a file of its own at `path`, a result file name in the project's
// folder: 0 when it can, else the system's reason (an errno value) why it cannot. A file
// already there must take writing (`removed`: it is removed first, so only the folder
// counts), and a new one needs a folder that takes new files. Nothing is changed.
int resultPathBlocked(const char* path, bool removed = false);

}  // namespace vexlar

// The names of the files a run writes, checked before it touches any: each must fit its
// folder, and none may be a file another project of the folder writes as well.
#pragma once

namespace vexlar {

// Before the log opens: every result file named after the project alone (the longest is
// the database's journal) fits the folder's limits on a name and a path; otherwise the run
// is refused (exit status 1) and nothing is written.
void checkProjectNameFits(const char* prjPath);

// Once the project is read: the per-species exfiltration files and a CFD zone's files
// (under their staging names too) fit the folder, no other project of the folder writes
// one of this run's result files (project "a" with species or CFD zone "b_c" and project
// "a_b" with "c" both write "a_b_c" files), and every result file the run will write can
// be written (the database's path fits the library too). A FATAL names the file and the
// other project or the system's reason; nothing is touched before.
void checkResultNames();

}  // namespace vexlar

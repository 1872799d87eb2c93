// End to end: what a simulation does with the result files an earlier run left next to
// the project. fans.prj runs transient with every result switch off; the stale files
// whose switch is off go, the restart file is written anew, and the short-time-step
// files and the reports of the other run modes stay as they were; so does a file another
// project of the folder writes. A CFD zone's files, written under staging names until the
// results begin, have those names checked against the folder before anything is touched,
// and no staged file stays behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e-util.h"

namespace {

class StaleFilesRun : public E2eTest {};

TEST_F(StaleFilesRun, SwitchedOffResultsAreRemovedAndOtherRunModesReportsKept)
{
    const std::string prj = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/prj/";
    for (const char* f : {"fans.cvf", "fans.dvf"}) copyInto(dir, prj + f);
    std::string text = edited(slurp(prj + "fans.prj"), {{"0 0 1 1 1", "0 0 0 0 0"},
                                                         {"0 0 0 0 0 1", "0 0 0 0 0 0"},
                                                         {"0 0 1 1 0", "0 0 0 0 0"}});
    std::ofstream(dir + "fans.prj") << text;
    const char* removed[] = {".sim", ".sqlite3", ".ach", ".cbw", ".age", ".ebw", ".srf", ".cex", ".csm", ".log"};
    const char* kept[] = {".rzf", ".rzm", ".rz1", ".rxr", ".val", ".bal"};
    for (const char* e : removed) std::ofstream(dir + "fans" + e) << "stale";
    for (const char* e : kept) std::ofstream(dir + "fans" + e) << "stale";
    std::ofstream(dir + "fans.rst") << "stale";
    Outcome r = runEngine("fans.prj", "fans.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* e : removed) EXPECT_FALSE(exists(dir + "fans" + e)) << e;
    for (const char* e : kept) EXPECT_EQ(slurp(dir + "fans" + e), "stale") << e;
    EXPECT_NE(slurp(dir + "fans.rst"), "stale");
}

// A stale file whose name another project of the folder writes is that project's: project
// lab_CO2, its building exfiltration file switched off, leaves lab_CO2.cex, the file of
// species CO2 of project lab, as it is, and removes its own stale air-change file.
TEST_F(StaleFilesRun, AFileAnotherProjectWritesIsNotRemoved)
{
    const std::string lab = slurp(examplePath("lab"));
    std::ofstream(dir + "lab.prj") << lab;
    std::ofstream(dir + "lab_CO2.prj") << lab;
    std::ofstream(dir + "lab_CO2.cex") << "lab's";
    std::ofstream(dir + "lab_CO2.ach") << "stale";
    Outcome r = runEngine("lab_CO2.prj", "lab_CO2.prj");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "lab_CO2.cex"), "lab's");
    EXPECT_FALSE(exists(dir + "lab_CO2.ach"));
}

// The names a CFD zone's files take, each a row: the project, its CFD zone's name, the
// edits to the CFD room's project, the files the folder holds before, the command line,
// and what the run must do. Until its results begin the zone writes its files under
// staging names (the name and ".tmp"); those names are checked like every other.
struct ZoneNames {
    const char* name;
    std::string project;       // without ".prj"
    std::string zone;          // the CFD zone's name
    std::vector<Edit> edits;   // to room.prj, besides the zone's name
    std::vector<Edit> before;  // file name, bytes
    const char* option;        // "" or "-t"
    int status;
    std::string said;          // standard error holds it ("" for nothing in particular)
    std::string unsaid;        // standard error does not hold it ("" for nothing)
};

void PrintTo(const ZoneNames& z, std::ostream* os) { *os << z.name; }

// The longest project name a folder takes (its database's journal has the longest name of
// its files); its CFD zone of 8 characters makes "<project>_<zone>.cmo" fit a name of 255
// characters, but not the staging name "<project>_<zone>.cmo.tmp".
const std::string LONG = std::string(255 - 16, 'p');
const std::string STAGED_TOO_LONG = "FATAL Staging name of CFD zone file " + LONG +
                                    "_roomroom.cmo.tmp is too long: it passes the folder's limit of 255 characters "
                                    "on a name; shorten the project's name or the species or zone name\n";
// A building airflow test of the room, made unconditioned: declined for want of a
// conditioned zone.
const std::vector<Edit> DECLINED_TEST = {{"0 1 30 1e-4 1e-5 0.75 0 50 0", "3 1 30 1e-4 1e-5 0.75 0 50 0"},
                                         {"1 35 0 0 0 1 0 30", "1 51 0 0 0 1 0 30 293.15 0 Room 0 0 0 0 0 0 0 1 room"}};

const ZoneNames ZONE_NAMES[] = {
    // Refused before anything is touched, by the run and its input test alike: the earlier
    // run's results, the zone's too, stay as they were.
    {"StagingNamePastTheFoldersLimit", LONG, "roomroom", {},
     {{LONG + ".sim", "earlier"}, {LONG + "_roomroom.cmo", "earlier"}, {LONG + "_roomroom.mon", "earlier"}}, "", 2,
     STAGED_TOO_LONG, ""},
    {"InputTestOfAStagingNamePastTheFoldersLimit", LONG, "roomroom", {},
     {{LONG + ".sim", "earlier"}, {LONG + "_roomroom.cmo", "earlier"}, {LONG + "_roomroom.mon", "earlier"}}, "-t",
     2, STAGED_TOO_LONG, ""},
    // Project office_lab (the laboratory, which balances no ducts) writes no file of the
    // names the zone lab of project office writes.
    {"ProjectNamedAfterTheProjectAndItsZone", "office", "lab", {}, {{"office_lab.prj", slurp(examplePath("lab"))}},
     "-t", 0, "NOTE Input test completed\n", "office_lab"},
    // A file of a staging name is replaced with a word.
    {"UsersFileOfAStagingName", "room", "room", {}, {{"room_room.cmo.tmp", "the user's"}}, "", 0,
     "WARNING Replacing room_room.cmo.tmp: the CFD zone writes its file under that name until its results begin\n",
     ""},
    // No results begin: what the zone staged goes, the earlier run's files stay.
    {"DeclinedBuildingTest", "room", "room", DECLINED_TEST,
     {{"room_room.cmo", "earlier"}, {"room_room.mon", "earlier"}}, "", 0,
     "ERROR No conditioned zone with a volume: no building airflow test report\n", ""},
};

class StagedZoneFiles : public E2eTest, public ::testing::WithParamInterface<ZoneNames> {};

TEST_P(StagedZoneFiles, NamesAreCheckedAndNothingStagedIsLeft)
{
    const ZoneNames& z = GetParam();
    const std::string cfd = std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/";
    std::vector<Edit> edits = z.edits;
    if (z.zone != "room")
        edits.push_back({"1 35 0 0 0 1 0 30", "1 35 0 0 0 1 0 30 293.15 0 Room 0 0 0 0 0 0 0 1 " + z.zone});
    std::ofstream(dir + z.project + ".prj") << edited(slurp(cfd + "room.prj"), edits);
    std::ofstream(dir + z.project + "_" + z.zone + ".CFD") << slurp(cfd + "room_room.CFD");
    for (const Edit& f : z.before) std::ofstream(dir + f.first) << f.second;
    Outcome r = runEngine(z.project + ".prj" + (z.option[0] ? std::string(" ") + z.option : ""), z.project + ".prj");
    EXPECT_EQ(r.status, z.status) << r.err;
    EXPECT_NE(r.err.find(z.said), std::string::npos) << r.err;
    if (!z.unsaid.empty()) {
        EXPECT_EQ(r.err.find(z.unsaid), std::string::npos) << r.err;
    }
    for (const Edit& f : z.before)
        if (f.second != "the user's") {
            EXPECT_EQ(slurp(dir + f.first), f.second) << f.first;
        }
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string f = e.path().filename().string();
        EXPECT_FALSE(f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0) << f << " was left";
    }
}

INSTANTIATE_TEST_SUITE_P(StaleFilesRun, StagedZoneFiles, ::testing::ValuesIn(ZONE_NAMES),
                         [](const ::testing::TestParamInfo<ZoneNames>& i) { return std::string(i.param.name); });

}  // namespace

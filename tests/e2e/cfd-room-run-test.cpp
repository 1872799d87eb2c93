// End-to-end runs of the two-dimensional ventilated room of the ventilation benchmark: the
// zone "vent" of tests/e2e/cfd/vent.prj is 9 m x 3 m in x-y with one cell of 1 m along z
// (30 x 11 cells), a fan blows 0.09204 kg/s (0.455 m/s through the 0.168 m slot under the
// ceiling) into it and the 0.48 m opening on the floor of the far wall lets it out, air of
// 15.3e-6 m2/s. The .CFD file's {MODEL}, {DT}, {URF}, {S}, {NITMAX} and {PINTV} are the
// turbulence model, the velocities' false time step, their relaxation, the scheme, the
// iteration limit and the residual lines' interval; {RESTART} 1 starts from the zone's .var.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e-util.h"

namespace {

struct RoomRun {
    const char* name;
    const char *model, *dt, *urf, *scheme;
    bool diverges;
    bool restart = false;   // then run again from the converged run's .var
};

void PrintTo(const RoomRun& c, std::ostream* os) { *os << c.name; }

std::string replaced(std::string text, const std::string& key, const std::string& value)
{
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

class CfdRoomRun : public E2eTest, public ::testing::WithParamInterface<RoomRun> {
protected:
    void writeCfd(const RoomRun& c, const char* restart, const char* pintv)
    {
        std::string t = slurp(std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/vent_vent.CFD");
        t = replaced(replaced(replaced(t, "{MODEL}", c.model), "{DT}", c.dt), "{URF}", c.urf);
        t = replaced(replaced(replaced(t, "{S}", c.scheme), "{NITMAX}", "4000"), "{PINTV}", pintv);
        std::ofstream(dir + "vent_vent.CFD") << replaced(t, "{RESTART}", restart);
    }

    // The absolute continuity residual [kg/s] of the .bal's residual line of iteration n.
    double absoluteResidual(int n)
    {
        std::string bal = slurp(dir + "vent_vent.bal"), key = " I=" + std::to_string(n) + ", ";
        size_t at = bal.find(key);
        if (at == std::string::npos) return -1;
        at = bal.find("Continuity_A=", at);
        return at == std::string::npos ? -1 : atof(bal.c_str() + at + 13);
    }
};

// The k-epsilon model (model 1, the file otherwise one that runs with model 2) converges
// and the run ends in success with its files; without false time steps, with the power law
// and relaxation 0.9, the solve runs away: the run ends with the FATAL that names the zone
// and its residuals, a nonzero exit, and none of the zone's result files left.
TEST_P(CfdRoomRun, ConvergesOrEndsWithTheDivergenceFatal)
{
    const RoomRun& c = GetParam();
    copyInto(dir, std::string(VEXLAR_SOURCE_DIR) + "/tests/e2e/cfd/vent.prj");
    writeCfd(c, "0", c.restart ? "1" : "500");
    Outcome r = runEngine("vent.prj", "vent.prj");
    if (c.restart) {
        // Started from its own converged fields, the zone's false-time term draws each
        // velocity toward the value it starts from: its first iteration leaves the air as
        // closely balanced as the converged solve's last did, not dragged toward rest.
        int last = 1;
        while (absoluteResidual(last + 1) >= 0) last++;
        double converged = absoluteResidual(last);
        ASSERT_GT(converged, 0.0);
        writeCfd(c, "1", "1");
        r = runEngine("vent.prj", "vent.prj");
        EXPECT_LE(absoluteResidual(1), 2 * converged) << "converged at " << converged;
    }
    std::string fatal = "FATAL CFD zone vent_vent diverged at iteration ";
    if (!c.diverges) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("iteration limit"), std::string::npos) << r.err;   // converged
        EXPECT_NE(slurp(dir + "vent_vent.bal").find(", K="), std::string::npos);
        EXPECT_FALSE(slurp(dir + "vent_vent.var").empty());
        return;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(fatal), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("continuity residual"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("completed successfully"), std::string::npos) << r.err;
    for (const char* ext : {".var", ".bal", ".ret", ".dat"})
        EXPECT_TRUE(slurp(dir + "vent_vent" + ext).empty()) << ext << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Runs, CfdRoomRun,
                         ::testing::Values(RoomRun{"KEpsilon", "1", "1", "0.5", "1", false},
                                           RoomRun{"RestartedFromItsVar", "1", "1", "0.5", "1", false, true},
                                           RoomRun{"Diverged", "2", "1e30", "0.9", "2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;

/// Generate, place and score, through the three programs, as a user runs them.
class EndToEnd : public vexa::test::ProgramTest {
protected:
    int sh(std::string const& cmd, std::string const& log) { return runCommand(cmd, log).status; }
    std::string out(std::string const& log) { return slurp(m_dir + "/" + log + ".out"); }
    /// The number after the last occurrence of key in text.
    static double numberAfter(std::string const& text, std::string const& key) {
        std::size_t p = text.rfind(key);
        return p == std::string::npos ? -1 : std::strtod(text.c_str() + p + key.size(), nullptr);
    }
};

TEST_F(EndToEnd, NearLegalDesignIsLegalizedWrittenAndScored) {
    // Cells pushed off by up to one site, and some by a row, in rows with room to spread them.
    ASSERT_EQ(sh(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d --cells 3000 --util 0.5" +
                     " --macros 0 --near-legal 1 --seed 2",
                 "gen"),
              0);
    ASSERT_EQ(sh("mkdir -p " + m_dir + "/out", "mkdir"), 0);
    // Row placement keeps every cell in its row and orientation: the scorer reads no orientations, so only
    // then do the two wirelengths agree.
    ASSERT_EQ(sh(std::string(PLACER_BIN) + " --aux " + m_dir + "/in/d.aux --align --check --out " + m_dir +
                     "/out/d.pl --flow RowPlace,solverType=DP_DISP_PRUNED:RowPlace,solverType=DP_WL_PRUNED",
                 "place"),
              0)
        << out("place") << slurp(m_dir + "/place.err");
    std::string placed = out("place");
    EXPECT_NE(placed.find("placement statistics (RowPlace DP_DISP_PRUNED)"), std::string::npos);
    EXPECT_EQ(placed.find("failed cells"), std::string::npos) << placed;

    ASSERT_EQ(
        sh(std::string(ORBIS_EVALUATION) + " " + m_dir + "/out/d.aux " + m_dir + "/out/d.pl 1.0", "eval"), 0)
        << out("eval");
    double placerHpwl = numberAfter(placed, "Slow HPWL cost = ");
    double scorerHpwl = numberAfter(out("eval"), "  HPWL              : ");
    ASSERT_GT(placerHpwl, 0);
    // The placer turns pin offsets with the cells of FS rows and the scorer does not, so the two agree only
    // to within those flips: a fraction of a row height per pin, far below 0.5 % here.
    EXPECT_NEAR(scorerHpwl, placerHpwl, placerHpwl * 5e-3) << out("eval");

    // The written set holds the placement exactly: rewritten unchanged, the input scores as it did.
    ASSERT_EQ(
        sh(std::string(PLACER_BIN) + " --aux " + m_dir + "/in/d.aux --flow '' --out " + m_dir + "/out/i.pl",
           "copy"),
        0);
    ASSERT_EQ(sh(std::string(ORBIS_EVALUATION) + " " + m_dir + "/in/d.aux " + m_dir + "/in/d.pl 1.0", "in"),
              0);
    ASSERT_EQ(sh(std::string(ORBIS_EVALUATION) + " " + m_dir + "/out/i.aux " + m_dir + "/out/i.pl 1.0", "re"),
              0);
    double inputHpwl = numberAfter(out("in"), "  HPWL              : ");
    EXPECT_EQ(numberAfter(out("re"), "  HPWL              : "), inputHpwl) << out("re");
    // And the scorer sees the improvement the placer made.
    EXPECT_LT(scorerHpwl, inputHpwl);
}

TEST_F(EndToEnd, CellsLeftIllegalAreReportedAsFailedCells) {
    // Macros and multi-row cells in crowded rows: some windows cannot be solved within the candidate windows
    // (a chain global move would clear them, so the flow has none).
    ASSERT_EQ(sh(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d --cells 3000 --util 0.7" +
                     " --macros 4 --multirow 0.05 --near-legal 3 --seed 7",
                 "gen"),
              0);
    // The dynamic program's passes alone, as --align ran them before its default became the legalization
    // flow.
    int status = sh(std::string(PLACER_BIN) + " --aux " + m_dir +
                        "/in/d.aux --align --check --flow RowPlace,solverType=DP_DISP_PRUNED:RowPlace",
                    "place");
    std::string placed = out("place");
    ASSERT_EQ(status, 2) << placed;
    EXPECT_NE(placed.find("(W) RowPlace finished with "), std::string::npos) << placed;
    EXPECT_NE(placed.find(" overlapping pairs of cells\n"), std::string::npos) << placed;
}

TEST_F(EndToEnd, LegalDesignStaysLegalAndItsWirelengthDoesNotGrow) {
    ASSERT_EQ(
        sh(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d --cells 3000 --util 0.8 --seed 3",
           "gen"),
        0);
    ASSERT_EQ(sh(std::string(PLACER_BIN) + " --aux " + m_dir + "/in/d.aux --check", "place"), 0)
        << out("place");
    std::string placed = out("place");
    std::size_t initial = placed.find("placement statistics (initial)");
    std::size_t after = placed.find("placement statistics (RowPlace DP_WL_PRUNED)");
    ASSERT_NE(initial, std::string::npos);
    ASSERT_NE(after, std::string::npos);
    double before = numberAfter(placed.substr(0, after), "Slow HPWL cost = ");
    double now = numberAfter(placed, "Slow HPWL cost = ");
    EXPECT_LE(now, before);
}

}  // namespace

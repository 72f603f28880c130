// The legalization of --align as a user meets it: an unplaced design refused before the first step.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/apps/PlacerFixture.h"

namespace vexa {
namespace {

class PlacerLegalize : public test::PlacerFixture {
protected:
    /// A generated global placement d.aux under `sub` of the test's folder.
    std::string generate(std::string const& sub, std::string const& args) {
        test::ProgramResult g = runCommand(
            std::string(GENDESIGN_BIN) + " --out " + m_dir + "/" + sub + " --name d --global " + args, "gen");
        EXPECT_EQ(g.status, 0) << g.err;
        return m_dir + "/" + sub + "/d";
    }
    /// Rewrites the .pl of `base` with every movable cell for which `moved(k)` holds (k counts the movable
    /// cells) at (x, y).
    template <typename Moved>
    void pile(std::string const& base, Moved moved, int x, int y) {
        std::istringstream in(test::slurp(base + ".pl"));
        std::ostringstream out;
        long k = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string name, a, b;
            bool const cell = words >> name >> a >> b && name[0] == 'c';
            if (cell && moved(k++))
                out << name << " " << x << " " << y << " : N\n";
            else
                out << line << "\n";
        }
        std::ofstream(base + ".pl") << out.str();
    }
};

TEST_F(PlacerLegalize, AnUnplacedDesignIsRefusedBeforeTheFirstStep) {
    std::string const d = generate("all", "--cells 2000 --macros 2 --seed 11");
    pile(
        d, [](long) { return true; }, 0, 0);
    std::string const refusal =
        "placer: cannot place d: 2000 of its 2000 movable cells stand on one point, (0, 0); it needs a "
        "global "
        "placement first (the placer legalizes and improves placements, it does not place cells from "
        "scratch)\n";
    for (char const* args : {" --align --check", " --check", " --flow RowPlace"}) {
        test::ProgramResult r = run("--aux " + d + ".aux" + args + " --out " + m_dir + "/o.pl");
        EXPECT_EQ(r.status, 1) << args << r.out;
        EXPECT_EQ(r.err, refusal) << args;
        EXPECT_EQ(r.out.find("(I) step 1/"), std::string::npos) << r.out;
    }
    // With no step to run nothing is refused.
    EXPECT_EQ(run("--aux " + d + ".aux --flow ''").status, 0);

    // A fifth of the cells on one point, the rest where the global placement left them.
    std::string const h = generate("fifth", "--cells 2000 --macros 2 --seed 12");
    pile(
        h, [](long k) { return k % 5 == 0; }, 100, 90);
    test::ProgramResult r = run("--aux " + h + ".aux --align");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot place d: 400 of its 2000 movable cells stand on one point, (100, 90)"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace vexa

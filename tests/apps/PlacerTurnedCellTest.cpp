// Cells turned by a quarter (W, E, FW, FE in the .pl) as the placer meets them: a written set reads back as
// the same placement run after run, --align turns such a cell to its row with its unturned size, and the
// height rule of --align judges that size.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/PlacerFixture.h"
#include "tests/apps/SiteCount.h"
#include "tests/support/Benchmarks.h"

namespace vexa {
namespace {

bool quarterTurn(std::string const& o) {
    return o == "W" || o == "E" || o == "FW" || o == "FE";
}

struct Placed {
    long x = 0, y = 0;
    std::string orient;
    bool fixed = false;
};

/// The .pl's nodes by name: corner, orientation and /FIXED, read without the library.
std::map<std::string, Placed> readPlaced(std::string const& path) {
    std::map<std::string, Placed> out;
    std::istringstream in(test::slurp(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> t = test::tokens(line);
        if (t.size() < 5 || t[3] != ":" || !test::isNumber(t[1])) continue;
        out[t[0]] = Placed{std::stol(t[1]), std::stol(t[2]), t[4], t.size() > 5 && t[5] == "/FIXED"};
    }
    return out;
}

class PlacerTurnedCell : public test::PlacerFixture {
protected:
    /// t.aux: rows `rowHeight` high and `sites` wide of the given orientations from the bottom, the nodes
    /// ("name w h [terminal]" lines), their .pl lines and nets.
    std::string design(std::vector<std::string> const& rows, int rowHeight, int sites,
                       std::vector<std::string> const& nodes, std::vector<std::string> const& pl,
                       std::string const& nets = "NumNets : 0\nNumPins : 0\n") {
        write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n");
        std::string text = "UCLA nodes 1.0\nNumNodes : " + std::to_string(nodes.size()) + "\nNumTerminals : ";
        std::string lines;
        int terminals = 0;
        for (std::string const& n : nodes) {
            lines += n + "\n";
            terminals += n.find("terminal") != std::string::npos;
        }
        write("t.nodes", text + std::to_string(terminals) + "\n" + lines);
        std::string plText = "UCLA pl 1.0\n";
        for (std::string const& p : pl) plText += p + "\n";
        write("t.pl", plText);
        write("t.nets", "UCLA nets 1.0\n" + nets);
        std::string scl = "UCLA scl 1.0\nNumRows : " + std::to_string(rows.size()) + "\n";
        for (std::size_t k = 0; k < rows.size(); ++k)
            scl += "CoreRow Horizontal\n Coordinate : " + std::to_string(k * rowHeight) +
                   "\n Height : " + std::to_string(rowHeight) +
                   "\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : " + rows[k] +
                   "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : " + std::to_string(sites) + "\nEnd\n";
        write("t.scl", scl);
        return m_dir + "/t.aux";
    }

    /// The per-site count of the written set `base`, each node with the box its orientation gives it.
    test::SiteCount countPlaced(std::string const& base, std::string const& inPl) {
        auto const sizes = test::readNodes(base + ".nodes");
        auto const placed = readPlaced(base + ".pl");
        std::string text;
        for (auto const& [name, s] : sizes) {
            bool const turned = placed.count(name) && quarterTurn(placed.at(name).orient);
            text += name + " " + std::to_string(turned ? s.h : s.w) + " " +
                    std::to_string(turned ? s.w : s.h) +
                    (s.pin     ? " terminal_NI"
                     : s.fixed ? " terminal"
                               : "") +
                    "\n";
        }
        std::ofstream(base + ".boxes") << text;
        return test::countSites(base + ".scl", base + ".boxes", inPl, base + ".pl", 1e9);
    }

    /// The eight written files of `base`, by extension.
    static std::map<std::string, std::string> writtenSet(std::string const& base) {
        std::map<std::string, std::string> set;
        for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route"})
            set[ext] = test::slurp(base + "." + ext);
        return set;
    }

    /// Three runs of `args` in a chain from `aux`, each on the set the one before wrote: every run ends with
    /// `status`, the first writes the input's sizes, corners and orientations, and each writes the same set.
    void expectChainStable(std::string const& aux, std::string const& args, int status) {
        std::string const stem = aux.substr(0, aux.size() - 4);
        std::string in = aux;
        std::map<std::string, std::string> first;
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE("run " + std::to_string(k));
            std::string const dir = m_dir + "/run" + std::to_string(k);
            ASSERT_EQ(runCommand("mkdir -p " + dir).status, 0);
            test::ProgramResult r = run("--aux " + in + " " + args + " --out " + dir + "/r.pl");
            EXPECT_EQ(r.status, status) << r.err;
            auto const set = writtenSet(dir + "/r");
            if (k == 1) {
                first = set;
                auto const written = test::readNodes(dir + "/r.nodes");
                auto const input = test::readNodes(stem + ".nodes");
                EXPECT_EQ(written.size(), input.size());
                for (auto const& [name, s] : input) {
                    test::NodeSpec const& w = written.at(name);
                    EXPECT_TRUE(w.w == s.w && w.h == s.h) << name << " written " << w.w << " x " << w.h;
                }
                auto const placed = readPlaced(dir + "/r.pl");
                for (auto const& [name, p] : readPlaced(stem + ".pl")) {
                    Placed const& q = placed.at(name);
                    EXPECT_TRUE(q.x == p.x && q.y == p.y && q.orient == p.orient) << name;
                }
                // The verdict as a count of the sites of the boxes the written set gives.
                EXPECT_EQ(countPlaced(dir + "/r", stem + ".pl").legal(), status == 0);
            } else {
                for (auto const& [ext, text] : set) EXPECT_EQ(text, first.at(ext)) << "r." << ext;
            }
            in = dir + "/r.aux";
        }
    }
};

TEST_F(PlacerTurnedCell, AWrittenSetReadsBackAsTheSamePlacementRunAfterRun) {
    // Rows 16 high; a is turned. Its turned box overlaps b in the first case, its unturned box would overlap
    // b in the second.
    struct Case {
        char const* what;
        std::vector<std::string> nodes, pl;
        int status;
    } const cases[] = {
        {"turned box over a neighbour",
         {"a 2 16", "b 2 16", "f 6 10 terminal"},
         {"a 10 0 : E", "b 14 0 : N", "f 40 16 : W /FIXED"},
         2},
        {"unturned box over a neighbour",
         {"a 4 32", "b 2 16", "f 6 10 terminal"},
         {"a 10 0 : FW", "b 12 16 : FS", "f 40 32 : FE /FIXED"},
         0},
    };
    std::string const nets =
        "NumNets : 1\nNumPins : 3\nNetDegree : 3 n0\n a O : 1 -5\n b I : -1 6\n f I : 2 -3\n";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const aux = design({"N", "FS", "N"}, 16, 60, c.nodes, c.pl, nets);
        expectChainStable(aux, "--flow '' --check", c.status);
    }
}

TEST_F(PlacerTurnedCell, AlignTurnsACellToItsRowWithItsUnturnedSize) {
    // Movable cells of each quarter turn, one of two rows; a fixed cell turned, which stays as it is.
    std::vector<std::string> const nodes = {"m1 3 16", "m2 5 16", "m3 2 32",
                                            "m4 4 16", "n1 6 16", "f1 4 8 terminal"};
    std::vector<std::string> const pl = {"m1 5 0 : E",    "m2 20 17 : W", "m3 26 33 : FW",
                                         "m4 41 47 : FE", "n1 22 16 : N", "f1 50 0 : E /FIXED"};
    std::string const nets =
        "NumNets : 2\nNumPins : 5\nNetDegree : 3 n0\n m1 O : 1 -7\n m3 I : 0 10\n f1 I : 1 3\n"
        "NetDegree : 2 n1\n m2 O : -2 5\n m4 I : 1 -6\n";
    std::vector<std::string> const rows = {"N", "FS", "N", "FS"};
    std::string const aux = design(rows, 16, 60, nodes, pl, nets);
    test::ProgramResult r = run("--aux " + aux + " --align --check --out " + m_dir + "/a.pl");
    ASSERT_EQ(r.status, 0) << r.err;

    auto const input = test::readNodes(m_dir + "/t.nodes");
    auto const written = test::readNodes(m_dir + "/a.nodes");
    auto const placed = readPlaced(m_dir + "/a.pl");
    for (auto const& [name, s] : input) {
        SCOPED_TRACE(name);
        test::NodeSpec const& w = written.at(name);
        EXPECT_TRUE(w.w == s.w && w.h == s.h) << "written " << w.w << " x " << w.h;
        Placed const& p = placed.at(name);
        if (s.fixed) {
            EXPECT_TRUE(p.x == 50 && p.y == 0 && p.orient == "E" && p.fixed);
            continue;
        }
        ASSERT_EQ(p.y % 16, 0);
        EXPECT_EQ(p.orient, rows.at(std::size_t(p.y / 16)));
    }
    test::SiteCount const c = countPlaced(m_dir + "/a", m_dir + "/t.pl");
    EXPECT_TRUE(c.legal()) << c.offGrid << " off the grid, " << c.outside << " outside, " << c.doubleSites
                           << " sites taken twice";
    EXPECT_EQ(c.cells, 5u);
    // Read back, the written set is the same legal placement.
    test::ProgramResult back = run("--aux " + m_dir + "/a.aux --flow '' --check");
    EXPECT_EQ(back.status, 0) << back.err;
}

TEST_F(PlacerTurnedCell, RegionAssignmentWithoutAlignKeepsATurnedCellsMaster) {
    // Region assignment turns every cell to its row: a cell turned by a quarter goes with its unturned size.
    std::vector<std::string> const rows = {"N", "FS", "N", "FS"};
    std::string const aux = design(rows, 16, 60, {"m1 3 16", "m2 2 32", "n1 6 16"},
                                   {"m1 5 0 : E", "m2 26 33 : FW", "n1 22 16 : N"});
    test::ProgramResult r = run("--aux " + aux + " --flow RegionAssign --out " + m_dir + "/b.pl");
    ASSERT_EQ(r.status, 0) << r.err;
    auto const input = test::readNodes(m_dir + "/t.nodes");
    auto const written = test::readNodes(m_dir + "/b.nodes");
    auto const placed = readPlaced(m_dir + "/b.pl");
    for (auto const& [name, s] : input) {
        SCOPED_TRACE(name);
        test::NodeSpec const& w = written.at(name);
        EXPECT_TRUE(w.w == s.w && w.h == s.h) << "written " << w.w << " x " << w.h;
        Placed const& p = placed.at(name);
        ASSERT_EQ(p.y % 16, 0);
        EXPECT_EQ(p.orient, rows.at(std::size_t(p.y / 16)));
    }
}

TEST_F(PlacerTurnedCell, TheHeightRuleOfAlignJudgesTheUnturnedSize) {
    char const* const powerRemedy =
        "; give such cells another height (--cell-sizes), fix them in place (/FIXED), or give the design "
        "rows "
        "that take them\n";
    // Rows 4 high, 20 sites; e is turned E. Without --align the box as it stands is judged.
    struct Case {
        char const* what;
        std::vector<std::string> rows;
        char const* e;            ///< its .nodes line
        char const* c0;           ///< the .pl line of the other cell
        std::string align, flow;  ///< stderr of --align and of --flow RowPlace; "" where the run goes on
    } const cases[] = {
        {"two rows unturned, every row FS",
         {"FS", "FS"},
         "e 3 8",
         "c0 8 0 : N",
         std::string(
             "placer: cannot legalize t: cell e (turned by a quarter, which --align undoes) is 2 rows "
             "high: a cell of an even number of rows needs a row of orientation N or FN under it, and "
             "every row of the design is FS") +
             powerRemedy,
         ""},
        {"two rows turned, one unturned",
         {"FS", "FS"},
         "e 8 3",
         "c0 0 0 : N",
         "",
         std::string("placer: cannot legalize t: cell e is 2 rows high: a cell of an even number of rows "
                     "needs a row of orientation N or FN under it, and every row of the design is FS") +
             powerRemedy},
        {"taller than the rows unturned",
         {"N", "FS"},
         "e 2 12",
         "c0 8 0 : N",
         "placer: --align cannot place a cell taller than the row area: e is 12 high, the rows 8; give it a "
         "size that fits with --cell-sizes, or fix it in place (/FIXED)\n",
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const aux = design(c.rows, 4, 20, {"c0 2 4", c.e}, {c.c0, "e 6 0 : E"});
        test::ProgramResult a = run("--aux " + aux + " --align --check --out " + m_dir + "/a.pl");
        if (!c.align.empty()) {
            EXPECT_EQ(a.status, 1);
            EXPECT_EQ(a.err, c.align);
            EXPECT_EQ(a.out.find("step 1/"), std::string::npos) << a.out;
        } else {
            EXPECT_EQ(a.status, 0) << a.err;
            EXPECT_TRUE(countPlaced(m_dir + "/a", m_dir + "/t.pl").legal());
        }
        test::ProgramResult f = run("--aux " + aux + " --flow RowPlace");
        if (!c.flow.empty()) {
            EXPECT_EQ(f.status, 1);
            EXPECT_EQ(f.err, c.flow);
        } else {
            EXPECT_EQ(f.err.find("cannot legalize"), std::string::npos) << f.err;
        }
    }
    // Legal as it stands, the placement is left as it is, turned cell and all, for the improvement alone.
    std::string const aux = design({"FS", "FS"}, 4, 20, {"c0 2 4", "e 3 8"}, {"c0 0 0 : N", "e 10 0 : E"});
    test::ProgramResult r = run("--aux " + aux + " --align --check --out " + m_dir + "/l.pl");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("--align leaves it as it is"), std::string::npos);
    EXPECT_TRUE(quarterTurn(readPlaced(m_dir + "/l.pl").at("e").orient));
    test::NodeSpec const e = test::readNodes(m_dir + "/l.nodes").at("e");
    EXPECT_TRUE(e.w == 3 && e.h == 8);
    EXPECT_TRUE(countPlaced(m_dir + "/l", m_dir + "/t.pl").legal());
}

TEST_F(PlacerTurnedCell, ARealDesignWithATurnedCellKeepsItsVerdictAndAlignTurnsItBack) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    std::string const from = aux.substr(0, aux.rfind('/') + 1);
    // The design's files beside a .pl in which a34, a cell of 2 x 16, is turned: its box of 16 x 2 overlaps
    // its neighbour.
    for (char const* f : {"ibm01.aux", "ibm01.nodes", "ibm01.nets", "ibm01.scl", "ibm01.wts"})
        ASSERT_EQ(runCommand("ln -s '" + from + f + "' '" + m_dir + "/" + f + "'").status, 0);
    std::istringstream in(test::slurp(from + "ibm01.pl"));
    std::ostringstream pl;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> t = test::tokens(line);
        if (!t.empty() && t[0] == "a34") {
            ASSERT_EQ(t.size(), 5u);
            line = "a34 " + t[1] + " " + t[2] + " : E";
            found = true;
        }
        pl << line << "\n";
    }
    ASSERT_TRUE(found);
    write("ibm01.pl", pl.str());
    expectChainStable(m_dir + "/ibm01.aux", "--flow '' --check", 2);

    test::ProgramResult r =
        run("--aux " + m_dir + "/ibm01.aux --align --flow '' --check --out " + m_dir + "/a.pl");
    EXPECT_EQ(r.status, 0) << r.err;
    test::NodeSpec const a34 = test::readNodes(m_dir + "/a.nodes").at("a34");
    EXPECT_TRUE(a34.w == 2 && a34.h == 16);
    Placed const p = readPlaced(m_dir + "/a.pl").at("a34");
    Placed const orig = readPlaced(from + "ibm01.pl").at("a34");
    EXPECT_TRUE(p.x == orig.x && p.y == orig.y && p.orient == orig.orient)
        << p.x << " " << p.y << " " << p.orient;
    EXPECT_TRUE(countPlaced(m_dir + "/a", from + "ibm01.pl").legal());
}

}  // namespace
}  // namespace vexa

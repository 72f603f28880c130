// Runs the gendesign program on small sizes and checks its files: determinism, header counts against the
// records, and a legal (or near-legal) placement read back with the Bookshelf reader.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/RunningProgram.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/platform/PlaceDB.h"

namespace {

namespace fs = std::filesystem;

// The six files compared byte for byte between runs: the .aux and the five files it lists, as
// HeaderCountsMatchTheRecords shows for a design named d.
char const* const kExts[] = {"aux", "nodes", "nets", "wts", "pl", "scl"};

// A fresh directory made with mkdtemp under the system temp directory and removed with everything
// in it when the object goes. If mkdtemp fails, the path is empty and the destructor removes
// nothing.
class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "gendesign-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it is given the string's own writable buffer;
        // it returns null on failure.
        char* p = mkdtemp(&t[0]);
        m_path = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

struct Result {
    // The exit code, or -1 when popen failed or the program did not exit normally (for example, it
    // was killed by a signal), so such a run never matches an expected 0 or 1.
    int status;
    std::string output;  // stdout and stderr
};

/// Runs a shell command line, stderr with stdout.
Result shell(std::string const& command) {
    // Redirecting stderr into the pipe is why the error-message checks below search `output`.
    std::string const cmd = command + " 2>&1";
    Result r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

Result gendesign(std::string const& args) {
    // The arguments go through the shell as given, so quoting inside them applies: --name 'a b'
    // reaches the program as the single value "a b".
    return shell(std::string(GENDESIGN_BIN) + " " + args);
}

std::string slurp(std::string const& path) {
    // Binary mode keeps the bytes exact for the file comparisons; a missing file yields an empty
    // string, which the determinism test rejects.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::vector<std::string>> tokenLines(std::string const& path) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        // Only a '#' in the first column makes a comment line; an indented '#' stays a token.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string w; ls >> w;) t.push_back(w);
        if (!t.empty()) lines.push_back(t);
    }
    return lines;
}

/// Generates into `dir` and reads the design back; fails the test on any error.
void generateAndRead(std::string const& dir, std::string const& args, vexa::PlaceDB& db) {
    // An ASSERT here returns from this helper only. The failure is recorded, but the calling test
    // goes on with whatever db holds.
    Result r = gendesign("--out " + dir + " " + args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string error;
    // gen.aux is read because no --name is passed through this helper; --name d makes d.aux
    // instead.
    ASSERT_TRUE(vexa::readBookshelf(dir + "/gen.aux", db, error)) << error;
}

TEST(GenDesign, SameSeedGivesIdenticalFilesAndAnotherSeedDiffers) {
    TempDir a, b, c;
    // The leading blank separates these options from the directory path they are appended to.
    std::string const args = " --cells 3000 --multirow 0.2 --macros 3 --seed 7";
    ASSERT_EQ(gendesign("--out " + a.path() + args).status, 0);
    ASSERT_EQ(gendesign("--out " + b.path() + args).status, 0);
    ASSERT_EQ(gendesign("--out " + c.path() + " --cells 3000 --multirow 0.2 --macros 3 --seed 8").status, 0);
    for (char const* ext : kExts) {
        std::string fa = slurp(a.path() + "/gen." + ext);
        EXPECT_FALSE(fa.empty()) << ext;
        EXPECT_TRUE(fa == slurp(b.path() + "/gen." + ext)) << ext;
    }
    // A different seed must change at least the placement and the nets.
    EXPECT_TRUE(slurp(a.path() + "/gen.pl") != slurp(c.path() + "/gen.pl"));
    EXPECT_TRUE(slurp(a.path() + "/gen.nets") != slurp(c.path() + "/gen.nets"));
}

/// The options each file records make the same design again, for every option that shapes it.
TEST(GenDesign, TheRecordedOptionsMakeTheSameDesignAgain) {
    // Each case exercises options that shape the design: a utilization with many digits,
    // near-legal shifts, global placement with --crowd, and a multirow share.
    char const* const cases[] = {
        "--cells 1500 --util 0.8123456789 --seed 5 --macros 2 --multirow 0.3 --site-width 2",
        "--cells 1200 --near-legal 4 --row-shifts 0 --row-height 1 --site-width 10 --seed 9",
        "--cells 1000 --global --crowd 0.4183 --row-height 7 --macros 1",
        "--cells 1000 --global --multirow 0.05",
    };
    for (char const* args : cases) {
        SCOPED_TRACE(args);
        TempDir a, b;
        ASSERT_EQ(gendesign("--out " + a.path() + " " + args).status, 0);
        std::string const nodes = slurp(a.path() + "/gen.nodes");
        // The options are recorded in a "# gendesign ..." line of the .nodes; tokenLines skips
        // that line, so the header checks never see it.
        std::size_t const at = nodes.find("# gendesign ");
        ASSERT_NE(at, std::string::npos);
        // 12 is the length of "# gendesign ", so for "# gendesign --cells 1500 ..." the substring
        // is "--cells 1500 ..." up to the end of that line.
        std::string const recorded = nodes.substr(at + 12, nodes.find('\n', at) - at - 12);
        // Rerun with only the recorded options. Every file must then match, the .nodes included
        // with its own recorded line, so the recording has to reproduce values such as
        // 0.8123456789 exactly.
        ASSERT_EQ(gendesign("--out " + b.path() + " " + recorded).status, 0) << recorded;
        for (char const* ext : kExts)
            EXPECT_TRUE(slurp(a.path() + "/gen." + ext) == slurp(b.path() + "/gen." + ext))
                << ext << ": " << recorded;
    }
}

/// A crowded placement whose cells pile on single points is one the placer refuses as not placed yet: the
/// generator says so, and still writes it.
TEST(GenDesign, ACrowdedPlacementThatPilesItsCellsUpIsSaidToBe) {
    TempDir a, b;
    // --crowd 0.002 on rows one unit high must draw the warning, yet exit 0 and still write the
    // .aux; --crowd 0.3 must not warn.
    Result const piled =
        gendesign("--out " + a.path() + " --cells 2000 --global --crowd 0.002 --row-height 1");
    ASSERT_EQ(piled.status, 0) << piled.output;
    EXPECT_NE(piled.output.find("piles its cells up: "), std::string::npos) << piled.output;
    EXPECT_NE(piled.output.find("which the placer refuses as a placement not made yet"), std::string::npos);
    EXPECT_TRUE(fs::exists(a.path() + "/gen.aux"));
    Result const spread =
        gendesign("--out " + b.path() + " --cells 2000 --global --crowd 0.3 --row-height 1");
    ASSERT_EQ(spread.status, 0) << spread.output;
    EXPECT_EQ(spread.output.find("piles"), std::string::npos) << spread.output;
}

TEST(GenDesign, HeaderCountsMatchTheRecords) {
    TempDir t;
    // --name d renames every file; 1500 cells and 2 macros fix the counts checked below.
    ASSERT_EQ(gendesign("--out " + t.path() + " --name d --cells 1500 --macros 2 --multirow 0.1").status, 0);
    std::string const base = t.path() + "/d";
    // A legal design's .aux lists exactly the five files, with no MaxDisplacement line, unlike a
    // --global one.
    EXPECT_EQ(slurp(base + ".aux"), "RowBasedPlacement : d.nodes d.nets d.wts d.pl d.scl\n");
    for (char const* ext : {"nodes", "nets", "wts", "pl", "scl"})
        EXPECT_EQ(slurp(base + "." + ext).rfind(std::string("UCLA ") + ext + " 1.0\n", 0), 0u) << ext;

    auto nodes = tokenLines(base + ".nodes");
    // The number is the third token of "NumNodes : N" and "NumTerminals : N".
    long numNodes = std::stol(nodes[1][2]), numTerminals = std::stol(nodes[2][2]);
    long records = 0, terminals = 0, macros = 0;
    std::map<std::string, bool> onNet;
    for (std::size_t i = 3; i < nodes.size(); ++i) {
        ++records;
        // A record with a fourth token is a terminal; those marked "terminal" are counted as
        // macros, other four-token records count as terminals but not macros. Three-token records
        // are movable cells, and only these go into onNet.
        if (nodes[i].size() == 4) {
            ++terminals;
            macros += nodes[i][3] == "terminal";
        } else {
            onNet[nodes[i][0]] = false;
        }
    }
    EXPECT_EQ(records, numNodes);
    EXPECT_EQ(terminals, numTerminals);
    EXPECT_EQ(macros, 2);
    EXPECT_EQ(long(onNet.size()), 1500);

    auto nets = tokenLines(base + ".nets");
    long numNets = std::stol(nets[1][2]), numPins = std::stol(nets[2][2]);
    long netRecords = 0, pinRecords = 0, small = 0;
    // Each net is a NetDegree line followed by `degree` pin lines, so i jumps by degree + 1 to the
    // next NetDegree.
    for (std::size_t i = 3; i < nets.size();) {
        ASSERT_EQ(nets[i][0], "NetDegree");
        long degree = std::stol(nets[i][2]);
        ++netRecords;
        // A bool adds 0 or 1; over 80% of the nets must have 2 to 5 pins.
        small += degree >= 2 && degree <= 5;
        for (long k = 1; k <= degree; ++k) {
            ASSERT_LT(i + k, nets.size());
            // Five tokens per pin: node name, direction, ':', and the x and y offsets that
            // averageNetSpan reads from [3] and [4].
            ASSERT_EQ(nets[i + k].size(), 5u);
            // Only movable cells are tracked; pins on terminals are counted but not marked.
            if (onNet.count(nets[i + k][0])) onNet[nets[i + k][0]] = true;
            ++pinRecords;
        }
        i += std::size_t(degree) + 1;
    }
    EXPECT_EQ(netRecords, numNets);
    EXPECT_EQ(pinRecords, numPins);
    EXPECT_GT(double(small) / double(numNets), 0.8);
    for (auto const& [name, on] : onNet) EXPECT_TRUE(on) << name << " is on no net";

    auto pl = tokenLines(base + ".pl");
    // One header line plus one line per node.
    EXPECT_EQ(long(pl.size()) - 1, numNodes);
    auto scl = tokenLines(base + ".scl");
    // scl[1] is "NumRows : N"; the number of CoreRow lines must equal N.
    long rows = std::stol(scl[1][2]);
    EXPECT_EQ(long(std::count_if(scl.begin(), scl.end(), [](auto const& l) { return l[0] == "CoreRow"; })),
              rows);
}

/// Every node covering row `r`, as [xl, xh) intervals, must not overlap another.
void expectNoOverlap(vexa::PlaceDB const& db) {
    // Buckets each node that is not an IO pin into every row it covers, as an [xl, xh) span. A
    // row's index is y / row height, so rows are taken to start at y 0; .at turns a node outside
    // them into an exception, which fails the test.
    std::vector<std::vector<std::pair<int, int>>> perRow(db.rows().size());
    int const rh = db.rowHeight();
    for (vexa::Node const& n : db.nodes()) {
        if (db.isIOPin(n)) continue;
        // For example, with row height 10, a node from y 10 to 30 goes into rows 1 and 2.
        for (int y = n.yl(); y < n.yh(); y += rh) perRow.at(unsigned(y / rh)).push_back({n.xl(), n.xh()});
    }
    for (std::size_t r = 0; r < perRow.size(); ++r) {
        auto& v = perRow[r];
        // Once the spans are sorted by start, checking adjacent pairs is enough. Touching spans,
        // where one ends where the next begins, pass.
        std::sort(v.begin(), v.end());
        for (std::size_t i = 1; i < v.size(); ++i)
            ASSERT_LE(v[i - 1].second, v[i].first) << "overlap in row " << r << " at x " << v[i].first;
    }
}

struct LegalCase {
    char const* args;
    unsigned cells, macros;
    // A negative util, as in the ten-cell case, skips the density check.
    double util;
};

TEST(GenDesign, LegalPlacementsReadBackWithoutOverlap) {
    LegalCase const cases[] = {
        {"--cells 2000", 2000, 4, 0.7},
        {"--cells 2000 --macros 0 --util 0.95", 2000, 0, 0.95},
        {"--cells 4000 --multirow 0.3 --util 0.85 --macros 6", 4000, 6, 0.85},
        {"--cells 1500 --multirow 1 --site-width 1 --row-height 16 --seed 3", 1500, 4, 0.7},
        {"--cells 10 --macros 0", 10, 0, -1},
    };
    for (LegalCase const& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir t;
        vexa::PlaceDB db;
        generateAndRead(t.path(), c.args, db);
        // The movable count equals --cells; without --macros there are 4 macros; every design has
        // at least 4 IO pins.
        ASSERT_EQ(db.numMovable(), c.cells);
        EXPECT_EQ(db.numFixed(), c.macros);
        EXPECT_GE(db.numIOPin(), 4u);
        std::string why;
        EXPECT_TRUE(vexa::checkRowsStacked(db, why)) << why;

        int const sw = db.siteWidth(), rh = db.rowHeight();
        vexa::Box<int> const& rows = db.rowBbox();
        double cellArea = 0, macroArea = 0;
        for (unsigned id : db.movableNodeIds()) {
            vexa::Node const& n = db.node(id);
            ASSERT_TRUE(n.xl() >= rows.xl() && n.xh() <= rows.xh() && n.yl() >= rows.yl() &&
                        n.yh() <= rows.yh())
                << db.nodeName(id) << " outside the rows";
            EXPECT_EQ(n.xl() % sw, 0) << db.nodeName(id);
            EXPECT_EQ(n.yl() % rh, 0) << db.nodeName(id);
            // A cell an even number of rows high must start on an even row. With row height 10, a
            // two-row cell at y 30 starts on row 3 and fails.
            int rowsHigh = n.height() / rh;
            if (rowsHigh % 2 == 0) {
                EXPECT_EQ((n.yl() / rh) % 2, 0) << db.nodeName(id) << " starts on an FS row";
            }
            cellArea += double(n.area());
        }
        for (unsigned id : db.fixedNodeIds()) {
            vexa::Node const& n = db.node(id);
            EXPECT_EQ(n.xl() % sw, 0);
            EXPECT_EQ(n.yl() % rh, 0);
            macroArea += double(n.area());
        }
        expectNoOverlap(db);
        if (c.util > 0) {
            // The density is cell area over the row area left free by macros, and must be within
            // 0.02 of the requested utilization. For example, 630000 of cells over rows of 1000000
            // less 100000 of macros gives 0.7.
            EXPECT_NEAR(cellArea / (double(rows.area()) - macroArea), c.util, 0.02);
        }
        // Pin offsets stay within their nodes.
        for (vexa::Pin const& p : db.pins()) {
            vexa::Node const& n = db.node(p.nodeId());
            // Offsets are checked in the PlaceDB's terms, from 0 up to the node's width and
            // height.
            ASSERT_TRUE(p.offset().x >= 0 && p.offset().x <= n.width() && p.offset().y >= 0 &&
                        p.offset().y <= n.height())
                << db.nodeName(n);
        }
    }
}

TEST(GenDesign, MultiRowCellsAreTwoAndThreeRowsHigh) {
    TempDir t;
    vexa::PlaceDB db;
    generateAndRead(t.path(), "--cells 3000 --multirow 0.3", db);
    std::map<int, unsigned> heights;
    // Nodes are grouped by how many rows high they are. Exactly three heights (1, 2 and 3 rows)
    // must appear, with 0.3 ± 0.05 of the cells multirow and more two-row than three-row cells.
    for (unsigned id : db.movableNodeIds()) ++heights[db.node(id).height() / db.rowHeight()];
    EXPECT_EQ(heights.size(), 3u);
    EXPECT_NEAR(double(heights[2] + heights[3]) / 3000.0, 0.3, 0.05);
    EXPECT_GT(heights[2], heights[3]);
}

TEST(GenDesign, NearLegalShiftsCellsIntoOverlapsInsideTheDie) {
    TempDir legalDir, nearDir;
    vexa::PlaceDB legal, near;
    // The same seed with and without --near-legal; the loop compares the two designs node by node
    // through the same ids.
    generateAndRead(legalDir.path(), "--cells 2000 --seed 5", legal);
    generateAndRead(nearDir.path(), "--cells 2000 --seed 5 --near-legal 4", near);
    ASSERT_EQ(legal.numMovable(), near.numMovable());
    int const sw = near.siteWidth(), rh = near.rowHeight();
    unsigned offSite = 0, movedRow = 0;
    for (unsigned id : near.movableNodeIds()) {
        vexa::Node const& a = legal.node(id);
        vexa::Node const& b = near.node(id);
        // A shift is at most 4 sites in x and one row in y. y stays on the row grid while x may
        // leave the site grid.
        EXPECT_LE(std::abs(b.xl() - a.xl()), 4 * sw);
        EXPECT_LE(std::abs(b.yl() - a.yl()), rh);
        EXPECT_EQ(b.yl() % rh, 0);
        offSite += b.xl() % sw != 0;
        movedRow += b.yl() != a.yl();
        EXPECT_TRUE(b.xl() >= near.rowBbox().xl() && b.xh() <= near.rowBbox().xh());
    }
    // Most cells leave the site grid, while between 50 and 500 of the 2000 change rows.
    EXPECT_GT(offSite, 1000u);
    EXPECT_GT(movedRow, 50u);
    EXPECT_LT(movedRow, 500u);
    // The fixed nodes stay where they were.
    for (unsigned id : near.fixedNodeIds()) {
        EXPECT_EQ(near.node(id).xl(), legal.node(id).xl());
        EXPECT_EQ(near.node(id).yl(), legal.node(id).yl());
    }
    // The optional value also works as --near-legal=N, and without it a default shift applies.
    TempDir eqDir, defDir;
    ASSERT_EQ(gendesign("--out " + eqDir.path() + " --cells 2000 --seed 5 --near-legal=4").status, 0);
    // --near-legal=4 must produce the same placement as --near-legal 4, and a bare --near-legal
    // must still move cells from the legal placement.
    EXPECT_TRUE(slurp(eqDir.path() + "/gen.pl") == slurp(nearDir.path() + "/gen.pl"));
    ASSERT_EQ(gendesign("--out " + defDir.path() + " --cells 2000 --seed 5 --near-legal").status, 0);
    EXPECT_TRUE(slurp(defDir.path() + "/gen.pl") != slurp(legalDir.path() + "/gen.pl"));
}

TEST(GenDesign, RowShiftsZeroKeepsEveryCellInItsRow) {
    TempDir legalDir, nearDir;
    vexa::PlaceDB legal, near;
    generateAndRead(legalDir.path(), "--cells 2000 --seed 5", legal);
    // --row-shifts 0 must keep every cell in its row while still moving over 1000 of them in x.
    generateAndRead(nearDir.path(), "--cells 2000 --seed 5 --near-legal 4 --row-shifts 0", near);
    unsigned movedX = 0;
    for (unsigned id : near.movableNodeIds()) {
        EXPECT_EQ(near.node(id).yl(), legal.node(id).yl()) << near.nodeName(id);
        movedX += near.node(id).xl() != legal.node(id).xl();
    }
    EXPECT_GT(movedX, 1000u);
    // Rows come in pairs, so windows of two rows cover them all.
    EXPECT_EQ(near.rows().size() % 2, 0u);
}

TEST(GenDesign, GlobalPlacementIsOffTheGridCrowdedAndFitsTheRows) {
    TempDir legalDir, globalDir, againDir;
    vexa::PlaceDB legal, global;
    // One option set generated legal, global, and global again; the two global runs must match
    // byte for byte.
    std::string const args = "--cells 6000 --macros 3 --seed 9";
    generateAndRead(legalDir.path(), args, legal);
    generateAndRead(globalDir.path(), args + " --global", global);
    ASSERT_EQ(gendesign("--out " + againDir.path() + " " + args + " --global").status, 0);
    for (char const* ext : kExts)
        EXPECT_TRUE(slurp(globalDir.path() + "/gen." + ext) == slurp(againDir.path() + "/gen." + ext)) << ext;
    // A legalization input: the maximum displacement is part of the design.
    EXPECT_EQ(slurp(globalDir.path() + "/gen.aux"),
              "RowBasedPlacement : gen.nodes gen.nets gen.wts gen.pl gen.scl\nMaxDisplacement : 40\n");

    ASSERT_EQ(global.numMovable(), legal.numMovable());
    int const sw = global.siteWidth(), rh = global.rowHeight();
    vexa::Box<int> const& rows = global.rowBbox();
    // Counts of cells off the site grid and off the row grid. Over 5000 of the 6000 must be off
    // each.
    unsigned offSite = 0, offRow = 0;
    double cellArea = 0;
    for (unsigned id : global.movableNodeIds()) {
        vexa::Node const& n = global.node(id);
        ASSERT_TRUE(n.xl() >= rows.xl() && n.xh() <= rows.xh() && n.yl() >= rows.yl() && n.yh() <= rows.yh())
            << global.nodeName(id);
        offSite += n.xl() % sw != 0;
        offRow += n.yl() % rh != 0;
        cellArea += double(n.area());
        // A cell may reach a few sites into a macro, never over its middle.
        for (unsigned m : global.fixedNodeIds()) {
            vexa::Node const& f = global.node(m);
            // Integer centre of the cell. It may lie in the macro's 3-site margins in x, but not
            // strictly inside the rest of the macro.
            int cx = (n.xl() + n.xh()) / 2, cy = (n.yl() + n.yh()) / 2;
            EXPECT_FALSE(cx > f.xl() + 3 * sw && cx < f.xh() - 3 * sw && cy > f.yl() && cy < f.yh())
                << global.nodeName(id) << " on " << global.nodeName(m);
        }
    }
    EXPECT_GT(offSite, 5000u);
    EXPECT_GT(offRow, 5000u);
    for (unsigned id : global.fixedNodeIds()) EXPECT_EQ(ll(global.node(id)), ll(legal.node(id)));
    // The cells fit the rows as they did when legal.
    double macroArea = 0;
    for (unsigned id : global.fixedNodeIds()) macroArea += double(global.node(id).area());
    // Global placement keeps the default utilization 0.7 of free row area, within 0.02.
    EXPECT_NEAR(cellArea / (double(rows.area()) - macroArea), 0.7, 0.02);

    // Hot spots: stretches of rows, 27 sites long, holding more cell width than their length (none in the
    // legal placement); and cells overlapping one another.
    auto crowded = [&](vexa::PlaceDB const& db) {
        int const len = 27 * sw;
        // Rounds up, so a partial bin at the right edge is kept.
        int const nx = (rows.width() + len - 1) / len, ny = int(db.rows().size());
        std::vector<double> width(std::size_t(nx * ny), 0);
        for (unsigned id : db.movableNodeIds()) {
            vexa::Node const& n = db.node(id);
            for (int r = std::max(0, n.yl() / rh); r < ny && r * rh < n.yh(); ++r) {
                double share = double(std::min(n.yh(), (r + 1) * rh) - std::max(n.yl(), r * rh)) / rh;
                for (int i = n.xl() / len; i < nx && i * len < n.xh(); ++i)
                    width[std::size_t(r * nx + i)] +=
                        share * (std::min(n.xh(), (i + 1) * len) - std::max(n.xl(), i * len));
            }
        }
        unsigned over = 0;
        for (double w : width) over += w > len;
        return double(over) / double(width.size());
    };
    // The legal placement has no overfull bin, while over 5% of the global placement's bins are
    // overfull.
    EXPECT_EQ(crowded(legal), 0.0);
    EXPECT_GT(crowded(global), 0.05);
    std::vector<std::pair<int, int>> spans;
    unsigned overlapping = 0;
    for (unsigned r = 0; r < global.rows().size(); ++r) {
        spans.clear();
        for (unsigned id : global.movableNodeIds()) {
            vexa::Node const& n = global.node(id);
            // A cell belongs to row r when its y span meets [r·rh, (r+1)·rh); a taller cell is
            // counted in every row it meets.
            if (n.yl() < int(r + 1) * rh && n.yh() > int(r) * rh) spans.push_back({n.xl(), n.xh()});
        }
        std::sort(spans.begin(), spans.end());
        // After sorting by start, each span starting before the previous one's end counts as one
        // overlap; over 1000 are required.
        for (std::size_t i = 1; i < spans.size(); ++i) overlapping += spans[i].first < spans[i - 1].second;
    }
    EXPECT_GT(overlapping, 1000u);

    // --global and --near-legal together must fail with status 1 and name the conflict.
    Result both = gendesign("--out " + againDir.path() + " --global --near-legal");
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.output.find("gendesign: --global and --near-legal exclude each other"), std::string::npos)
        << both.output;
    EXPECT_NE(gendesign("--help").output.find("--global"), std::string::npos);
}

// At utilization 0.95 the gaps between cells average about a third of a site: truncated to whole sites they
// all came out 0, so the rows were packed from the left (0.996 over the left half of the die, 0.79 over the
// right quarter) and the global placement made from them was crowded to 1.0 wherever cells were.
TEST(GenDesign, AGlobalPlacementAtHighUtilizationKeepsFreeSpaceBetweenItsCells) {
    TempDir dir;
    vexa::PlaceDB db;
    generateAndRead(dir.path(), "--cells 6000 --macros 0 --util 0.95 --seed 9 --global", db);
    vexa::Box<int> const& rows = db.rowBbox();
    // Cell area by the x of each cell's centre, against the row area of the strip.
    auto utilization = [&](double from, double to) {
        // A vertical strip from fraction `from` to `to` of the row width; cells are assigned by
        // their centre's x, so a cell counts wholly in one strip.
        double const xl = rows.xl() + from * rows.width(), xh = rows.xl() + to * rows.width();
        double area = 0;
        for (unsigned id : db.movableNodeIds()) {
            vexa::Node const& n = db.node(id);
            double const cx = (double(n.xl()) + n.xh()) / 2;
            if (cx >= xl && cx < xh) area += double(n.area());
        }
        return area / ((xh - xl) * rows.height());
    };
    // The left half must stay below 0.98 and the right quarter above 0.85.
    EXPECT_LT(utilization(0, 0.5), 0.98);
    EXPECT_GT(utilization(0.75, 1), 0.85);
}

// A global placer stopped early leaves the cells piled in the middle of the die and its border empty.
TEST(GenDesign, ACrowdedGlobalPlacementDrawsTheCellsToTheMiddle) {
    TempDir dir;
    vexa::PlaceDB db;
    generateAndRead(dir.path(), "--cells 3000 --macros 0 --util 0.8 --seed 5 --global --crowd 0.5", db);
    vexa::Box<int> const& rows = db.rowBbox();
    // Five rows of slack around the middle half of the die in each direction.
    double const margin = 5.0 * db.rowHeight();
    double area = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        double const cx = (double(n.xl()) + n.xh()) / 2, cy = (double(n.yl()) + n.yh()) / 2;
        // Every cell centre must lie within the middle half of the die in x and in y, give or take
        // the margin.
        EXPECT_GT(cx, rows.xl() + 0.25 * rows.width() - margin) << db.nodeName(id);
        EXPECT_LT(cx, rows.xl() + 0.75 * rows.width() + margin) << db.nodeName(id);
        EXPECT_GT(cy, rows.yl() + 0.25 * rows.height() - margin) << db.nodeName(id);
        EXPECT_LT(cy, rows.yl() + 0.75 * rows.height() + margin) << db.nodeName(id);
        area += double(n.area());
    }
    // The middle quarter of the die holds three times what its rows take; nothing limits the moves.
    EXPECT_GT(area / (0.25 * double(rows.width()) * rows.height()), 3.0);
    // With --crowd given, the .aux carries no MaxDisplacement line, as it also does not with
    // --crowd 1.
    EXPECT_EQ(slurp(dir.path() + "/gen.aux").find("MaxDisplacement"), std::string::npos);
    // --crowd 1 keeps the cells where --global puts them, and sets no limit either.
    TempDir whole;
    vexa::PlaceDB same;
    generateAndRead(whole.path(), "--cells 300 --macros 0 --seed 5 --global --crowd 1", same);
    EXPECT_EQ(slurp(whole.path() + "/gen.aux").find("MaxDisplacement"), std::string::npos);
}

// Two nets over the same nodes are duplicates to a reader; near-legal designs with macros had hundreds.
TEST(GenDesign, NoTwoNetsConnectTheSameNodes) {
    // A near-legal design, one with many macros and multirow cells, and two tiny designs of 3
    // cells and 1 cell.
    for (char const* args :
         {"--cells 5000 --near-legal --seed 1", "--cells 3000 --macros 12 --multirow 0.2 --seed 4",
          "--cells 3 --macros 0", "--cells 1 --macros 0"}) {
        SCOPED_TRACE(args);
        TempDir t;
        ASSERT_EQ(gendesign("--out " + t.path() + " " + args).status, 0);
        auto nets = tokenLines(t.path() + "/gen.nets");
        // Key: the sorted node names of a net. Value: the name of the first net with that key, for
        // the message.
        std::map<std::vector<std::string>, std::string> seen;
        long numNets = 0;
        for (std::size_t i = 3; i < nets.size(); ++numNets) {
            ASSERT_EQ(nets[i][0], "NetDegree");
            std::size_t degree = std::stoul(nets[i][2]);
            // The net's last pin line must exist before it is read.
            ASSERT_LE(i + degree, nets.size() - 1);
            std::vector<std::string> nodes;
            for (std::size_t k = 1; k <= degree; ++k) nodes.push_back(nets[i + k][0]);
            std::sort(nodes.begin(), nodes.end());
            // nets[i][3] is the net name after "NetDegree : d".
            auto [at, fresh] = seen.emplace(nodes, nets[i][3]);
            EXPECT_TRUE(fresh) << nets[i][3] << " connects the nodes of " << at->second;
            i += degree + 1;
        }
        // The counted nets must also match the NumNets header.
        EXPECT_EQ(numNets, std::stol(nets[1][2]));
    }
}

/// Average half-perimeter of the nets of a generated design, from its files.
double averageNetSpan(std::string const& dir) {
    // Net half-perimeter computed from the files alone. A node's centre is its .pl lower-left
    // corner plus half its .nodes width and height, and each pin lies at that centre plus its
    // .nets offset.
    std::map<std::string, std::pair<double, double>> centre;
    std::map<std::string, std::pair<double, double>> size;
    auto const nodes = tokenLines(dir + "/gen.nodes");
    for (std::size_t i = 3; i < nodes.size(); ++i)
        size[nodes[i][0]] = {std::stod(nodes[i][1]), std::stod(nodes[i][2])};
    for (auto const& t : tokenLines(dir + "/gen.pl"))
        if (t.size() >= 3 && size.count(t[0]))
            centre[t[0]] = {std::stod(t[1]) + size[t[0]].first / 2, std::stod(t[2]) + size[t[0]].second / 2};
    auto const nets = tokenLines(dir + "/gen.nets");
    double total = 0;
    long count = 0;
    for (std::size_t i = 3; i < nets.size(); ++count) {
        std::size_t const degree = std::stoul(nets[i][2]);
        // The ±1e300 starting values make the first pin set every bound.
        double xl = 1e300, xh = -1e300, yl = 1e300, yh = -1e300;
        for (std::size_t k = 1; k <= degree; ++k) {
            auto const& pin = nets[i + k];
            // .at throws, failing the test, if a pin's node has no position.
            double const x = centre.at(pin[0]).first + std::stod(pin[3]);
            double const y = centre.at(pin[0]).second + std::stod(pin[4]);
            xl = std::min(xl, x), xh = std::max(xh, x), yl = std::min(yl, y), yh = std::max(yh, y);
        }
        // For example, two pins at (0, 0) and (3, 4) add 3 + 4 = 7.
        total += xh - xl + yh - yl;
        i += degree + 1;
    }
    // With no nets it returns 0, which the caller's ASSERT_GT rejects.
    return count > 0 ? total / double(count) : 0;
}

TEST(GenDesign, NetsAreAsShortOnALargeDieAsOnASmallOne) {
    // Twenty times the cells make a die about 4.5 times as wide; the nets must stay local.
    TempDir small, large;
    ASSERT_EQ(gendesign("--out " + small.path() + " --cells 3000 --macros 4 --seed 3").status, 0);
    ASSERT_EQ(gendesign("--out " + large.path() + " --cells 60000 --macros 4 --seed 3").status, 0);
    double const a = averageNetSpan(small.path()), b = averageNetSpan(large.path());
    ASSERT_GT(a, 0);
    // The large design's average must stay below 1.3 times the small design's.
    EXPECT_LT(b, 1.3 * a) << a << " " << b;
}

TEST(GenDesign, DiesBeyondTheReadersCoordinatesAreRefusedBeforeAnythingIsWritten) {
    TempDir t;
    // `out` does not exist beforehand, so finding it afterwards would mean something was written.
    std::string const out = t.path() + "/d";
    // Just beyond the reader's 5e8, and beyond 2^31, where the coordinates would wrap.
    for (char const* args : {"--cells 200000 --util 0.05 --site-width 100000 --row-height 100000",
                             "--cells 1000000 --util 0.01 --site-width 100000 --row-height 100000"}) {
        SCOPED_TRACE(args);
        Result r = gendesign("--out " + out + " " + args);
        EXPECT_EQ(r.status, 1);
        // The message must begin the output (a starts-with test) and be its only line.
        EXPECT_EQ(r.output.rfind("gendesign: a die of ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(" database units is beyond the coordinates a reader takes (up to 500000000); "
                                "lower --cells, --site-width or --row-height\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

/// The design's files in `dir` by name, and whatever else is there.
std::map<std::string, std::string> filesIn(std::string const& dir) {
    // Maps each file name in the directory to its content. Comparing two such maps catches
    // changed, missing and extra files, such as a staging folder left behind.
    std::map<std::string, std::string> files;
    for (auto const& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = slurp(e.path().string());
    return files;
}

TEST(GenDesign, AFailedWriteKeepsTheOldDesign) {
    TempDir t;
    // A small design of 500 cells is written first, so its files are the old design that must
    // remain.
    ASSERT_EQ(gendesign("--out " + t.path() + " --cells 500").status, 0);
    auto const before = filesIn(t.path());
    // The new .nets (about 2 MB) is beyond a 1 MB file-size limit that the .nodes before it stays within.
    Result r =
        shell("ulimit -f 2048; exec " + std::string(GENDESIGN_BIN) + " --out " + t.path() + " --cells 20000");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "gendesign: cannot write " + t.path() + "/gen.nets: File too large\n");
    EXPECT_TRUE(filesIn(t.path()) == before);  // the old files, and nothing staged left beside them
}

TEST(GenDesign, ASignalLeavesTheWholeOldOrNewDesignAndNothingElse) {
    TempDir ref, t;
    // The reference for a complete new design: the same options run with no signal.
    ASSERT_EQ(gendesign("--out " + ref.path() + " --cells 20000 --seed 4").status, 0);
    auto const fresh = filesIn(ref.path());
    struct {
        char const* what;
        int sig;
        int rename;  ///< the rename before which the signal comes; 0: sent when the staging folder appears
        bool mayBeOld;
    } const cases[] = {
        {"SIGINT while writing", SIGINT, 0, true},
        {"SIGTERM between two renames", SIGTERM, 3, false},
        {"SIGHUP before the last rename, the .aux's", SIGHUP, 6, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh 500-cell design in t, the old design.
        ASSERT_EQ(gendesign("--out " + t.path() + " --cells 500").status, 0);
        auto const old = filesIn(t.path());
        // Slow renames keep the staging folder there long enough for the signal to find it.
        vexa::test::Launch const how =
            c.rename == 0 ? vexa::test::renameHook("RENAME_HOOK_DELAY_MS", "50")
                          : vexa::test::renameHook("RENAME_HOOK_SIGNAL",
                                                   std::to_string(c.sig) + ":" + std::to_string(c.rename));
        // The run's own files go under ref.path()/run, so t holds only the design files.
        vexa::test::RunningProgram run({GENDESIGN_BIN, "--out", t.path(), "--cells", "20000", "--seed", "4"},
                                       ref.path() + "/run", how);
        // For a signal during writing, the test waits until a ".placer-" folder appears in t, then
        // sends the signal itself. In the other cases the rename hook sends it before the given
        // rename.
        if (c.rename == 0) {
            ASSERT_TRUE(run.waitFor([&] { return vexa::test::holdsFolder(t.path(), ".placer-"); }))
                << run.ending();
            run.signal(c.sig);
        }
        // The run must end by the signal itself.
        EXPECT_EQ(run.ending(), "signal " + std::to_string(c.sig)) << run.err();
        auto const now = filesIn(t.path());
        std::string names;  // which files are new, when the design is mixed
        for (auto const& f : now)
            names +=
                " " + f.first + (fresh.count(f.first) && fresh.at(f.first) == f.second ? " new" : " old");
        // Only a signal before any rename may leave the old design; once renaming has begun, the
        // whole new design must be there.
        EXPECT_TRUE(now == fresh || (c.mayBeOld && now == old)) << names;
    }
}

TEST(GenDesign, BadOptionsFailWithAMessage) {
    struct Case {
        char const* args;
        char const* message;
    };
    TempDir t;
    std::string const out = " --out " + t.path();
    Case const cases[] = {
        {"--cells 10", "missing --out DIR"},
        {"--cells 0", "bad value '0' for --cells"},
        {"--cells 12x", "bad value '12x' for --cells"},
        {"--util 0", "bad value '0' for --util"},
        {"--util 1.5", "bad value '1.5' for --util"},
        {"--multirow -0.1", "bad value '-0.1' for --multirow"},
        {"--macros -1", "bad value '-1' for --macros"},
        {"--row-height 0", "bad value '0' for --row-height"},
        {"--row-shifts 101", "bad value '101' for --row-shifts"},
        {"--global --crowd 0", "bad value '0' for --crowd"},
        {"--global --crowd 1.2", "bad value '1.2' for --crowd"},
        {"--crowd 0.5", "--crowd needs --global"},
        {"--bogus", "unknown option --bogus"},
        {"--cells", "option --cells needs a value"},
        {"extra", "unexpected argument 'extra'"},
        // Names that the .aux could not list.
        {"--name 'a b'", "bad value 'a b' for --name (a .aux cannot list a file name with a blank in it)"},
        {"--name 'x#1'", "bad value 'x#1' for --name (a .aux cannot list a file name with '#' in it)"},
        {"--name c:d", "bad value 'c:d' for --name (a .aux cannot list a file name with ':' in it)"},
    };
    for (Case const& c : cases) {
        std::string args = c.args;
        // Every case but the first gets --out, so the missing --out case runs without it.
        if (args != "--cells 10") args += out;
        // Bare "--cells" would otherwise be followed by --out; moving --out in front keeps --cells
        // last with no value, for example " --out /tmp/x --cells".
        if (args.rfind("--cells", 0) == 0 && std::string(c.args) == "--cells") args = out + " --cells";
        Result r = gendesign(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.output.find(std::string("gendesign: ") + c.message), std::string::npos)
            << args << r.output;
    }
    // --help exits 0 and lists --near-legal.
    Result help = gendesign("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--near-legal"), std::string::npos);
}

}  // namespace

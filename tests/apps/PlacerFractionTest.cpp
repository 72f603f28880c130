// Fractional designs end to end: the placer holds them exactly, and what it calls legal is legal on the
// user's own files, counted here site by site in millionths of their unit by a reader of this test's own;
// the files it writes say what the user's say, and the scorer, which reads floats, measures the wirelength
// the placer reports.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

long long const kMicro = 1000000;

std::vector<std::string> tokens(std::string const& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

std::vector<std::string> lines(std::string const& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool iequal(std::string a, std::string b) {
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a == b;
}

/// A plain decimal of the files in millionths, rounded half away from zero: exact up to six decimals, and a
/// double printed in full (23.759999999999998) comes out as the number it stands for.
long long micro(std::string const& t) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    long long whole = 0, frac = 0;
    int taken = 0, next = -1;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
        whole = whole * 10 + (t[i] - '0');
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
            if (taken < 6) {
                frac = frac * 10 + (t[i] - '0');
                ++taken;
            } else if (next < 0) {
                next = t[i] - '0';
            }
        }
    }
    EXPECT_EQ(i, t.size()) << "not a plain decimal: '" << t << "'";
    for (; taken < 6; ++taken) frac *= 10;
    long long const v = whole * kMicro + frac + (next >= 5 ? 1 : 0);
    return negative ? -v : v;
}

/// A whole number of the files as the same length in hundredths of their unit: 1234 as 12.34.
std::string hundredths(std::string const& t) {
    bool const negative = !t.empty() && t[0] == '-';
    std::string digits = negative ? t.substr(1) : t;
    while (digits.size() < 3) digits.insert(0, "0");
    return (negative ? "-" : "") + digits.substr(0, digits.size() - 2) + "." +
           digits.substr(digits.size() - 2);
}

struct NodeSpec {
    long long w, h;
    bool terminal, io;
};

struct RowSpec {
    long long y, height, step, origin, sitesMicro;
    bool operator<(RowSpec const& o) const { return y < o.y || (y == o.y && origin < o.origin); }
};

typedef std::map<std::string, std::pair<long long, long long>> Places;

std::map<std::string, NodeSpec> readNodes(std::string const& path) {
    std::map<std::string, NodeSpec> nodes;
    for (std::string const& l : lines(slurp(path))) {
        std::vector<std::string> t = tokens(l);
        if (t.size() < 3 || t[0] == "UCLA" || t[1] == ":") continue;
        bool const io = t.size() > 3 && t[3] == "terminal_NI";
        nodes[t[0]] = NodeSpec{micro(t[1]), micro(t[2]), t.size() > 3, io};
    }
    return nodes;
}

Places readPl(std::string const& path) {
    Places pl;
    for (std::string const& l : lines(slurp(path))) {
        std::vector<std::string> t = tokens(l);
        if (t.size() < 3 || t[0] == "UCLA") continue;
        pl[t[0]] = {micro(t[1]), micro(t[2])};
    }
    return pl;
}

std::vector<RowSpec> readRows(std::string const& path) {
    std::vector<RowSpec> rows;
    RowSpec r{0, 0, 0, 0, 0};
    std::vector<std::string> t;
    for (std::string const& l : lines(slurp(path)))
        for (std::string& w : tokens(l)) t.push_back(std::move(w));
    for (std::size_t i = 0; i < t.size(); ++i) {
        auto value = [&] { return micro(t.at(i + 2)); };
        if (iequal(t[i], "Coordinate")) r.y = value();
        if (iequal(t[i], "Height")) r.height = value();
        if (iequal(t[i], "Sitespacing")) r.step = value();
        if (iequal(t[i], "SubrowOrigin")) r.origin = value();
        if (iequal(t[i], "NumSites")) r.sitesMicro = value();
        if (iequal(t[i], "End")) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

/// A legal placement, counted on the user's files: every movable cell with its bottom on a row and every row
/// it covers holding it on a site and within the row's extent (NumSites as the file gives it), no two cells
/// or fixed cells overlapping, no cell beyond the maximum displacement, every fixed node where it was.
struct Count {
    unsigned cells = 0, offRow = 0, offSite = 0, outside = 0, overlaps = 0, beyond = 0, movedFixed = 0;
    bool legal() const { return offRow + offSite + outside + overlaps + beyond + movedFixed == 0; }
};

std::ostream& operator<<(std::ostream& os, Count const& c) {
    return os << c.cells << " cells: " << c.offRow << " off the rows, " << c.offSite << " off the sites, "
              << c.outside << " outside, " << c.overlaps << " overlapping pairs, " << c.beyond
              << " beyond the maximum displacement, " << c.movedFixed << " fixed nodes moved";
}

Count countOnUserFiles(std::string const& nodesFile, std::string const& sclFile, std::string const& inPl,
                       std::string const& outPl, long long maxDispMicro) {
    std::map<std::string, NodeSpec> const nodes = readNodes(nodesFile);
    std::vector<RowSpec> const rows = readRows(sclFile);
    Places const before = readPl(inPl), after = readPl(outPl);
    Count c;
    struct Placed {
        long long xl, yl, xh, yh;
        bool movable;
    };
    std::vector<Placed> boxes;
    for (auto const& [name, spec] : nodes) {
        if (spec.io) continue;
        auto at = after.find(name);
        if (at == after.end()) {
            ADD_FAILURE() << name << " is not in " << outPl;
            continue;
        }
        long long const x = at->second.first, y = at->second.second;
        if (spec.w > 0 && spec.h > 0) boxes.push_back({x, y, x + spec.w, y + spec.h, !spec.terminal});
        if (spec.terminal) {
            c.movedFixed += at->second != before.at(name);
            continue;
        }
        ++c.cells;
        auto const& from = before.at(name);
        c.beyond += std::llabs(x - from.first) + std::llabs(y - from.second) > maxDispMicro;
        for (long long y0 = y; y0 < y + spec.h;) {
            auto row = std::find_if(rows.begin(), rows.end(), [&](RowSpec const& r) { return r.y == y0; });
            if (row == rows.end()) {
                ++c.offRow;
                break;
            }
            if ((x - row->origin) % row->step != 0) ++c.offSite;
            __extension__ typedef __int128 Wide;
            if (x < row->origin ||
                Wide(x + spec.w - row->origin) * kMicro > Wide(row->sitesMicro) * row->step)
                ++c.outside;
            y0 += row->height;
        }
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            Placed const &a = boxes[i], &b = boxes[j];
            if ((a.movable || b.movable) && std::max(a.xl, b.xl) < std::min(a.xh, b.xh) &&
                std::max(a.yl, b.yl) < std::min(a.yh, b.yh))
                ++c.overlaps;
        }
    return c;
}

std::string lastLine(std::string const& out) {
    std::vector<std::string> all = lines(out);
    return all.empty() ? std::string() : all.back();
}

/// The wirelength in database units, as the run reported it after each step.
std::vector<std::string> hpwlFigures(std::string const& out) {
    std::vector<std::string> figures;
    for (std::string const& l : lines(out))
        if (l.find("Slow HPWL cost = ") != std::string::npos) figures.push_back(l.substr(0, l.find(" db")));
    return figures;
}

/// A file's lines with the values after the given keys (or, with no keys, the tokens at `columns` of the
/// lines whose first token is no keyword) rewritten by `f`.
std::string rewrite(std::string const& text, std::vector<std::string> const& keys,
                    std::vector<int> const& columns, std::string (*f)(std::string const&)) {
    std::string out;
    for (std::string const& l : lines(text)) {
        std::vector<std::string> t = tokens(l);
        bool changed = false;
        for (std::size_t i = 0; i < t.size(); ++i)
            for (std::string const& k : keys)
                if (iequal(t[i], k) && i + 2 < t.size()) {
                    t[i + 2] = f(t[i + 2]);
                    changed = true;
                }
        if (keys.empty() && !t.empty() && t[0] != "UCLA" && (t.size() < 2 || t[1] != ":")) {
            for (int col : columns)
                if (std::size_t(col) < t.size() &&
                    (std::isdigit(static_cast<unsigned char>(t[col][0])) || t[col][0] == '-')) {
                    t[col] = f(t[col]);
                    changed = true;
                }
        }
        if (!changed) {
            out += l + "\n";
            continue;
        }
        for (std::size_t i = 0; i < t.size(); ++i) out += (i ? " " : "") + t[i];
        out += "\n";
    }
    return out;
}

class PlacerFraction : public vexa::test::ProgramTest {
protected:
    Result place(std::string const& args, std::string const& log = "run") {
        return runCommand(std::string(PLACER_BIN) + " " + args, log);
    }
    std::string dir(std::string const& sub) {
        std::string const d = m_dir + "/" + sub;
        mkdir(d.c_str(), 0755);
        return d;
    }
    static void writeFile(std::string const& path, std::string const& text) { std::ofstream(path) << text; }

    /// A placed version of a small design of the benchmarks in `to`/d.*: its .nodes as it is; its .nets
    /// with the counts that the scorer needs; its rows 7.92 high where they are, on sites of `site` (the
    /// file's 1, or 0.66, of which every cell is a whole number), with a fractional NumSites for a
    /// utilization of about 0.8; its terminals where its .pl has them; and a global placement of the cells
    /// over the rows in thousandths, finer than the hundredths the design is held in. The .aux allows 6 rows
    /// of displacement.
    void makePlacedSmallDesign(std::string const& bench, std::string const& to, std::string const& site) {
        std::string const base = bench.substr(0, bench.rfind('.'));
        std::string const nodesText = slurp(base + ".nodes");
        writeFile(to + "/d.nodes", nodesText);
        std::string const netsText = slurp(base + ".nets");
        std::size_t nets = 0, pins = 0;
        for (std::string const& l : lines(netsText)) {
            std::vector<std::string> t = tokens(l);
            if (t.empty()) continue;
            (t[0] == "NetDegree" ? nets : pins) += 1;
        }
        writeFile(to + "/d.nets", "NumNets : " + std::to_string(nets) +
                                      "\nNumPins : " + std::to_string(pins) + "\n" + netsText);

        std::vector<std::pair<std::string, long long>> cells;  // movable, in file order
        long long total = 0;
        for (auto const& [name, spec] : readNodes(base + ".nodes"))
            if (!spec.terminal) total += spec.w;
        for (std::string const& l : lines(nodesText)) {
            std::vector<std::string> t = tokens(l);
            if (t.size() == 3 && t[1] != ":") cells.emplace_back(t[0], micro(t[1]));
        }
        std::vector<RowSpec> const rows = readRows(base + ".scl");
        long long const perRow = total / (long long)rows.size();
        long long const sites = perRow * 10 / 8 / micro(site) + 1, length = sites * micro(site);
        std::string const numSites = std::to_string(sites) + ".5";
        std::string scl;
        for (std::string l : lines(slurp(base + ".scl"))) {
            for (char const* key : {"Sitewidth", "Sitespacing", "Numsites", "NumSites"}) {
                std::size_t k = l.find(key);
                if (k == std::string::npos) continue;
                std::size_t v = l.find_first_not_of(" \t:", k + std::string(key).size());
                std::size_t e = l.find_first_of(" \t", v);
                l.replace(v, (e == std::string::npos ? l.size() : e) - v,
                          std::string(key).rfind("Num", 0) == 0 ? numSites : site);
            }
            scl += l + "\n";
        }
        writeFile(to + "/d.scl", scl);

        std::uint32_t seed = 12345;
        auto jitter = [&](long long range) {  // thousandths in [-range, range]
            seed = seed * 1664525u + 1013904223u;
            return (long long)(seed >> 8) % (2 * range + 1) - range;
        };
        auto text = [](long long thousandths) {
            char buf[40];
            long long const a = std::llabs(thousandths);
            std::snprintf(buf, sizeof buf, "%s%lld.%03lld", thousandths < 0 ? "-" : "", a / 1000, a % 1000);
            return std::string(buf);
        };
        std::string pl;
        long long done = 0;
        for (auto const& [name, w] : cells) {
            std::size_t r = std::min<std::size_t>(std::size_t(done / perRow), rows.size() - 1);
            long long const inRow = done - (long long)r * perRow;
            long long x = inRow * (length * 85 / 100) / perRow / 1000 + jitter(1000);
            x = std::max(0LL, std::min(x, (length - w) / 1000));
            pl += name + " " + text(x) + " " + text(rows[r].y / 1000 + jitter(2000)) + " : N\n";
            done += w;
        }
        Places const fixedAt = readPl(base + ".pl");
        for (auto const& [name, spec] : readNodes(base + ".nodes"))
            if (spec.terminal)
                pl += name + " " + text(fixedAt.at(name).first / 1000) + " " +
                      text(fixedAt.at(name).second / 1000) + " : N /FIXED\n";
        writeFile(to + "/d.pl", pl);
        writeFile(to + "/d.aux", "RowBasedPlacement : d.nodes d.nets d.pl d.scl\nMaxDisplacement : 6\n");
    }
};

class SmallDesignPlaced : public PlacerFraction, public ::testing::WithParamInterface<char const*> {};

TEST_P(SmallDesignPlaced, ComesOutLegalOnItsOwnFilesAndWritesThemBackAlike) {
    VEXA_REQUIRE_BENCHMARK(bench, GetParam());
    std::string const in = dir("in"), out = dir("out");
    makePlacedSmallDesign(bench, in, "0.66");
    Result r = place("--aux " + in + "/d.aux --align --check --out " + out + "/r.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    EXPECT_NE(r.out.find("(I) lef unit = 100\n"), std::string::npos);

    // 6 rows of 7.92.
    Count const c =
        countOnUserFiles(in + "/d.nodes", in + "/d.scl", in + "/d.pl", out + "/r.pl", 6 * 7920000);
    std::map<std::string, NodeSpec> const sizes = readNodes(in + "/d.nodes");
    EXPECT_EQ(c.cells, unsigned(std::count_if(sizes.begin(), sizes.end(),
                                              [](auto const& n) { return !n.second.terminal; })));
    EXPECT_TRUE(c.legal()) << c;
    // The count sees what the input was.
    EXPECT_FALSE(countOnUserFiles(in + "/d.nodes", in + "/d.scl", in + "/d.pl", in + "/d.pl", 0).legal());

    // The written sizes and rows are the user's; a row's fraction of a site is no site.
    std::map<std::string, NodeSpec> const written = readNodes(out + "/r.nodes");
    ASSERT_EQ(written.size(), sizes.size());
    for (auto const& [name, spec] : sizes) {
        NodeSpec const& w = written.at(name);
        EXPECT_TRUE(w.w == spec.w && w.h == spec.h && w.terminal == spec.terminal) << name;
    }
    std::vector<RowSpec> const rows = readRows(in + "/d.scl"), back = readRows(out + "/r.scl");
    ASSERT_EQ(back.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(back[i].y == rows[i].y && back[i].height == rows[i].height &&
                    back[i].step == rows[i].step && back[i].origin == rows[i].origin &&
                    back[i].sitesMicro == rows[i].sitesMicro / kMicro * kMicro)
            << "row " << i;

    // The scorer, on the user's files, measures what the placer reported last (in hundredths).
    Result s = runCommand(std::string(ORBIS_EVALUATION) + " " + in + "/d.aux " + out + "/r.pl 1", "score");
    ASSERT_EQ(s.status, 0) << s.out;
    std::size_t at = s.out.find("  HPWL              : ");
    ASSERT_NE(at, std::string::npos) << s.out;
    double const scored = std::atof(s.out.c_str() + at + 22);
    std::vector<std::string> figures = hpwlFigures(r.out);
    ASSERT_FALSE(figures.empty());
    double const reported = std::atof(figures.back().substr(figures.back().rfind(' ') + 1).c_str()) / 100;
    EXPECT_NEAR(scored, reported, 1e-5 * reported) << figures.back();
}

TEST_P(SmallDesignPlaced, ComesOutLegalOnSitesOfWhichItsCellsAreNoWholeNumber) {
    // On the files' sites of 1 a cell of 20.46 takes 21 sites and one of 3.3 takes 4: the row placements
    // must count the site that a cell's fraction covers, or its right neighbour lands on it.
    VEXA_REQUIRE_BENCHMARK(bench, GetParam());
    std::string const in = dir("in"), out = dir("out");
    makePlacedSmallDesign(bench, in, "1");
    Result r = place("--aux " + in + "/d.aux --align --check --out " + out + "/r.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    Count const c =
        countOnUserFiles(in + "/d.nodes", in + "/d.scl", in + "/d.pl", out + "/r.pl", 6 * 7920000);
    EXPECT_GT(c.cells, 0u);
    EXPECT_TRUE(c.legal()) << c;
}

TEST_F(PlacerFraction, CellsOfFractionsOfTheFilesSitesAreNotCalledLegal) {
    // On its own sites of 1, s27's cells of 20.46 take 21 sites each; the dynamic program alone, which does
    // not legalize a global placement, leaves them overlapping. The verdict is the one the user's files
    // give.
    VEXA_REQUIRE_BENCHMARK(bench, "small/s27/s27.aux");
    std::string const in = dir("in"), out = dir("out");
    makePlacedSmallDesign(bench, in, "1");
    Result r =
        place("--aux " + in + "/d.aux --align --check --flow RowPlace,solverType=DP_DISP_PRUNED --out " +
              out + "/r.pl");
    EXPECT_EQ(r.status, 2) << r.err;
    Count const c =
        countOnUserFiles(in + "/d.nodes", in + "/d.scl", in + "/d.pl", out + "/r.pl", 6 * 7920000);
    EXPECT_GT(c.overlaps, 0u) << c;
    // Each kind of fault that the count finds, and only those, stands in the verdict (which counts
    // overlapping neighbours, not every pair).
    std::string const verdict = lastLine(r.out);
    EXPECT_EQ(verdict.rfind("placement is not legal: ", 0), 0u) << verdict;
    EXPECT_EQ(verdict.find("overlapping pair") != std::string::npos, c.overlaps > 0) << verdict << "\n" << c;
    EXPECT_EQ(verdict.find("off the site grid") != std::string::npos, c.offSite > 0) << verdict << "\n" << c;
    EXPECT_EQ(verdict.find("outside the rows") != std::string::npos, c.outside + c.offRow > 0)
        << verdict << "\n"
        << c;
    EXPECT_EQ(verdict.find("beyond the maximum displacement") != std::string::npos, c.beyond > 0)
        << verdict << "\n"
        << c;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, SmallDesignPlaced,
                         ::testing::Values("small/b02/b02.aux", "small/s208_1/s208_1.aux",
                                           "small/s27/s27.aux", "small/b01/b01.aux", "small/b06/b06.aux"),
                         [](::testing::TestParamInfo<char const*> const& info) {
                             return vexa::test::caseName(info.param);
                         });

TEST_F(PlacerFraction, ACopyInHundredthsOfTheUnitIsPlacedAlike) {
    // Sites 7 and rows 63 wide: in hundredths 0.07 and 0.63, so the copy is held in hundredths and its
    // database is the original's.
    std::string const in = dir("in"), copy = dir("copy"), out = dir("out"), outCopy = dir("outcopy");
    Result g =
        runCommand(std::string(GENDESIGN_BIN) + " --out " + in +
                       " --name d --global --cells 1500 --macros 2 --site-width 7 --row-height 63 --seed 2",
                   "gen");
    ASSERT_EQ(g.status, 0) << g.err;
    writeFile(copy + "/d.aux", slurp(in + "/d.aux"));
    writeFile(copy + "/d.wts", slurp(in + "/d.wts"));
    writeFile(copy + "/d.nodes", rewrite(slurp(in + "/d.nodes"), {}, {1, 2}, hundredths));
    writeFile(copy + "/d.pl", rewrite(slurp(in + "/d.pl"), {}, {1, 2}, hundredths));
    writeFile(copy + "/d.scl",
              rewrite(slurp(in + "/d.scl"),
                      {"Coordinate", "Height", "Sitewidth", "Sitespacing", "SubrowOrigin"}, {}, hundredths));
    writeFile(copy + "/d.nets", rewrite(slurp(in + "/d.nets"), {}, {3, 4}, hundredths));

    // --max-disp is in the files' unit too.
    std::string const args = " --align --check --def-out ";
    Result a =
        place("--aux " + in + "/d.aux" + args + out + "/r.def --max-disp 3000 --out " + out + "/r.pl", "a");
    Result b = place(
        "--aux " + copy + "/d.aux" + args + outCopy + "/r.def --max-disp 30 --out " + outCopy + "/r.pl", "b");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(lastLine(b.out), "placement is legal");
    EXPECT_NE(b.out.find("(I) max displacement = 3000 (30 um)\n"), std::string::npos);
    EXPECT_EQ(hpwlFigures(b.out), hpwlFigures(a.out));
    std::vector<std::string> const whole = hpwlFigures(a.out);
    ASSERT_GT(whole.size(), 2u);

    // The same placement, in the copy's unit.
    Places const placed = readPl(out + "/r.pl"), copied = readPl(outCopy + "/r.pl");
    ASSERT_EQ(copied.size(), placed.size());
    unsigned differ = 0;
    for (auto const& [name, p] : placed) {
        auto const& q = copied.at(name);
        differ += q.first * 100 != p.first || q.second * 100 != p.second;
    }
    EXPECT_EQ(differ, 0u);
    // DEF holds whole numbers: the copy's states its unit and keeps the database's.
    std::string def = slurp(out + "/r.def");
    def.insert(def.find('\n', def.find("DESIGN ")) + 1, "UNITS DISTANCE MICRONS 100 ;\n");
    EXPECT_EQ(slurp(outCopy + "/r.def"), def);

    Count const c =
        countOnUserFiles(copy + "/d.nodes", copy + "/d.scl", copy + "/d.pl", outCopy + "/r.pl", 30 * kMicro);
    EXPECT_EQ(c.cells, 1500u);
    EXPECT_TRUE(c.legal()) << c;

    // A copy of an input DEF keeps that DEF's whole units, which cannot hold hundredths of them.
    writeFile(m_dir + "/in.def", "VERSION 5.8 ;\nDESIGN d ;\nEND DESIGN\n");
    Result refused = place(
        "--aux " + copy + "/d.aux --flow '' --def-in " + m_dir + "/in.def --def-out " + m_dir + "/o.def",
        "c");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "placer: cannot write " + m_dir +
                  "/o.def: a copy of an input DEF keeps its whole units, and the files of d give sizes "
                  "or rows that need 0.01 of their unit (a minimal DEF states UNITS DISTANCE MICRONS 100 "
                  "instead)\n");
}

struct LowRows {
    char const* name;
    bool hundredths;  // the design's numbers as hundredths: rows 0.01 high
    char const* height;
};

void PrintTo(LowRows const& c, std::ostream* os) {
    *os << c.name << ": rows " << c.height << " high";
}

class RowsOneUnitHigh : public PlacerFraction, public ::testing::WithParamInterface<LowRows> {};

TEST_P(RowsOneUnitHigh, ArePlacedLegalAndWrittenAsTheUserGaveThem) {
    // The library finds a box's rows from one unit inside its edges: rows 1 unit high are held in tenths.
    LowRows const& c = GetParam();
    std::string const gen = dir("gen"), in = dir("in"), out = dir("out"), again = dir("again");
    Result g = runCommand(std::string(GENDESIGN_BIN) + " --out " + gen +
                              " --name d --global --cells 1500 --macros 2 --site-width 1 --row-height 1",
                          "gen");
    ASSERT_EQ(g.status, 0) << g.err;
    auto same = [](std::string const& t) { return t; };
    std::string (*const f)(std::string const&) = c.hundredths ? hundredths : +same;
    writeFile(in + "/d.aux", slurp(gen + "/d.aux"));
    writeFile(in + "/d.wts", slurp(gen + "/d.wts"));
    writeFile(in + "/d.nodes", rewrite(slurp(gen + "/d.nodes"), {}, {1, 2}, f));
    writeFile(in + "/d.pl", rewrite(slurp(gen + "/d.pl"), {}, {1, 2}, f));
    writeFile(in + "/d.scl", rewrite(slurp(gen + "/d.scl"),
                                     {"Coordinate", "Height", "Sitewidth", "Sitespacing", "SubrowOrigin"}, {}, f));
    writeFile(in + "/d.nets", rewrite(slurp(gen + "/d.nets"), {}, {3, 4}, f));

    Result r = place("--aux " + in + "/d.aux --align --check --out " + out + "/r.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    EXPECT_EQ(r.err, "");
    // 40 rows of displacement, as the generator's .aux gives.
    Count const count =
        countOnUserFiles(in + "/d.nodes", in + "/d.scl", in + "/d.pl", out + "/r.pl", 40 * micro(c.height));
    EXPECT_EQ(count.cells, 1500u);
    EXPECT_TRUE(count.legal()) << count;
    for (RowSpec const& row : readRows(out + "/r.scl")) ASSERT_EQ(row.height, micro(c.height));

    // The written set reads back as the same legal placement.
    Result back = place("--aux " + out + "/r.aux --flow '' --check --out " + again + "/r.pl", "back");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readPl(again + "/r.pl"), readPl(out + "/r.pl"));
}

INSTANTIATE_TEST_SUITE_P(Table, RowsOneUnitHigh,
                         ::testing::Values(LowRows{"Whole", false, "1"}, LowRows{"Hundredths", true, "0.01"}),
                         [](::testing::TestParamInfo<LowRows> const& info) { return info.param.name; });

}  // namespace

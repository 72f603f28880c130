#ifndef VEXA_TESTS_APPS_SITECOUNT_H
#define VEXA_TESTS_APPS_SITECOUNT_H

// Legality of a written placement counted site by site from the Bookshelf files alone, without the library's
// reader or check: what the placer's results are measured against.

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramTest.h"

namespace vexa {
namespace test {

inline std::vector<std::string> tokens(std::string const& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

inline bool isNumber(std::string const& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

struct RowSpec {
    long y, height, origin, siteWidth, sites;
};

struct NodeSpec {
    long w, h;
    bool fixed, pin;
};

/// The rows of an .scl file, read here without the library's reader.
inline std::vector<RowSpec> readRows(std::string const& path) {
    std::vector<std::string> t = tokens(::vexa::test::slurp(path));
    std::vector<RowSpec> rows;
    RowSpec r{0, 0, 0, 0, 0};
    auto after = [&](std::size_t& i) { return std::strtol(t.at(i + 2).c_str(), nullptr, 10); };
    // Real files spell the keywords in other cases too (Numsites).
    auto is = [&](std::size_t i, char const* key) { return strcasecmp(t[i].c_str(), key) == 0; };
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (is(i, "Coordinate")) r.y = after(i);
        if (is(i, "Height")) r.height = after(i);
        if (is(i, "Sitewidth")) r.siteWidth = after(i);
        if (is(i, "SubrowOrigin")) r.origin = after(i);
        if (is(i, "NumSites")) r.sites = after(i);
        if (is(i, "End")) rows.push_back(r);
    }
    return rows;
}

inline std::map<std::string, NodeSpec> readNodes(std::string const& path) {
    std::map<std::string, NodeSpec> nodes;
    std::istringstream in(::vexa::test::slurp(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> t = tokens(line);
        if (t.size() < 3 || t[0][0] == '#' || !isNumber(t[1]) || !isNumber(t[2])) continue;
        bool pin = t.size() > 3 && t[3] == "terminal_NI", fixed = t.size() > 3 && t[3] == "terminal";
        nodes[t[0]] = NodeSpec{std::lround(std::stod(t[1])), std::lround(std::stod(t[2])), fixed, pin};
    }
    return nodes;
}

inline std::map<std::string, std::pair<double, double>> readPl(std::string const& path) {
    std::map<std::string, std::pair<double, double>> pl;
    std::istringstream in(::vexa::test::slurp(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> t = tokens(line);
        if (t.size() >= 3 && isNumber(t[1]) && isNumber(t[2])) pl[t[0]] = {std::stod(t[1]), std::stod(t[2])};
    }
    return pl;
}

/// What a legal placement must hold, counted site by site: every movable cell on a row, on the site grid and
/// inside the rows, no site taken twice (fixed nodes take theirs too), and no cell further from its input
/// position than maxDisp.
struct SiteCount {
    unsigned offGrid = 0, outside = 0, doubleSites = 0, beyond = 0, cells = 0;
    double largestMove = 0, totalMove = 0;
    bool legal() const { return offGrid == 0 && outside == 0 && doubleSites == 0 && beyond == 0; }
};

inline SiteCount countSites(std::string const& scl, std::string const& nodesFile, std::string const& inPl,
                            std::string const& outPl, double maxDisp) {
    std::vector<RowSpec> rows = readRows(scl);
    std::map<std::string, NodeSpec> nodes = readNodes(nodesFile);
    auto before = readPl(inPl), after = readPl(outPl);
    std::map<long, std::size_t> rowAt;
    for (std::size_t r = 0; r < rows.size(); ++r) rowAt[rows[r].y] = r;
    std::vector<std::vector<unsigned>> taken(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) taken[r].assign(std::size_t(rows[r].sites), 0);
    SiteCount c;
    for (auto const& [name, spec] : nodes) {
        if (spec.pin) continue;
        EXPECT_EQ(after.count(name), 1u) << name;
        double x = after[name].first, y = after[name].second;
        long xl = std::lround(x), yl = std::lround(y);
        if (!spec.fixed) {
            ++c.cells;
            double d = std::fabs(x - before[name].first) + std::fabs(y - before[name].second);
            c.largestMove = std::max(c.largestMove, d);
            c.totalMove += d;
            // The input is read to whole database units first.
            c.beyond += d > maxDisp + 1;
            if (double(xl) != x || double(yl) != y) ++c.offGrid;
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            RowSpec const& row = rows[r];
            if (yl >= row.y + row.height || yl + spec.h <= row.y) continue;
            long first = (xl - row.origin) / row.siteWidth,
                 last = (xl + spec.w - row.origin + row.siteWidth - 1) / row.siteWidth;
            if (!spec.fixed && (xl - row.origin) % row.siteWidth != 0) ++c.offGrid;
            if (!spec.fixed && (first < 0 || last > row.sites)) ++c.outside;
            for (long s = std::max(0L, first); s < std::min(last, row.sites); ++s)
                c.doubleSites += ++taken[r][std::size_t(s)] == 2;
        }
        if (!spec.fixed) {
            for (long y0 = yl; y0 < yl + spec.h; y0 += rows.front().height)
                if (!rowAt.count(y0)) ++c.outside;
        }
    }
    return c;
}

}  // namespace test
}  // namespace vexa

#endif

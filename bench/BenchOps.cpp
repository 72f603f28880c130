// Times the library's operations one by one on a design: reading, set-up, net boxes and HPWL, legality
// check, alignment, row placement per solver type, writing. One line per operation: name, seconds, value.

#include <sys/resource.h>

#include <boost/timer/timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/io/BookshelfWriter.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/rowplace/RowPlace.h"

namespace {

double peakRssMb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

/// Runs f under a wall-clock timer and prints one table row.
void timeIt(char const* what, std::function<std::string()> const& f) {
    // The memory printed is the process's peak after f returns, not what f alone used.
    boost::timer::cpu_timer t;
    std::string value = f();
    // Only wall time is reported; CPU time is not taken.
    double wall = double(t.elapsed().wall) * 1e-9;
    std::fprintf(stderr, "%-26s %9.3f s  %9.1f MB  %s\n", what, wall, peakRssMb(), value.c_str());
}

std::string num(long long v) {
    return std::to_string(v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: benchops DESIGN.aux [OUT_DIR] [SOLVER...]\n"
                     "  times each operation; SOLVER values (e.g. 4 5 6 7) run one row placement each on a\n"
                     "  fresh copy of the design (default 6)\n");
        return 1;
    }
    std::string aux = argv[1];
    // With no output directory, the writing step is skipped.
    std::string outDir = argc > 2 ? argv[2] : "";
    std::vector<std::string> solvers;
    for (int i = 3; i < argc; ++i) solvers.push_back(argv[i]);
    // Without SOLVER arguments, one row placement runs with solver type 6.
    if (solvers.empty()) solvers.push_back("6");

    vexa::PlaceDB db;
    timeIt("read", [&] {
        vexa::readBookshelf(aux, db);
        return num(db.numMovable()) + " movable, " + num(db.nets().size()) + " nets";
    });
    // The timed block below moves cells (alignNodeToNearestSites), so every solver run restores
    // this copy first.
    vexa::PlaceDB const input = db;  // every row placement starts from the input placement
    {
        // Status lines of the library go to stdout; the table goes to stderr.
        vexa::AlgoDB algo(db);
        // The operations run and are timed in this order, each on the state the previous ones
        // left.
        timeIt("AlgoDB::set", [&] {
            algo.set();
            return num(algo.numSubRows()) + " sub-rows, " + num(algo.numBinRows()) + " bin rows";
        });
        timeIt("setNetBbox+getHPWLCost", [&] {
            algo.setNetBbox();
            return "HPWL " + num(algo.getHPWLCost(false));
        });
        timeIt("setBinDemand", [&] {
            algo.setBinDemand();
            return std::string();
        });
        timeIt("checkLegalPlacement", [&] {
            return std::string(algo.checkLegalPlacement(true, false, false) ? "legal" : "not legal");
        });
        // Returns the number of cells moved, and it moves them in db itself.
        timeIt("alignNodeToNearestSites",
               [&] { return num(long(algo.alignNodeToNearestSites(true))) + " moved"; });
        if (!outDir.empty())
            timeIt("BookShelfWriter::writeAll", [&] {
                // The file is written as OUT_DIR/<design name>.pl.
                return std::string(vexa::BookShelfWriter(db).writeAll(outDir + "/" + db.designName() + ".pl")
                                       ? "written"
                                       : "FAILED");
            });
    }
    for (std::string const& s : solvers) {
        // Each solver starts from the input placement, with a fresh AlgoDB built on it.
        db = input;
        vexa::AlgoDB algo(db);
        algo.set();
        algo.reportStats();
        algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");
        // The baseline HPWL is taken before the timer starts, so it is not counted in the row
        // placement's time.
        int64_t before = algo.lastPlaceMetrics(false).hpwlSlow;
        vexa::RowPlaceParam param;
        // set returns false for a value it does not accept; the run then stops with exit code 1.
        if (!param.set("solverType", s)) {
            std::fprintf(stderr, "unknown solver %s\n", s.c_str());
            return 1;
        }
        std::string label = "RowPlace " + std::string(param.solverType);
        timeIt(label.c_str(), [&] {
            vexa::RowPlace(&algo, param).run();
            int64_t after = algo.lastPlaceMetrics(false).hpwlSlow;
            char text[128];
            // The change is relative to before: 1000 -> 950 prints -5.000%, and a baseline of 0
            // prints +0.000% instead of dividing by zero.
            std::snprintf(text, sizeof(text), "HPWL %lld -> %lld (%+.3f%%), %s", (long long)before,
                          (long long)after, before ? 100.0 * double(after - before) / double(before) : 0.0,
                          algo.checkLegalPlacement(false, false, false) ? "legal" : "not legal");
            return std::string(text);
        });
        // Reporting is timed on its own, so its cost is kept out of the row placement's time.
        timeIt("reportPlaceStats", [&] {
            algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "again");
            return std::string();
        });
    }
    return 0;
}

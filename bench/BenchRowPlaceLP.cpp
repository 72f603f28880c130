// Times row placement by linear programs on a design: one RowPlace pass with a solver type and a flow
// algorithm (after the check of the pass that the placer makes first, in mode check), or the min-cost-flow
// window solver runMcf over every window of a given number of rows. One line per run on stderr: the seconds,
// the peak memory, HPWL and displacement before and after, the legality of the result.

#include <sys/resource.h>

#include <boost/timer/timer.hpp>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/rowplace/RowPlace.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace {

double peakRssMb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

/// Total |dx| + |dy| of the movable cells from their initial positions.
long long displacement(vexa::PlaceDB const& db) {
    // Every movable id counts, with Manhattan distance in database units: a cell at (130, 190)
    // that started at (100, 200) adds 40.
    long long sum = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        sum += std::llabs((long long)n.xl() - n.initPos().x) + std::llabs((long long)n.yl() - n.initPos().y);
    }
    return sum;
}

long long hpwl(vexa::AlgoDB& algo) {
    // The net boxes are rebuilt first, so the HPWL reflects the current positions.
    algo.setNetBbox();
    return (long long)algo.getHPWLCost(false);
}

// Relative change in percent, e.g. 1000 -> 1020 gives +2.0; a zero baseline gives 0 instead of
// dividing by zero.
double percent(long long before, long long after) {
    return before ? 100.0 * double(after - before) / double(before) : 0.0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: benchrowlp DESIGN.aux [--align] pass SOLVER ALGORITHM [NUMROWS [STRATEGY]]\n"
        "       benchrowlp DESIGN.aux [--align] check SOLVER ALGORITHM [NUMROWS [STRATEGY]]\n"
        "       benchrowlp DESIGN.aux [--align] mcf ROWS SOLVER\n"
        "  pass: one RowPlace run with solverType SOLVER (e.g. MCF_DISP) and minCostFlowSolver ALGORITHM,\n"
        "        numRows NUMROWS (2) and multiRowMovableStrategy STRATEGY (0)\n"
        "  check: RowPlace::checkLPRun for that pass, timed, then the pass\n"
        "  mcf: RowPlace::runMcf over the windows of ROWS rows from the bottom, SOLVER 2 or 3\n"
        "  --align: snap the cells to sites and rows first, as the placer's --align does\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // At least the program, the design, a mode and two mode arguments are needed, so argv[1] and
    // argv[2] both exist.
    if (argc < 5) return usage();
    int arg = 1;
    std::string const aux = argv[arg++];
    bool align = false;
    // --align is recognised only directly after the design name.
    if (std::string(argv[arg]) == "--align") {
        align = true;
        ++arg;
    }
    // After the optional flag, the mode and its two arguments must follow.
    if (argc - arg < 3) return usage();
    std::string const mode = argv[arg], first = argv[arg + 1], second = argv[arg + 2];
    bool const isPass = mode == "pass" || mode == "check";
    // pass and check take up to five words (mode, SOLVER, ALGORITHM, NUMROWS, STRATEGY); mcf takes
    // exactly three.
    if ((!isPass && mode != "mcf") || argc - arg > (isPass ? 5 : 3)) return usage();

    vexa::PlaceDB db;
    std::string error;
    if (!vexa::readBookshelf(aux, db, error)) {
        std::fprintf(stderr, "benchrowlp: %s\n", error.c_str());
        return 1;
    }
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    // Alignment happens before the baselines are taken, so the "before" HPWL and displacement
    // already include it.
    if (align) algo.alignNodeToNearestSites(true);
    long long const hpwlBefore = hpwl(algo), dispBefore = displacement(db);
    // Measured after reading, set-up and alignment, so the printed increase covers only the timed
    // run and what follows it.
    double const baseMb = peakRssMb();

    vexa::RowPlaceParam param;
    std::string label;
    unsigned failedWindows = 0, windows = 0;
    boost::timer::cpu_timer timer;
    // -1 means no check ran; the summary prints the check only when this is non-negative.
    double checkCpu = -1;
    char const* checkOutcome = "";
    if (isPass) {
        // A value set rejects is treated as a usage error.
        if (!param.set("solverType", first) || !param.set("minCostFlowSolver", second)) return usage();
        if (argc - arg > 3 && !param.set("numRows", argv[arg + 3])) return usage();
        if (argc - arg > 4 && !param.set("multiRowMovableStrategy", argv[arg + 4])) return usage();
        label = std::string(param.solverType) + " " + std::string(param.minCostFlowSolver);
        // Non-default settings are added to the label: numRows 3 with strategy 1 appends " 3 rows
        // s1".
        if (param.numRows != 2 || param.multiRowMovableStrategy != 0)
            label += " " + std::to_string(param.numRows) + " rows s" +
                     std::to_string(int(param.multiRowMovableStrategy));
        if (mode == "check") {
            boost::timer::cpu_timer checkTimer;
            vexa::LpRunCheck const c = vexa::RowPlace(&algo, param).checkLPRun();
            boost::timer::cpu_times const t = checkTimer.elapsed();
            checkCpu = double(t.user + t.system) * 1e-9;
            // c.outcome is used as an index, so these names must stay in the order of the outcome
            // values, RUNS first.
            static char const* const names[] = {"runs", "no solution", "max displacement", "no window"};
            checkOutcome = names[c.outcome];
            // When the check finds that the pass would stop, the program reports the stopping rows
            // and exits 0 without running the pass or printing the summary line.
            if (c.outcome != vexa::LpRunCheck::RUNS) {
                std::fprintf(stderr, "%-34s check %.2f s cpu: the pass would stop at rows (%u, %u): %s\n",
                             label.c_str(), checkCpu, c.rowL, c.rowH, checkOutcome);
                return 0;
            }
        }
        // Restarting the timer keeps the check's time out of the pass's time.
        timer.start();
        vexa::RowPlace(&algo, param).run();
    } else {
        // A non-numeric ROWS reads as 0 and is rejected as a usage error.
        unsigned const rows = unsigned(std::atoi(first.c_str()));
        if (rows < 1 || !param.set("solverType", second)) return usage();
        label = "runMcf " + std::string(param.solverType) + " " + first + " rows";
        timer.start();
        vexa::RowPlace rp(&algo, param);
        // Row nodes are set up once; every window below reuses them.
        rp.setRowNodes();
        unsigned const n = unsigned(db.rows().size());
        // Windows of the given number of rows are taken from the bottom up, and the last one may
        // be shorter: with 10 rows and 4 per window, they are 0-3, 4-7 and 8-9, so windows ends at
        // 3.
        for (unsigned i = 0; i < n; i += rows, ++windows) {
            unsigned const hi = std::min(i + rows, n) - 1;
            rp.sortRowNodes(i, hi);
            // A result of DBL_MAX is counted as a rolled-back window in the summary.
            if (rp.runMcf(i, hi, param.solverType) == DBL_MAX) ++failedWindows;
        }
    }
    boost::timer::cpu_times const t = timer.elapsed();
    double const wall = double(t.wall) * 1e-9, cpu = double(t.user + t.system) * 1e-9;
    // The library's buffered stdout is flushed so its status lines come out before the summary on
    // stderr.
    std::fflush(stdout);

    // The "after" values are taken after the timer stops, so they are not included in the timed
    // seconds.
    long long const hpwlAfter = hpwl(algo), dispAfter = displacement(db);
    bool const legal = algo.checkLegalPlacement(false, false, false);
    std::fprintf(stderr,
                 "%-34s %9.2f s wall %9.2f s cpu  peak %8.1f MB (+%.1f)  HPWL %lld -> %lld (%+.3f%%)  "
                 "displacement %lld -> %lld  %s",
                 label.c_str(), wall, cpu, peakRssMb(), peakRssMb() - baseMb, hpwlBefore, hpwlAfter,
                 percent(hpwlBefore, hpwlAfter), dispBefore, dispAfter, legal ? "legal" : "NOT LEGAL");
    if (mode == "mcf") std::fprintf(stderr, "  %u windows, %u rolled back", windows, failedWindows);
    if (checkCpu >= 0) std::fprintf(stderr, "  check %.2f s cpu (%s)", checkCpu, checkOutcome);
    std::fprintf(stderr, "\n");
    return 0;
}

// Times the dual min-cost-flow solver on row-placement displacement LPs: one random row of near-legal cells
// with a given number of variables, or the busiest two-row window of a real design. One line per run: the
// LP's size, the seconds to build the model and to solve it, the status, the objective and the peak memory.

#include <sys/resource.h>

#include <boost/timer/timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brindle/solvers/DualMinCostFlow.h"
#include "tests/support/RowLp.h"
#include "vexa/platform/BookshelfReader.h"

namespace {

using namespace brindle::solvers;

// ru_maxrss is read as kilobytes, so dividing by 1024 gives megabytes; it is the process's peak so
// far, so a later reading is never below an earlier one.
double peakRssMb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Returns a new solver that the caller owns, or null for a name it does not know; main treats null
// as a usage error.
MinCostFlowSolver<long, long>* makeAlgorithm(std::string const& name) {
    if (name == "network-simplex") return new NetworkSimplex<long, long>();
    if (name == "cost-scaling") return new CostScaling<long, long>();
    if (name == "capacity-scaling") return new CapacityScaling<long, long>();
    if (name == "cycle-canceling") return new CycleCanceling<long, long>();
    return nullptr;
}

// Any status other than the three named ones prints as "?".
char const* statusText(SolverProperty s) {
    switch (s) {
        case OPTIMAL:
            return "OPTIMAL";
        case INFEASIBLE:
            return "INFEASIBLE";
        case UNBOUNDED:
            return "UNBOUNDED";
        default:
            return "?";
    }
}

int usage() {
    std::fprintf(
        stderr,
        "usage: benchmcf row VARIABLES ALGORITHM\n"
        "       benchmcf window DESIGN.aux ALGORITHM\n"
        "  ALGORITHM: network-simplex, cost-scaling, capacity-scaling or cycle-canceling\n"
        "  row: one row of VARIABLES / 3 near-legal cells; window: the two adjacent rows of the design\n"
        "  holding the most cells, their x shifted by up to 8 sites; cells move up to 16 sites\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    std::string const mode = argv[1];
    std::unique_ptr<MinCostFlowSolver<long, long>> algorithm(makeAlgorithm(argv[3]));
    // The algorithm is built before the mode is checked, so a bad algorithm name and a bad mode
    // both end in the same usage message.
    if (!algorithm || (mode != "row" && mode != "window")) return usage();
    // This limit goes both to the perturbation of the input and to the LP, as the usage text
    // states.
    long const maxMove = 16;

    std::unique_ptr<vexa::test::RowLp> lp;
    if (mode == "row") {
        long const variables = std::atol(argv[2]);
        // Each cell takes three variables, so the cell count is variables / 3 rounded down: 10
        // variables give 3 cells, and below 3 there would be no cell at all.
        if (variables < 3) return usage();
        std::vector<std::vector<vexa::test::RowLp::Cell>> rows(1);
        // The returned value is used as the right end of the row, with 0 as its left end.
        long const xh =
            vexa::test::RowLp::randomRow(static_cast<std::size_t>(variables / 3), maxMove, 1, rows[0]);
        lp.reset(new vexa::test::RowLp(rows, 0, xh, maxMove));
    } else {
        vexa::PlaceDB db;
        std::string error;
        if (!vexa::readBookshelf(argv[2], db, error)) {
            std::fprintf(stderr, "benchmcf: %s\n", error.c_str());
            return 1;
        }
        // Width of the row box in sites; the site width is clamped to 1 so that a zero width
        // cannot divide. For example, a width of 2000 with sites of 10 gives 200.
        long const xh = (db.rowBbox().xh() - db.rowBbox().xl()) / std::max(db.siteWidth(), 1);
        auto rows = vexa::test::RowLp::designRows(db, vexa::test::RowLp::busiestRowPair(db), 2);
        vexa::test::RowLp::perturb(rows, 0, xh, maxMove, 1);
        lp.reset(new vexa::test::RowLp(rows, 0, xh, maxMove));
    }
    // Taken after the input is built, so the printed increase is the growth of the peak during
    // build and solve.
    double const baseMb = peakRssMb();

    boost::timer::cpu_timer timer;
    LinearModel<long, long> model;
    lp->build(model);
    double const buildSeconds = double(timer.elapsed().wall) * 1e-9;
    // Restarting the timer keeps the build time out of the solve time.
    timer.start();
    // The dual solver rewrites the model's constraints in place and writes its values into the
    // model.
    DualMinCostFlow<long, long> dual(&model);
    SolverProperty const status = dual.solve(algorithm.get());
    double const solveSeconds = double(timer.elapsed().wall) * 1e-9;
    // Legality is tested on whatever values the solver left, even when the status is not OPTIMAL.
    bool const legal = lp->legal(model.variableSolutions());

    std::printf(
        "%-7s %8zu vars %8zu constraints  %-16s build %8.3f s  solve %8.3f s  total %8.3f s  %-10s "
        "displacement %10ld  %s  peak %7.1f MB (+%.1f)\n",
        mode.c_str(), model.variableProperties().size(), model.constraints().size(), argv[3], buildSeconds,
        solveSeconds, buildSeconds + solveSeconds, statusText(status), model.evaluateObjective(),
        legal ? "legal" : "NOT LEGAL", peakRssMb(), peakRssMb() - baseMb);
    // Exit code 2 marks a wrong or non-optimal result, kept apart from 1 for usage and read
    // errors.
    return status == OPTIMAL && legal ? 0 : 2;
}

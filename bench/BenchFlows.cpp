// Runs one improvement flow as the placer does, after the placer's own legalization when asked, and reports
// on stderr one line of figures: CPU seconds of the legalization and of the flow, the rounds run, HPWL of the
// input, after the legalization and after the flow, the displacement from the input, and the violations of
// legality left. The placement can be written as a .pl file, for an independent score.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "apps/placer/Align.h"
#include "apps/placer/Failure.h"
#include "apps/placer/Flow.h"
#include "apps/placer/FlowText.h"
#include "apps/placer/Improve.h"
#include "apps/placer/Legalize.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Steps.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/io/BookshelfWriter.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/platform/PlaceDB.h"

namespace {

// Uses processor time from std::clock, so the figures count the CPU spent by this process rather
// than wall time; only the differences t1 - t0 and t2 - t1 get reported.
double cpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Recomputes the net boxes before each reading, so that the HPWL is taken from the cells' current
// positions.
long long hpwl(vexa::AlgoDB& algo) {
    algo.setNetBbox();
    return (long long)algo.getHPWLCost(false);
}

// Both fields are in rows: the distances divided by the design's row height.
struct Displacement {
    double avgRows = 0, maxRows = 0;
};

/// |dx| + |dy| of each movable cell's lower-left corner from the input placement, in rows.
Displacement displacement(vexa::PlaceDB const& db) {
    Displacement d;
    // For example, with a row height of 10, a cell 30 away in x and 20 in y counts 50, which is 5
    // rows.
    long double sum = 0;
    long long worst = 0;
    unsigned long n = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& c = db.node(id);
        long long m =
            std::llabs((long long)c.xl() - c.initPos().x) + std::llabs((long long)c.yl() - c.initPos().y);
        sum += m, worst = std::max(worst, m), ++n;
    }
    double const h = db.rowHeight();
    // With no movable cells the average stays 0 instead of dividing by zero, and the maximum is 0
    // too because worst starts at 0.
    if (n) d.avgRows = double(sum / n) / h;
    d.maxRows = double(worst) / h;
    return d;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: benchflows --aux DESIGN.aux [--align] [--rounds N] [--min-gain PERCENT] [--reach ROWS] "
        "[--out FILE.pl] FLOW|--default\n"
        "  FLOW runs as the placer runs its default: in rounds, at most N (1), again only after a round\n"
        "  that lowered HPWL by at least PERCENT (0), each cell within ROWS of where the flow finds it (0:\n"
        "  within the design's limit alone); --default: the placer's own improvement, whose reach ROWS\n"
        "  replaces; --align: the placer's alignment and legalization first\n");
    // Returns 1 so that every caller can pass usage() straight back as the exit status.
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    placer::keepFreedMemory();
    std::string aux, out;
    bool align = false, flowGiven = false, byDefault = false;
    placer::Improvement improvement;
    // A value of -1 means --reach was not given. Any value from 0 up replaces the flow's reach,
    // including the reach set by --default.
    int reach = -1;
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        // When an option that needs a value comes last, its test fails. It then falls through the
        // chain, and since it starts with "--" it ends in usage().
        bool const more = i + 1 < argc;
        if (a == "--aux" && more)
            aux = argv[++i];
        else if (a == "--out" && more)
            out = argv[++i];
        else if (a == "--rounds" && more)
            improvement.rounds.maxRounds = unsigned(std::atoi(argv[++i]));
        else if (a == "--min-gain" && more)
            improvement.rounds.minGain = std::atof(argv[++i]) / 100.0;
        else if (a == "--reach" && more)
            reach = std::atoi(argv[++i]);
        else if (a == "--align")
            align = true;
        else if (a == "--default")
            byDefault = true;
        else if (!flowGiven && a.compare(0, 2, "--") != 0)
            improvement.flow = a, flowGiven = true;
        else
            return usage();
    }
    // Comparing flowGiven with byDefault rejects both a flow together with --default and neither
    // one. A maxRounds below 1 comes from --rounds 0 or from a non-number, which atoi reads as 0.
    if (aux.empty() || flowGiven == byDefault || improvement.rounds.maxRounds < 1) return usage();

    try {
        vexa::PlaceDB db;
        vexa::readBookshelf(aux, db);
        // As the placer: the reach holds where the design sets no limit.
        if (byDefault)
            improvement = placer::defaultImprovement(db.numMovable(), !db.maxDisplaceText().empty());
        // Applied after defaultImprovement, so --reach wins over the default's own reach.
        if (reach >= 0) improvement.reachRows = unsigned(reach);
        placer::checkFlowText(improvement.flow);
        placer::Flow const flow(improvement.flow);
        vexa::AlgoDB algo(db);
        algo.set();
        algo.reportStats();
        algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");
        long long const hpwlInput = hpwl(algo);

        // Sizes the runner for the flow's steps, plus the legalization steps when --align is
        // given.
        placer::StepRunner runner(algo, flow.size() + (align ? placer::legalizationSteps() : 0));
        double const t0 = cpuSeconds();
        // Alignment runs in a fixed order: unturn the cells, round them to rows and sites, align
        // to sites, orient to the rows, then check the displacement before legalizing.
        if (align) {
            placer::unturnCells(algo);
            placer::roundToNearestRowsAndSites(algo);
            algo.alignNodeToNearestSites(true);
            algo.adjustNodeOrientToRows();
            placer::checkAlignedDisplacement(algo);
            placer::legalize(runner);
        }
        // Without --align, the legalization CPU is near zero and hpwlLegal equals hpwlInput.
        double const t1 = cpuSeconds();
        long long const hpwlLegal = hpwl(algo);
        unsigned const ran = placer::improve(runner, improvement);
        double const t2 = cpuSeconds();
        long long const hpwlOut = hpwl(algo);

        // Measured after the flow, from each movable cell's input position.
        Displacement const d = displacement(db);
        vexa::AlgoDB::LegalityCounts const c = algo.countLegalityViolations();
        // Flushes stdout so that reports already printed there come out before the result line
        // when both streams share one output.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "result legalize_cpu=%.2f flow_cpu=%.2f rounds=%u hpwl_input=%lld hpwl_legal=%lld "
                     "hpwl_out=%lld disp_avg=%.3f disp_max=%.2f maxdisp=%.1f overlaps=%lu offgrid=%lu "
                     "outside=%lu powerline=%lu beyond=%lu\n",
                     t1 - t0, t2 - t1, ran, hpwlInput, hpwlLegal, hpwlOut, d.avgRows, d.maxRows,
                     double(db.maxDisplace()) / db.rowHeight(), c.overlaps, c.siteAlignment, c.outsideRows,
                     c.powerLine, c.displacement);
        // The file is written only after the figures are printed, so a failed write still leaves
        // the result line. The failure then exits with 1.
        if (!out.empty() && !vexa::BookShelfWriter(db).write(out)) {
            std::fprintf(stderr, "benchflows: cannot write %s\n", out.c_str());
            return 1;
        }
    } catch (placer::Failure const& f) {
        // An error from reading the design or from the placer prints one line and exits with 1,
        // without any result line.
        std::fprintf(stderr, "benchflows: %s\n", f.what());
        return 1;
    } catch (vexa::BookshelfError const& e) {
        std::fprintf(stderr, "benchflows: %s\n", e.what());
        return 1;
    }
    return 0;
}

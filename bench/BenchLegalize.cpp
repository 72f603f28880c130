// Times the legalization that placer --align runs, alone: the design is read, set up and rounded to the
// nearest rows and sites as the placer does, then the legalization's steps run under one timer. One line on
// stderr: cells, CPU and wall seconds of the legalization, peak memory, average and largest displacement from
// the input (rows), and what the legality check finds.
#include <sys/resource.h>

#include <algorithm>
#include <boost/timer/timer.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/placer/Align.h"
#include "apps/placer/Failure.h"
#include "apps/placer/Flow.h"
#include "apps/placer/Legalize.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Unplaced.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/platform/BookshelfReader.h"

namespace {

double peakRssMb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    placer::keepFreedMemory();
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--max-disp")) {
        std::fprintf(stderr, "usage: benchlegalize DESIGN.aux [--max-disp N]\n");
        return 1;
    }
    vexa::PlaceDB db;
    std::string error;
    if (!vexa::readBookshelf(argv[1], db, error)) {
        std::fprintf(stderr, "benchlegalize: %s\n", error.c_str());
        return 1;
    }
    if (argc == 4) db.params().maxDisplace = std::atoi(argv[3]);
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");
    try {
        placer::checkPlacedInput(db);
        placer::unturnCells(algo);
        placer::roundToNearestRowsAndSites(algo);
        algo.adjustNodeOrientToRows();
        placer::checkAlignedDisplacement(algo);
    } catch (placer::Failure const& f) {
        std::fprintf(stderr, "benchlegalize: %s\n", f.what());
        return 1;
    }

    boost::timer::cpu_timer timer;
    placer::StepRunner runner(algo, placer::legalizationSteps());
    placer::legalize(runner);
    boost::timer::cpu_times const t = timer.elapsed();
    std::fflush(stdout);

    double total = 0, largest = 0;
    unsigned cells = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() == vexa::PlaceStatusEnum::FIXED) continue;
        double d = std::abs(double(n.xl()) - n.initPos().x) + std::abs(double(n.yl()) - n.initPos().y);
        total += d, largest = std::max(largest, d), ++cells;
    }
    vexa::AlgoDB::LegalityCounts const c = algo.countLegalityViolations();
    double const row = db.rowHeight();
    std::fprintf(
        stderr,
        "cells %u  legalization %.3f s cpu %.3f s wall  peak %.1f MB  displacement %.3f / %.3f rows  "
        "%s (%lu overlapping pairs, %lu off the grid, %lu outside the rows, %lu beyond the maximum "
        "displacement)\n",
        cells, double(t.user + t.system) * 1e-9, double(t.wall) * 1e-9, peakRssMb(),
        cells ? total / cells / row : 0.0, largest / row, c.legal() ? "legal" : "NOT LEGAL", c.overlaps,
        c.siteAlignment, c.outsideRows, c.displacement);
    return 0;
}

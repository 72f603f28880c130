/*
 * Builds the block that ends a run. legalityText turns the six legality counts into one line, and
 * printSummary prints that line with HPWL, displacement, times and files. printSummary reads the
 * input's HPWL from the first recorded metrics and the result's from the algorithm database as it
 * stands, so it belongs after the last step and the writes.
 */
#include "apps/placer/Summary.h"

#include <cstdint>
#include <cstdio>

#include "apps/placer/Outputs.h"
#include "vexa/platform/Msg.h"
#include "vexa/platform/Units.h"

namespace placer {

std::string legalityText(vexa::AlgoDB::LegalityCounts const& c) {
    if (c.legal()) return "legal";
    struct {
        unsigned long n;
        char const *one, *many;
    } const kinds[] = {
        {c.displacement, "cell beyond the maximum displacement", "cells beyond the maximum displacement"},
        {c.siteAlignment, "cell off the site grid", "cells off the site grid"},
        {c.outsideRows, "cell outside the rows", "cells outside the rows"},
        {c.betweenRows, "cell between rows", "cells between rows"},
        {c.powerLine, "power line alignment violation", "power line alignment violations"},
        {c.overlaps, "overlapping pair of cells", "overlapping pairs of cells"},
    };
    // Each nonzero count adds its number and its singular or plural phrase, in the order of kinds:
    // the first after a space, the rest after commas. For example, overlaps 3 and powerLine 1 give
    // "not legal: 1 power line alignment violation, 3 overlapping pairs of cells".
    std::string line = "not legal:";
    char const* sep = " ";
    for (auto const& k : kinds) {
        if (k.n == 0) continue;
        line += sep + std::to_string(k.n) + " " + (k.n == 1 ? k.one : k.many);
        sep = ", ";
    }
    return line;
}

namespace {

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

}  // namespace

void printSummary(vexa::AlgoDB const& algo, SummaryInputs const& in, RunTimes const& times) {
    vexa::PlaceDB const& db = algo.placeDB();
    int const decimals = db.unitDecimals();
    vexa::vexaPrint(vexa::NONE,
                    "=================================== summary ===================================\n");
    vexa::vexaPrint(vexa::INFO, "result: %s\n", legalityText(in.legality).c_str());

    // The input's HPWL is the first entry of the metrics history, 0 when none was recorded. The
    // result's is the HPWL cost plus that of the ignored nets.
    int64_t const before = algo.placeMetrics().empty() ? 0 : int64_t(algo.placeMetrics().front().hpwlSlow);
    int64_t const after = algo.getHPWLCost(false) + algo.getHPWLCostForIgnoredNets();
    if (db.nets().empty()) {
        vexa::vexaPrint(vexa::INFO, "HPWL: none (the design has no nets)\n");
    } else {
        char change[48] = "";
        // The change is printed only when the input's HPWL is positive, which keeps the division
        // from zero. For example, 1000 to 990 prints " (-1.000 %)".
        if (before > 0)
            std::snprintf(change, sizeof change, " (%+.3f %%)",
                          100.0 * double(after - before) / double(before));
        vexa::vexaPrint(vexa::INFO, "HPWL: %s of the input, %s of the result%s\n",
                        vexa::unitsText(before, decimals).c_str(), vexa::unitsText(after, decimals).c_str(),
                        change);
    }

    std::pair<int64_t, int64_t> const disp = algo.getDispCost();
    // Displacement is shown in rows, and a row height of 0 divides by 1 instead. The average
    // spreads the total, the pair's second, over every movable cell: 400 over 100 cells with rows
    // of 20 gives 0.2 rows.
    double const rowHeight = db.rowHeight() > 0 ? double(db.rowHeight()) : 1.0;
    double const average = db.numMovable() > 0 ? double(disp.second) / double(db.numMovable()) : 0.0;
    std::string limit = in.limitRows.empty() ? "; no maximum displacement"
                                             : ", within the maximum of " + in.limitRows + " rows";
    if (in.limitRows.empty() && !in.reachRows.empty())
        limit += "; the improvement kept each cell within " + in.reachRows + " rows of where it found it";
    vexa::vexaPrint(vexa::INFO, "displacement from the input: %.3g rows on average, %.4g rows at most%s\n",
                    average / rowHeight, double(disp.first) / rowHeight, limit.c_str());

    std::string time;
    // Only the parts that ran get a time, each followed by a comma before the whole run's time.
    if (in.legalized) time += "legalization " + seconds(times.legalization()) + ", ";
    if (in.improved) time += "improvement " + seconds(times.improvement()) + ", ";
    vexa::vexaPrint(vexa::INFO, "time: %swhole run %s\n", time.c_str(), seconds(times.whole()).c_str());

    std::string files;
    for (std::string const& f : in.written) files += (files.empty() ? "" : ", ") + escaped(f);
    vexa::vexaPrint(vexa::INFO, "written: %s\n",
                    files.empty() ? "nothing (no --out, --def-out or --html)" : files.c_str());
}

}  // namespace placer

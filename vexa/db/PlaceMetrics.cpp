/*
 * Computes percentage improvements and prints one metrics record to the log, each figure beside
 * its improvement over the database's first recorded metrics. print converts database units to
 * rows, sites and micrometres using the placement parameters. A local helper prints each density
 * group with one entry per gamma.
 */
#include "vexa/db/PlaceMetrics.h"

#include <cfloat>
#include <cmath>

#include "vexa/db/AlgoDB.h"
#include "vexa/platform/Msg.h"

namespace vexa {

// The result is positive when value fell below base: a value of 80 against a base of 100 gives (1
// - 0.8) * 100 = 20. When both are within DBL_EPSILON of zero, the result is 0 instead of the NaN
// that 0/0 would give.
double PlaceMetrics::getImprove(double value, double base) const {
    if (std::fabs(base) < DBL_EPSILON && std::fabs(value) < DBL_EPSILON) return 0;
    return (1 - value / base) * 100;
}

namespace {

void printDensityLine(char const* label, double penalty, double basePenalty,
                      std::vector<double> const& perGamma, std::vector<std::pair<int, int>> const& gammas,
                      PlaceMetrics const& m) {
    vexaPrint(INFO, "%s", label);
    for (std::size_t j = 0; j < perGamma.size(); ++j)
        vexaPrint(NONE, "%s%d%%:%g", " ", gammas.at(j).first, perGamma[j]);
    vexaPrint(NONE, " (overall = %g) (%.2f%% imp.)\n", penalty, m.getImprove(penalty, basePenalty));
}

}  // namespace

void PlaceMetrics::print(AlgoDB const& db) const {
    // at(0) throws std::out_of_range when no metrics have been recorded yet.
    PlaceMetrics const& base = db.placeMetrics().at(0);
    PlaceDB const& pdb = db.placeDB();
    double dbu = pdb.params().dbUnitPerUm;
    double rowHeight = pdb.rowHeight();
    double siteWidth = pdb.siteWidth();
    // Distances are divided by rowHeight to read as rows and by dbUnitPerUm to read as
    // micrometres. For example, a max displacement of 3600 with row height 1800 and 2000 units per
    // um prints as 2 rows (1.8 um).
    double avg = double(totalDisp) / double(pdb.numMovable());

    vexaPrint(INFO,
              "Max displacement cost = %g rows (%g um), average displacement cost = %g rows (%g um), total "
              "displacement cost = %g rows (%g sites)\n",
              maxDisp / rowHeight, maxDisp / dbu, avg / rowHeight, avg / dbu, totalDisp / rowHeight,
              totalDisp / siteWidth);
    vexaPrint(INFO, "Fast HPWL cost = %lu db (%g um) (%.2f%% imp.)\n", (unsigned long)hpwlFast,
              hpwlFast / dbu, getImprove(hpwlFast, base.hpwlFast));
    vexaPrint(INFO, "Slow HPWL cost = %lu db (%g um) (%.2f%% imp.)\n", (unsigned long)hpwlSlow,
              hpwlSlow / dbu, getImprove(hpwlSlow, base.hpwlSlow));
    vexaPrint(INFO, "Fast sHPWL cost = %g um (%.2f%% imp.)\n", shpwlFast,
              getImprove(shpwlFast, base.shpwlFast));
    vexaPrint(INFO, "Slow sHPWL cost = %g um (%.2f%% imp.)\n", shpwlSlow,
              getImprove(shpwlSlow, base.shpwlSlow));

    auto const& gammas = pdb.params().abuGammas;
    printDensityLine("ABU =", abu[0], base.abu[0], abuPerGamma[0], gammas, *this);
    printDensityLine("ASBU =", abu[1], base.abu[1], abuPerGamma[1], gammas, *this);
    printDensityLine("APU =", apu[0], base.apu[0], apuPerGamma[0], gammas, *this);
    printDensityLine("ASPU =", apu[1], base.apu[1], apuPerGamma[1], gammas, *this);
    printDensityLine("PPR =", ppr, base.ppr, pprPerGamma, gammas, *this);

    vexaPrint(INFO, "Ignored Nets HPWL cost = %lu db (%g um)\n", (unsigned long)ignoredNetsHpwl,
              ignoredNetsHpwl / dbu);
}

}  // namespace vexa

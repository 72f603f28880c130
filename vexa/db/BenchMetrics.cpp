/*
 * Prints the benchmark statistics record as two groups of INFO lines, each group behind its own
 * flag. The design group is printed once initPlaceDBStats is set. The bin and target group is
 * printed once initAlgoDBStats is set, so the two groups can appear on their own or together.
 * Counts are cast to unsigned long so that they match %lu whatever their stored width. Sizes in
 * sites are worked out on the fly from the bin sizes and the site or row unit.
 */
#include "vexa/db/BenchMetrics.h"

#include "vexa/platform/Msg.h"

namespace vexa {

namespace {
// A zero site width or row height would make the size-in-sites division undefined; show 0 instead.
unsigned divide(int size, unsigned unit) {
    // For example, a bin 1200 wide over a site width of 200 shows 6 sites. A unit of 0 shows 0.
    return unit == 0 ? 0u : unsigned(size) / unit;
}
}  // namespace

void BenchMetrics::print() const {
    // Gated so that the fields are printed only after the placement database has filled them.
    if (initPlaceDBStats) {
        vexaPrint(INFO, "design name = %s\n", designName.c_str());
        vexaPrint(INFO, "lef unit = %d\n", lefUnit);
        vexaPrint(INFO, "def unit = %d\n", defUnit);
        vexaPrint(INFO, "number of macros = %lu\n", (unsigned long)numMacro);
        vexaPrint(INFO, "number of nodes = %lu (movable %lu, fixed %lu, io %lu)\n", (unsigned long)numNodes,
                  (unsigned long)numMovable, (unsigned long)numFixed, (unsigned long)numIOPin);
        vexaPrint(INFO, "number of multirow nodes = %lu\n", (unsigned long)numMultiRowMovable);
        vexaPrint(INFO, "number of nets = %lu\n", (unsigned long)numNets);
        vexaPrint(INFO, "number of rows = %lu\n", (unsigned long)numRows);
        vexaPrint(INFO, "number of pin connections = %lu\n", (unsigned long)numPins);
        vexaPrint(INFO, "number of placement blockages = %lu\n", (unsigned long)numPlaceBlockages);
        // The unsigned site width and row height are cast to int to match %d.
        vexaPrint(INFO, "site dimensions = (%d, %d)\n", int(siteWidth), int(rowHeight));
        vexaPrint(INFO, "die dimensions = (%d, %d, %d, %d)\n", dieArea.xl(), dieArea.yl(), dieArea.xh(),
                  dieArea.yh());
        vexaPrint(INFO, "row dimensions = (%d, %d, %d, %d)\n", rowBbox.xl(), rowBbox.yl(), rowBbox.xh(),
                  rowBbox.yh());
        vexaPrint(INFO, "utilization = %g\n", movableUtil);
        // The two net warnings appear only when their counts are nonzero.
        if (numIgnoredNet != 0)
            vexaPrint(WARN, "# ingored nets = %lu (nets belong to the same cells)\n",
                      (unsigned long)numIgnoredNet);
        if (numDuplicateNet != 0) vexaPrint(WARN, "# duplicate nets = %lu\n", (unsigned long)numDuplicateNet);
    }
    if (initAlgoDBStats) {
        // x divides by the site width and y by the row height. For example, a bin of 1200x1800
        // with site width 200 and row height 1800 prints 6x1 sites.
        vexaPrint(INFO, "bin dimensions = %ux%u (%ux%u sites)\n", binDimension[0], binDimension[1],
                  divide(binSize[0], siteWidth), divide(binSize[1], rowHeight));
        vexaPrint(INFO, "sbin dimensions = %ux%u (%ux%u sites)\n", sbinDimension[0], sbinDimension[1],
                  divide(sbinSize[0], siteWidth), divide(sbinSize[1], rowHeight));
        vexaPrint(INFO, "number of sub rows = %u\n", numSubRows);
        vexaPrint(INFO, "number of bin rows = %u\n", numBinRows);
        // The same limit is given in database units and in micrometres.
        vexaPrint(INFO, "max displacement = %d (%g um)\n", maxDisplace, maxDisplaceUm);
        vexaPrint(INFO, "target utilization = %g\n", targetUtil);
        vexaPrint(INFO, "target pin utilization = %g\n", targetPinUtil);
        vexaPrint(INFO, "target PPR = %g\n", targetPPR);
    }
}

}  // namespace vexa

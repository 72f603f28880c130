#ifndef VEXA_APPS_PLACER_STEPS_H
#define VEXA_APPS_PLACER_STEPS_H

// What the placer knows of the algorithms: its default flows, which steps it can run, and how it runs one.

#include <stdexcept>
#include <string>

#include "vexa/db/AlgoActions.h"
#include "vexa/db/AlgoDB.h"

namespace placer {

#define DEFAULT_FLOW \
    "GlobalMove,algoType=CHAIN:GlobalMove,algoType=WIRELENGTH:RowPlace,solverType=DP_WL_PRUNED"
// Legalization of a global placement (--align without --flow), in three steps: region assignment spreads the
// cells over bin rows under their capacities, with at most eight candidate bin rows per cell, in windows of
// 100 rows each way (their size in database units is the design's); the displacement LP of each pair of rows
// removes the overlaps inside the rows, each cell as near its global place as the order allows; chain moves
// priced by displacement take the cells still illegal, then those displaced farthest, nearer their input.
#define ALIGN_ASSIGN "RegionAssign,maxNumBinRows=8"
#define ALIGN_ROW_PLACE "RowPlace,solverType=MCF_DISP"
#define ALIGN_CHAIN "GlobalMove,algoType=CHAIN,effort=MEDIUM"
#define ALIGN_FLOW ALIGN_ASSIGN ":" ALIGN_ROW_PLACE ":" ALIGN_CHAIN

/// A step this build cannot run: refused before the design is read.
struct StepRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Throws StepRefused for the first step of the flow that cannot run.
void checkFlow(vexa::AlgoActions const& flow);

/// Runs one step of a checked flow over the algorithm database.
void runStep(vexa::AlgoDB& algo, vexa::AlgoParam const& step);

}  // namespace placer

#endif

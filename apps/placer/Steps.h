#ifndef VEXA_APPS_PLACER_STEPS_H
#define VEXA_APPS_PLACER_STEPS_H

// What the placer knows of the algorithms: its default flows and how it runs a step.

#include <string>

#include "vexa/db/AlgoActions.h"
#include "vexa/db/AlgoDB.h"

namespace placer {

// The improvement that runs without --flow, on a legal input or after the legalization of --align:
// DEFAULT_FLOW, two iterations of the chain move, a wirelength move and the pruned dynamic program. On
// designs of at most DEFAULT_ROUNDS_CELLS movable cells it is followed by the exact wirelength LP over
// windows of four rows, and the whole runs again while a round lowers HPWL by at least DEFAULT_ROUNDS_GAIN
// percent, at most DEFAULT_ROUNDS_MAX times. On larger designs it runs once, which keeps the time in
// proportion to the cells: the LP's windows span whole rows, and its time per cell grows with them. The chain
// move comes first as it kicks out the overlaps a legalization may leave; the placer checks the input for the
// first row placement before the run.
#define DEFAULT_FLOW                                                               \
    "GlobalMove,algoType=CHAIN,numIter=2:GlobalMove,algoType=WIRELENGTH:RowPlace," \
    "solverType=DP_WL_PRUNED"
#define DEFAULT_ROUND_FLOW_LP "RowPlace,solverType=MCF_WL,numRows=4"
#define DEFAULT_ROUND_FLOW DEFAULT_FLOW ":" DEFAULT_ROUND_FLOW_LP
#define DEFAULT_ROUNDS_CELLS 100000
#define DEFAULT_ROUNDS_GAIN 0.01
#define DEFAULT_ROUNDS_MAX 3
// Where neither the design nor --max-disp sets a maximum displacement, the default improvement keeps each
// cell within DEFAULT_REACH_ROWS rows of where it finds it: a detailed placement is expected to leave cells
// near the places they were given. 30 rows keep ibm01_isu's result and leave a near-legal placement's
// legalization room within 40 rows of the input.
#define DEFAULT_REACH_ROWS 30
// Legalization of a global placement (--align without --flow), in three steps: region assignment spreads the
// cells over bin rows under their capacities, with at most eight candidate bin rows per cell, in windows of
// 100 rows each way (their size in database units is the design's); the displacement LP of each pair of rows
// removes the overlaps inside the rows, each cell as near its global place as the order allows; chain moves
// priced by displacement take the cells still illegal, then those displaced farthest, nearer their input.
#define ALIGN_ASSIGN "RegionAssign,maxNumBinRows=8"
#define ALIGN_ROW_PLACE "RowPlace,solverType=MCF_DISP"
#define ALIGN_CHAIN "GlobalMove,algoType=CHAIN,effort=MEDIUM"
#define ALIGN_FLOW ALIGN_ASSIGN ":" ALIGN_ROW_PLACE ":" ALIGN_CHAIN

/// Runs one step of a checked flow (checkFlowText) over the algorithm database.
void runStep(vexa::AlgoDB& algo, vexa::AlgoParam const& step);

}  // namespace placer

#endif

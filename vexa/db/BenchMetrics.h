#ifndef VEXA_DB_BENCHMETRICS_H
#define VEXA_DB_BENCHMETRICS_H

// The record is filled by the placement database (its design part) and lives there; print() is defined here.
#include "vexa/platform/BenchMetrics.h"

#endif

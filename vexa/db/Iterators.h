#ifndef VEXA_DB_ITERATORS_H
#define VEXA_DB_ITERATORS_H

// The node iterators live with the placement database that they walk; the algorithms include them from here.
#include "vexa/platform/Iterators.h"

#endif

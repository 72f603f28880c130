#include "vexa/db/AlgoHelpers.h"

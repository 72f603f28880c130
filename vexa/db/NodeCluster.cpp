#include "vexa/db/NodeCluster.h"

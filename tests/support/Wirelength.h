#ifndef VEXA_TESTS_SUPPORT_WIRELENGTH_H
#define VEXA_TESTS_SUPPORT_WIRELENGTH_H

#include <cstdint>

#include "vexa/platform/PlaceDB.h"

namespace vexa {
namespace test {

/// HPWL over the pins' current positions, independent of the cached net boxes.
inline int64_t plainHpwl(PlaceDB const& db) {
    int64_t sum = 0;
    for (Net const& net : db.nets()) {
        if (net.pins().size() < 2) continue;
        Box<int> b;
        for (unsigned p : net.pins()) b.encompass(db.pinPos(p));
        sum += int64_t(b.width()) + b.height();
    }
    return sum;
}

}  // namespace test
}  // namespace vexa

#endif

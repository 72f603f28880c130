/*
 * Prints an entry as (id: initX, (low, high)), with no trailing newline.
 */
#include "vexa/db/NodeMapElement.h"

#include "vexa/platform/Msg.h"

namespace vexa {

void NodeMapElement::print() const {
    vexaPrint(NONE, "(%u: %d, (%d, %d))", nodeId, initX, span.low, span.high);
}

}  // namespace vexa

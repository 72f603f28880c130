#ifndef VEXA_GLOBALMOVE_GLOBALMOVEWL_H
#define VEXA_GLOBALMOVE_GLOBALMOVEWL_H

#include <string>

#include "vexa/globalmove/GlobalMove.h"
#include "vexa/globalmove/GlobalMoveCellWL.h"

namespace vexa {

/// The wirelength mode: each target cell moves on its own into free sites nearer its nets.
class GlobalMoveWL : public GlobalMove {
public:
    GlobalMoveWL(AlgoDB& db, GlobalMoveParam const& param);
    ~GlobalMoveWL() override;

    std::string mode() const override { return "WL"; }
    void set(bool init) override;
    unsigned runKernel() override;

    GlobalMoveCellWL const& moveCell() const { return m_moveCell; }

protected:
    GlobalMoveCellWL m_moveCell;
};

}  // namespace vexa

#endif

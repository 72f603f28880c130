#ifndef VEXA_GLOBALMOVE_GLOBALMOVECHAIN_H
#define VEXA_GLOBALMOVE_GLOBALMOVECHAIN_H

#include <cstddef>
#include <string>

#include "vexa/globalmove/GlobalMove.h"
#include "vexa/globalmove/GlobalMoveCellChain.h"

namespace vexa {

/// The chain mode: target cells may push smaller cells aside, which move next, so chains of moves grow until
/// no cell waits; at the end of an iteration the leading chains whose summed HPWL change is best by the
/// effort's rule stay and the others are undone.
class GlobalMoveChain : public GlobalMove {
public:
    GlobalMoveChain(AlgoDB& db, GlobalMoveParam const& param);
    ~GlobalMoveChain() override;

    void printInfo(unsigned id, bool moved) const override;
    std::string mode() const override { return "WL Chain"; }
    void set(bool init) override;
    unsigned runKernel() override;

    /// Keeps the best leading chains of the scoreboard, undoes the rest; the number of moves kept that moved.
    unsigned findBestHPWLAndApply();
    /// How many leading scoreboard entries stay applied, by the effort's rule.
    virtual std::size_t computeKeptPrefix() const;

    GlobalMoveCellChain const& moveCell() const { return m_moveCell; }
    GlobalMoveCellChain& moveCell() { return m_moveCell; }

protected:
    GlobalMoveCellChain m_moveCell;
};

}  // namespace vexa

#endif

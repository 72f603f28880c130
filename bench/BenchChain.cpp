// Runs the chain global move on a design and compares, per iteration, the summed scores of the chains it
// keeps with the real change of wirelength (from the pins, after the undo). One line per iteration on stderr:
// chains kept of all, scored change, real change, their gap. The move's own report goes to stdout. usage:
// benchchain DESIGN.aux [EFFORT] [NUMITER]

#include <cstdio>
#include <string>
#include <vector>

#include "vexa/globalmove/GlobalMoveChain.h"
#include "vexa/platform/BookshelfReader.h"

namespace {

int64_t pinHpwl(vexa::PlaceDB const& db) {
    int64_t sum = 0;
    for (vexa::Net const& net : db.nets()) {
        if (net.pins().size() < 2) continue;
        vexa::Box<int> b;
        for (unsigned p : net.pins()) b.encompass(db.pinPos(p));
        sum += int64_t(b.width()) + b.height();
    }
    return sum;
}

/// The chain driver, noting the kept chains' scores before the undo and the real change after it.
class ScoredChain : public vexa::GlobalMoveChain {
public:
    using GlobalMoveChain::GlobalMoveChain;
    std::size_t computeKeptPrefix() const override {
        std::size_t const kept = GlobalMoveChain::computeKeptPrefix();
        auto const& board = m_moveCell.scoreBoard();
        m_scored = 0;
        for (std::size_t e = 0; e < kept; ++e) m_scored += board[e].deltaHPWL;
        m_kept = kept;
        m_entries = board.size();
        return kept;
    }
    void set(bool init) override {
        if (!init) {
            int64_t const real = pinHpwl(m_db.placeDB()) - m_start;
            std::fprintf(stderr, "iteration %u: kept %zu of %zu chains, scored %lld, real %lld, gap %lld\n",
                         m_param.curIter + 1, m_kept, m_entries, (long long)m_scored, (long long)real,
                         (long long)(real - m_scored));
        }
        GlobalMoveChain::set(init);
        m_start = pinHpwl(m_db.placeDB());
    }

private:
    mutable int64_t m_scored = 0;
    mutable std::size_t m_kept = 0, m_entries = 0;
    int64_t m_start = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchchain DESIGN.aux [EFFORT] [NUMITER]\n");
        return 1;
    }
    vexa::PlaceDB db;
    vexa::readBookshelf(argv[1], db);
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");
    std::vector<unsigned> targets = db.movableNodeIds();
    vexa::GlobalMoveParam param;
    if (argc > 2 && !param.set("effort", argv[2])) return 1;
    if (argc > 3 && !param.set("numIter", argv[3])) return 1;
    param.targetNodes = &targets;
    ScoredChain move(algo, param);
    move.run();
    return 0;
}

#ifndef VEXA_APPS_PLACER_SCOPED_H
#define VEXA_APPS_PLACER_SCOPED_H

// Values of the database that a phase of the run changes for its own time only: put back when the phase
// ends, also when a step throws.

#include <utility>
#include <vector>

#include "vexa/platform/PlaceDB.h"

namespace placer {

/// Sets a value for a scope and puts the one before it back when the scope ends.
template <typename T>
class Setting {
public:
    Setting(T& place, T value) : m_place(place), m_saved(place) { place = value; }
    Setting(Setting const&) = delete;
    Setting& operator=(Setting const&) = delete;
    ~Setting() { m_place = m_saved; }

private:
    T& m_place;
    T const m_saved;
};

/// The movable cells' initial positions set to where they stand for a scope, the input's put back after it:
/// a step that measures displacement from the initial positions then measures it from the present ones.
class InitialPositionsAtPresent {
public:
    explicit InitialPositionsAtPresent(vexa::PlaceDB& db) : m_db(db) {
        for (unsigned id : db.movableNodeIds()) {
            vexa::Node& n = db.node(id);
            m_inputs.emplace_back(id, n.initPos());
            n.setInitPos(vexa::Point<int>(n.xl(), n.yl()));
        }
    }
    InitialPositionsAtPresent(InitialPositionsAtPresent const&) = delete;
    InitialPositionsAtPresent& operator=(InitialPositionsAtPresent const&) = delete;
    ~InitialPositionsAtPresent() {
        for (auto const& c : m_inputs) m_db.node(c.first).setInitPos(c.second);
    }

private:
    vexa::PlaceDB& m_db;
    std::vector<std::pair<unsigned, vexa::Point<int>>> m_inputs;
};

}  // namespace placer

#endif

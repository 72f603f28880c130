/*
 * Gives the placer index-based walks over the movable cells, the fixed cells or the I/O pins of a
 * placement database. The tag type picks the lookup at compile time, and a const database yields
 * const nodes.
 */
#ifndef VEXA_PLATFORM_ITERATORS_H
#define VEXA_PLATFORM_ITERATORS_H

#include <type_traits>

#include "vexa/platform/Msg.h"

namespace vexa {

class Node;

struct MovableNodeIteratorTag {};
struct FixedNodeIteratorTag {};
struct IOPinNodeIteratorTag {};

/// Walks one kind of node of the placement database: take the begin iterator; while inRange(): deref(), ++.
template <typename PlaceDBType, typename IteratorTagType>
class DBIterator {
public:
    typedef
        typename std::conditional<std::is_const<PlaceDBType>::value, Node const&, Node&>::type reference_type;

    // For the movable and fixed tags, index, begin and end are positions in the database's movable
    // or fixed id list. For I/O pins they are node ids themselves.
    DBIterator(unsigned index, unsigned begin, unsigned end, PlaceDBType* db)
        : m_index(index), m_begin(begin), m_end(end), m_db(db) {}
    DBIterator(DBIterator const&) = default;
    DBIterator& operator=(DBIterator const&) = default;
    virtual ~DBIterator() = default;

    // ++ does no check, so stepping past end only makes this false; deref aborts with a message
    // whenever it is false.
    bool inRange() const { return m_begin <= m_index && m_index < m_end; }
    unsigned index() const { return m_index; }
    DBIterator& operator++() {
        ++m_index;
        return *this;
    }
    reference_type deref() const {
        vexaAssertMsg(inRange(), "index = %u out of range [%u, %u]\n", m_index, m_begin, m_end);
        return lookup(IteratorTagType());
    }
    reference_type operator*() const { return deref(); }

private:
    reference_type lookup(MovableNodeIteratorTag) const {
        return m_db->node(m_db->movableNodeIds()[m_index]);
    }
    reference_type lookup(FixedNodeIteratorTag) const { return m_db->node(m_db->fixedNodeIds()[m_index]); }
    reference_type lookup(IOPinNodeIteratorTag) const { return m_db->node(m_index); }

    unsigned m_index;
    unsigned m_begin;
    unsigned m_end;
    PlaceDBType* m_db;
};

}  // namespace vexa

#endif

#ifndef VEXA_IO_DEFWRITER_H
#define VEXA_IO_DEFWRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include "vexa/io/WriteFailure.h"
#include "vexa/platform/PlaceDB.h"

namespace vexa {

/// Writes the placement as DEF: a copy of an input DEF with new rows and components, or a minimal DEF.
class DefWriter {
public:
    typedef std::vector<Node>::const_iterator NodeConstIterator;

    explicit DefWriter(PlaceDB const& db) : m_db(db) {}

    void writeComp(FILE* os, Node const& node) const;
    void writeCompBlock(FILE* os, NodeConstIterator first, NodeConstIterator last) const;
    /// VERSION, DESIGN and the components of [first, last); false when the output cannot be opened. A write
    /// that fails after the open is told by writeFailure(). A design read at 10^-k of its files' unit (k > 0)
    /// gets a UNITS DISTANCE MICRONS 10^k line and positions in database units, so that its numbers stay
    /// exact and whole.
    bool writeSimple(std::string const& outFile, std::string const& version, std::string const& designName,
                     NodeConstIterator first, NodeConstIterator last) const;
    /// Copies `inFile` to `outFile`, its ROW lines rewritten from the database's rows and its components
    /// section replaced by [first, last), the file taken apart as DefInput does; false when either file
    /// cannot be opened, when the copy cannot hold the design (whyNoCopy), or when the input is not one
    /// whose copy holds the components once and ends with END DESIGN (DefInput::fault), the output then
    /// untouched.
    bool write(std::string const& outFile, std::string const& inFile, NodeConstIterator first,
               NodeConstIterator last) const;

    /// Why a copy of an input DEF cannot hold the design's placement, "" when it can: the copy keeps the
    /// input's own units, in which the database's numbers are written as they are, and a design read at
    /// 10^-k of its files' unit (k > 0) has positions between them.
    static std::string whyNoCopy(PlaceDB const& db);

    /// The first output of this writer's calls that was not written whole (none yet: !occurred()).
    WriteFailure const& writeFailure() const { return m_failure; }

protected:
    /// The node's master name; a node without a macro (a Bookshelf design) stands for its own master.
    std::string const& macroName(Node const& node) const;

    PlaceDB const& m_db;
    mutable WriteFailure m_failure;
};

}  // namespace vexa

#endif

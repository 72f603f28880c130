#ifndef VEXA_IO_BOOKSHELFWRITER_H
#define VEXA_IO_BOOKSHELFWRITER_H

#include <cstdio>
#include <string>

#include "vexa/io/WriteFailure.h"
#include "vexa/platform/PlaceDB.h"

namespace vexa {

/// Writes the placement as the eight-file Bookshelf set (.aux .nodes .nets .wts .scl .shapes .pl .route). The
/// .nodes and .nets hold each node's size and pin offsets for orientation N, which the .pl's orientation
/// turns into the box it holds, so that the set reads back as the same placement.
class BookShelfWriter {
public:
    explicit BookShelfWriter(PlaceDB const& db) : m_db(db) {}

    /// The extensions of the set, in the order writeAll writes them.
    static char const* const kExtensions[8];

    /// Writes the whole set for the base of `fileName` (its text before the last '.' of the file name),
    /// stopping at the first file that cannot be opened; the files written before it stay. Returns false
    /// after such a stop. A write that fails after the open is told by writeFailure().
    bool writeAll(std::string const& fileName, std::string const& second = std::string()) const;
    /// Writes only the .pl file for the base of `fileName`.
    bool write(std::string const& fileName) const;

    bool writeAux(std::string const& base, std::string const& second = std::string()) const;
    bool writeNodes(std::string const& base) const;
    bool writeNets(std::string const& base) const;
    bool writeWts(std::string const& base) const;
    bool writeScl(std::string const& base) const;
    bool writeShapes(std::string const& base) const;
    bool writePlx(std::string const& base) const;
    bool writeRoute(std::string const& base) const;

    /// Opens base.ext for writing; null (after an error message) when it cannot be opened.
    FILE* openFile(std::string const& base, std::string const& ext) const;
    void closeFile(FILE* os) const;
    void writeHeader(FILE* os, std::string const& ext) const;

    /// The path without the last extension of its file name; a directory part stays, dots and all.
    static std::string baseName(std::string const& fileName);

    /// The first file of this writer's calls that was not written whole (none yet: !occurred()).
    WriteFailure const& writeFailure() const { return m_failure; }

protected:
    PlaceDB const& m_db;
    // One file is open at a time; closeFile checks it against the path it was opened with.
    mutable std::string m_openPath;
    mutable WriteFailure m_failure;
};

}  // namespace vexa

#endif

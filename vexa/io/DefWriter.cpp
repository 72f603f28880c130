/*
 * Writes the placement as DEF in one of two ways. writeSimple writes a minimal DEF: VERSION,
 * DESIGN, an optional UNITS line and the component block. write copies an input DEF that DefInput
 * has taken apart. It replaces the COMPONENTS section with the nodes from first to last and the
 * ROW lines, in order, with the database's rows, and copies every other line. Both paths build
 * components with writeComp and writeCompBlock and report open and write failures through
 * m_failure.
 */
#include "vexa/io/DefWriter.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vexa/io/DefInput.h"
#include "vexa/platform/Msg.h"
#include "vexa/platform/Units.h"

namespace vexa {

namespace {

/// Database units per unit of the design's files.
std::string unitsPerFileUnit(PlaceDB const& db) {
    // Example: unitDecimals 3 gives "1000", and 0 gives "1".
    long long p = 1;
    for (int k = 0; k < db.unitDecimals(); ++k) p *= 10;
    return std::to_string(p);
}

}  // namespace

std::string const& DefWriter::macroName(Node const& node) const {
    // A macro id past the macro list has no macro, so the node's own name is written as its
    // master.
    unsigned m = m_db.nodeProperty(node.id()).macroId;
    return m < m_db.macros().size() ? m_db.macro(m).name : m_db.nodeName(node);
}

void DefWriter::writeComp(FILE* os, Node const& node) const {
    PlaceStatus status(PlaceStatusEnum::PlaceStatusType(node.status()));
    Orient orient(OrientEnum::OrientType(node.orient()));
    std::fprintf(os, "  - %s %s\n", m_db.nodeName(node).c_str(), macroName(node).c_str());
    // Coordinates are written as raw database units, with no scaling.
    std::fprintf(os, "    + %s ( %d %d ) %s ;\n", std::string(status).c_str(), node.xl(), node.yl(),
                 std::string(orient).c_str());
}

void DefWriter::writeCompBlock(FILE* os, NodeConstIterator first, NodeConstIterator last) const {
    // The count comes from the same range the loop walks, so the header always matches the lines
    // written.
    std::fprintf(os, "COMPONENTS %lu ;\n", (unsigned long)std::distance(first, last));
    for (NodeConstIterator it = first; it != last; ++it) writeComp(os, *it);
    std::fprintf(os, "END COMPONENTS\n");
}

bool DefWriter::writeSimple(std::string const& outFile, std::string const& version,
                            std::string const& designName, NodeConstIterator first,
                            NodeConstIterator last) const {
    vexaPrint(INFO, "writing placement to %s\n", outFile.c_str());
    FILE* os = std::fopen(outFile.c_str(), "w");
    if (os == nullptr) {
        m_failure.record(outFile, errno);
        vexaPrint(ERROR, "failed to open %s for write\n", outFile.c_str());
        return false;
    }
    std::fprintf(os, "VERSION %s ;\n", version.c_str());
    std::fprintf(os, "DESIGN %s ;\n", designName.c_str());
    // The UNITS line is written only when the design's files use decimals, and it gives the
    // database units per file unit.
    if (m_db.unitDecimals() > 0)
        std::fprintf(os, "UNITS DISTANCE MICRONS %s ;\n", unitsPerFileUnit(m_db).c_str());
    std::fprintf(os, "\n");
    writeCompBlock(os, first, last);
    // The file ends without a newline.
    std::fprintf(os, "\nEND DESIGN");
    m_failure.close(os, outFile);
    return true;
}

std::string DefWriter::whyNoCopy(PlaceDB const& db) {
    int const k = db.unitDecimals();
    // With whole units the database coordinates can go into the copy as they are.
    if (k <= 0) return std::string();
    return "a copy of an input DEF keeps its whole units, and the files of " + db.designName() +
           " give sizes or rows that need " + unitsText(1, k) +
           " of their unit (a minimal DEF states UNITS DISTANCE "
           "MICRONS " +
           unitsPerFileUnit(db) + " instead)";
}

bool DefWriter::write(std::string const& outFile, std::string const& inFile, NodeConstIterator first,
                      NodeConstIterator last) const {
    std::ifstream file(inFile);
    vexaPrint(INFO, "writing placement to %s\n", outFile.c_str());
    std::string const why = whyNoCopy(m_db);
    if (!why.empty()) {
        vexaPrint(ERROR, "cannot write %s: %s\n", outFile.c_str(), why.c_str());
        return false;
    }
    if (!file) {
        vexaPrint(ERROR, "unable to open %s for read\n", inFile.c_str());
        return false;
    }
    // The whole input is read before the output is opened, so writing over the input itself loses nothing.
    std::stringstream in;
    in << file.rdbuf();
    file.close();
    // A faulty input stops the write before the output is opened, so an existing output file is
    // left untouched.
    DefInput const def(in.str());
    if (!def.fault().empty()) {
        vexaPrint(ERROR, "cannot copy %s:%u: %s\n", inFile.c_str(), def.faultLine(), def.fault().c_str());
        return false;
    }
    FILE* os = std::fopen(outFile.c_str(), "w");
    if (os == nullptr) {
        m_failure.record(outFile, errno);
        vexaPrint(ERROR, "unable to open %s for write\n", outFile.c_str());
        return false;
    }
    // k pairs database rows, in order, with the input's ROW lines, in order.
    std::vector<Row> const& rows = m_db.rows();
    std::size_t k = 0;
    bool warnedSurplus = false;
    for (DefInput::Line const& line : def.lines()) {
        // The END COMPONENTS line is replaced by the whole new block, followed by whatever came
        // after END COMPONENTS on that line.
        if (line.kind == DefInput::kComponentsEnd) {
            writeCompBlock(os, first, last);
            if (!line.rest.empty()) std::fprintf(os, "%s\n", line.rest.c_str());
        } else if (line.kind == DefInput::kComponentsBegin || line.kind == DefInput::kComponents) {
            // The old component lines are dropped.
            continue;
        } else if (line.kind == DefInput::kRow && k < rows.size()) {
            Row const& row = rows[k++];
            // Example: xl 0, xh 1000 and stepX 200 give DO 5; a stepY of 0 gives BY 1.
            unsigned numX = unsigned((row.xh() - row.xl()) / row.stepX());
            unsigned numY = row.stepY() != 0 ? unsigned((row.yh() - row.yl()) / row.stepY()) : 1u;
            std::fprintf(os, "ROW %s %s %d %d %s DO %u BY %u STEP %d %d ;\n", row.name().c_str(),
                         row.siteName().c_str(), row.xl(), row.yl(), std::string(row.orient()).c_str(), numX,
                         numY, row.stepX(), row.stepY());
        } else {
            // A ROW line beyond the database's rows has no row to take; it is kept as the input had it.
            if (!warnedSurplus && line.kind == DefInput::kRow) {
                vexaPrint(
                    WARN,
                    "%s has more ROW lines than the %lu rows of the design; copying the rest unchanged\n",
                    inFile.c_str(), (unsigned long)rows.size());
                warnedSurplus = true;
            }
            // Every other line is copied as the input had it, comments included.
            std::fprintf(os, "%s\n", line.text.c_str());
        }
    }
    m_failure.close(os, outFile);
    return true;
}

}  // namespace vexa

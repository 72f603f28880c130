#include "apps/placer/Results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/Outputs.h"
#include "vexa/db/MetricsWriter.h"
#include "vexa/io/BookshelfWriter.h"
#include "vexa/io/DefWriter.h"
#include "vexa/platform/Msg.h"

namespace placer {

namespace {

[[noreturn]] void failed(std::string const& target, int error) {
    throw Failure("cannot write " + target + ": " + std::strerror(error != 0 ? error : EIO));
}

}  // namespace

void writeBookshelfSet(vexa::PlaceDB const& db, std::string const& out, std::string const& limitRows) {
    std::string const base = vexa::BookShelfWriter::baseName(out);
    // The .aux moves over its old file last: a set whose .aux is new is whole, even after a crash.
    std::vector<std::string> targets;
    std::size_t pl = 0;
    for (char const* ext : vexa::BookShelfWriter::kExtensions) {
        if (std::strcmp(ext, "aux") == 0) continue;
        if (std::strcmp(ext, "pl") == 0) pl = targets.size();
        targets.push_back(base + "." + ext);
    }
    targets.push_back(base + ".aux");
    StagedOutput staged(targets);
    vexa::BookShelfWriter writer(db);
    bool complete = false;
    staged.write([&] { complete = writer.writeAll(staged.path(pl)); });
    vexa::WriteFailure const& failure = writer.writeFailure();
    if (failure.occurred()) failed(staged.targetOf(failure.path()), failure.error());
    if (!complete) failed(out, 0);
    if (!limitRows.empty()) {
        // After the writer's one line, which ends without a line end.
        errno = 0;
        std::FILE* aux = std::fopen(staged.path(targets.size() - 1).c_str(), "a");
        if (aux == nullptr) failed(targets.back(), errno);
        bool written = std::fprintf(aux, "\nMaxDisplacement : %s\n", limitRows.c_str()) > 0;
        written = std::fclose(aux) == 0 && written;
        if (!written) failed(targets.back(), errno);
    }
    staged.commit();
}

void writeDef(vexa::PlaceDB const& db, std::string const& target, std::string const& defIn) {
    StagedOutput staged({target});
    // Components are the cells and macros; I/O pins belong to the DEF's PINS section.
    auto first = db.nodes().cbegin();
    auto last = first + (db.numNodes() - db.numIOPin());
    vexa::DefWriter writer(db);
    bool written = false;
    staged.write([&] {
        written = defIn.empty() ? writer.writeSimple(staged.path(0), "5.8", db.designName(), first, last)
                                : writer.write(staged.path(0), defIn, first, last);
    });
    if (writer.writeFailure().occurred()) failed(target, writer.writeFailure().error());
    // The writer's (E) line says why: the input gone or changed since the run checked it.
    if (!written)
        throw Failure("cannot write " + target + ": the copy of " + defIn +
                      " failed (see the (E) line above)");
    staged.commit();
}

void writeHtml(vexa::AlgoDB const& algo, std::string const& target) {
    StagedOutput staged({target});
    std::string const& path = staged.path(0);
    // The page is written through a stream of our own, so that a failed write is seen.
    vexa::vexaPrint(vexa::INFO, "writing placement evaluation to %s\n", escaped(target).c_str());
    errno = 0;
    std::ofstream os(path);
    if (!os) failed(target, errno);
    vexa::MetricsWriter().printHtml(os, algo.placeDB().benchMetrics(), algo.placeMetrics());
    os.close();
    if (os.fail()) failed(target, errno);
    staged.commit();
}

}  // namespace placer

// The placer: reads a Bookshelf design, checks that the library can place it, and reports its statistics.

#include <getopt.h>

#include <cstdio>
#include <string>

#include "vexa/db/AlgoActions.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/io/BookshelfWriter.h"
#include "vexa/io/DefSizeParser.h"
#include "vexa/io/DefWriter.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/platform/Msg.h"
#include "vexa/platform/PlaceDB.h"

namespace {

struct Options {
    std::string aux;
    std::string out;    ///< Bookshelf set, named by its .pl file
    std::string defIn;  ///< DEF to copy with the new rows and components
    std::string defOut;
    std::string cellSizes;  ///< cell-size change file, applied right after reading
    std::string flow;       ///< flow text: steps and their name=value options
    std::string html;       ///< HTML metrics report written at the end
    bool help = false;
};

char const* const kUsage =
    "Usage: placer --aux FILE [options]\n"
    "Legalizes and improves the placement of a Bookshelf design.\n"
    "\n"
    "  --aux FILE   the design's .aux file (required)\n"
    "  --out FILE.pl  write the placed design as a Bookshelf set named after FILE.pl\n"
    "  --def-out FILE write the placement as DEF: a copy of --def-in FILE with the new rows and\n"
    "                 components, or without --def-in a minimal DEF of the components\n"
    "  --def-in FILE  the DEF that --def-out copies\n"
    "  --cell-sizes FILE  change cell sizes after reading (triples: name, width in sites, height in rows)\n"
    "  --flow TEXT    the steps to run, e.g. \"RowPlace,numRows=2:GlobalMove,numIter=2\";\n"
    "                 an empty text runs no step\n"
    "  --html FILE    write the metrics report of the run as HTML\n"
    "  --help       print this help and exit\n";

/// Bad usage or input: the message is printed as one line "placer: <message>" and the run ends with status 1.
struct Failure {
    std::string message;
};

Options parseOptions(int argc, char** argv) {
    enum { kAux = 256, kHelp, kOut, kDefIn, kDefOut, kCellSizes, kFlow, kHtml };
    static option const longOptions[] = {
        {"aux", required_argument, nullptr, kAux},
        {"help", no_argument, nullptr, kHelp},
        {"out", required_argument, nullptr, kOut},
        {"def-in", required_argument, nullptr, kDefIn},
        {"def-out", required_argument, nullptr, kDefOut},
        {"cell-sizes", required_argument, nullptr, kCellSizes},
        {"flow", required_argument, nullptr, kFlow},
        {"html", required_argument, nullptr, kHtml},
        {nullptr, 0, nullptr, 0},
    };
    Options opt;
    opterr = 0;  // our own one-line messages instead of getopt's
    int c;
    while ((c = getopt_long(argc, argv, ":", longOptions, nullptr)) != -1) {
        switch (c) {
            case kAux:
                opt.aux = optarg;
                break;
            case kHelp:
                opt.help = true;
                break;
            case kOut:
                opt.out = optarg;
                break;
            case kDefIn:
                opt.defIn = optarg;
                break;
            case kDefOut:
                opt.defOut = optarg;
                break;
            case kCellSizes:
                opt.cellSizes = optarg;
                break;
            case kFlow:
                opt.flow = optarg;
                break;
            case kHtml:
                opt.html = optarg;
                break;
            case ':':
                throw Failure{std::string("option ") + argv[optind - 1] + " needs a value"};
            default:
                throw Failure{std::string("unknown option ") + argv[optind - 1] + " (see --help)"};
        }
    }
    if (optind < argc) throw Failure{std::string("unexpected argument '") + argv[optind] + "' (see --help)"};
    if (!opt.help && opt.aux.empty()) throw Failure{"missing --aux FILE (see --help)"};
    if (!opt.defIn.empty() && opt.defOut.empty()) throw Failure{"--def-in needs --def-out FILE (see --help)"};
    return opt;
}

/// Steps whose algorithm this build cannot run yet are refused before anything runs.
void checkFlow(vexa::AlgoActions const& flow) {
    for (vexa::AlgoParam const* step : flow.algoParams())
        throw Failure{"flow step " + step->algo() + " is not available in this build"};
}

int run(Options const& opt) {
    // Flow: read first, so that a bad flow text stops the run before the design is read.
    vexa::AlgoActions flow;
    flow.read(opt.flow);
    checkFlow(flow);

    // Read.
    vexa::PlaceDB db;
    try {
        vexa::readBookshelf(opt.aux, db);
    } catch (vexa::BookshelfError const& e) {
        throw Failure{e.what()};
    }
    if (!opt.cellSizes.empty() && !vexa::DefSizeParser::read(db, opt.cellSizes))
        throw Failure{"cannot read cell sizes from " + opt.cellSizes};

    // Check what the library relies on.
    std::string why;
    if (!vexa::checkRowsStacked(db, why)) throw Failure{"cannot place " + db.designName() + ": " + why};

    // Algorithm database: set() adjusts the parameters; reportStats() then fills the missing targets.
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    // The input placement is the base of every improvement figure.
    algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");

    // Flow: each step of the flow text with the algorithm it names (none can run yet, see checkFlow).

    // Check: legality of the final placement.

    // Write: the placed design.
    if (!opt.out.empty() && !vexa::BookShelfWriter(db).writeAll(opt.out))
        throw Failure{"cannot write the Bookshelf set of " + opt.out};
    if (!opt.defOut.empty()) {
        // Components are the cells and macros; I/O pins belong to the DEF's PINS section.
        auto first = db.nodes().cbegin();
        auto last = first + (db.numNodes() - db.numIOPin());
        vexa::DefWriter writer(db);
        bool ok = opt.defIn.empty() ? writer.writeSimple(opt.defOut, "5.8", db.designName(), first, last)
                                    : writer.write(opt.defOut, opt.defIn, first, last);
        if (!ok) throw Failure{"cannot write DEF " + opt.defOut};
    }
    if (!opt.html.empty()) algo.printHtml(opt.html);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options opt = parseOptions(argc, argv);
        if (opt.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return run(opt);
    } catch (Failure const& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "placer: %s\n", f.message.c_str());
        return 1;
    }
}

// The placer: reads a Bookshelf design, runs a flow of placement steps over it, checks and writes the result.

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "apps/placer/Steps.h"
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
    bool flowGiven = false;
    bool align = false;  ///< snap a global placement to sites and row orientations first
    bool check = false;  ///< legality check at the end; exit status 2 when not legal
    long maxDisp = 0;    ///< database units; 0 keeps the design's own
    double targetDensity = 0;
    bool help = false;
};

char const* const kUsage =
    "Usage: placer --aux FILE [options]\n"
    "Legalizes and improves the placement of a Bookshelf design.\n"
    "\n"
    "  --aux FILE            the design's .aux file (required)\n"
    "  --flow TEXT           the steps to run, e.g. \"RowPlace,solverType=DP_DISP_PRUNED:RowPlace\";\n"
    "                        an empty text runs no step (default \"" DEFAULT_FLOW
    "\")\n"
    "  --align               snap a global placement to sites and row orientations first; without\n"
    "                        --flow, a displacement pass \"" ALIGN_FLOW
    "\" runs first\n"
    "  --check               check legality at the end; exit status 2 when the placement is not legal\n"
    "  --max-disp N          maximum displacement of a cell, database units (default: the design's)\n"
    "  --target-density D    target cell density of the density measures (default: derived)\n"
    "  --cell-sizes FILE     change cell sizes after reading (triples: name, width in sites, height in "
    "rows)\n"
    "  --out FILE.pl         write the placed design as a Bookshelf set named after FILE.pl\n"
    "  --def-out FILE        write the placement as DEF: a copy of --def-in with the new rows and\n"
    "                        components, or without --def-in a minimal DEF of the components\n"
    "  --def-in FILE         the DEF that --def-out copies\n"
    "  --html FILE           write the metrics report of the run as HTML\n"
    "  --help                print this help and exit\n"
    "\n"
    "Exit status: 0 done, 1 bad usage or input, 2 placement not legal (with --check).\n";

/// Bad usage or input: the message is printed as one line "placer: <message>" and the run ends with status 1.
struct Failure {
    std::string message;
};

template <typename T>
T parseNumber(char const* option, char const* text) {
    char* end = nullptr;
    errno = 0;
    T v = std::is_integral<T>::value ? T(std::strtol(text, &end, 10)) : T(std::strtod(text, &end));
    if (errno != 0 || end == text || *end != '\0')
        throw Failure{std::string(option) + " needs a number, not '" + text + "'"};
    return v;
}

Options parseOptions(int argc, char** argv) {
    enum {
        kAux = 256,
        kHelp,
        kOut,
        kDefIn,
        kDefOut,
        kCellSizes,
        kFlow,
        kHtml,
        kAlign,
        kCheck,
        kMaxDisp,
        kTarget
    };
    static option const longOptions[] = {
        {"aux", required_argument, nullptr, kAux},
        {"help", no_argument, nullptr, kHelp},
        {"out", required_argument, nullptr, kOut},
        {"def-in", required_argument, nullptr, kDefIn},
        {"def-out", required_argument, nullptr, kDefOut},
        {"cell-sizes", required_argument, nullptr, kCellSizes},
        {"flow", required_argument, nullptr, kFlow},
        {"html", required_argument, nullptr, kHtml},
        {"align", no_argument, nullptr, kAlign},
        {"check", no_argument, nullptr, kCheck},
        {"max-disp", required_argument, nullptr, kMaxDisp},
        {"target-density", required_argument, nullptr, kTarget},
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
                opt.flowGiven = true;
                break;
            case kHtml:
                opt.html = optarg;
                break;
            case kAlign:
                opt.align = true;
                break;
            case kCheck:
                opt.check = true;
                break;
            case kMaxDisp:
                opt.maxDisp = parseNumber<long>("--max-disp", optarg);
                if (opt.maxDisp <= 0 || opt.maxDisp > INT_MAX)
                    throw Failure{"--max-disp needs a positive integer"};
                break;
            case kTarget:
                opt.targetDensity = parseNumber<double>("--target-density", optarg);
                if (!(opt.targetDensity > 0)) throw Failure{"--target-density needs a positive number"};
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

int run(Options const& opt) {
    // Flow: read first, so that a bad flow text stops the run before the design is read.
    vexa::AlgoActions flow;
    flow.read(opt.flowGiven ? opt.flow : placer::defaultFlow(opt.align));
    try {
        placer::checkFlow(flow);
    } catch (placer::StepRefused const& e) {
        throw Failure{e.what()};
    }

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

    if (opt.maxDisp > 0) {
        db.params().maxDisplace = int(opt.maxDisp);
        db.params().maxDisplaceUm = 0;  // derived again by adjustParams
    }
    if (opt.targetDensity > 0) db.params().targetUtil = opt.targetDensity;

    // Algorithm database: set() adjusts the parameters; reportStats() then fills the missing targets.
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    // The input placement is the base of every improvement figure.
    algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");

    if (opt.align) {
        algo.alignNodeToNearestSites(true);
        algo.adjustNodeOrientToRows();
    }

    // Flow: each step of the flow text with the algorithm it names.
    for (vexa::AlgoParam const* step : flow.algoParams()) placer::runStep(algo, *step);

    // Check: legality of the final placement.
    bool legal = !opt.check || algo.checkLegalPlacement(true, false, false);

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
    return legal ? 0 : 2;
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

// The placer: reads a Bookshelf design, runs a flow of placement steps over it, checks and writes the result.

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "apps/placer/Align.h"
#include "apps/placer/Failure.h"
#include "apps/placer/Flow.h"
#include "apps/placer/FlowText.h"
#include "apps/placer/Improve.h"
#include "apps/placer/Inputs.h"
#include "apps/placer/Legalize.h"
#include "apps/placer/Outputs.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Refusals.h"
#include "apps/placer/Results.h"
#include "apps/placer/Signals.h"
#include "apps/placer/Steps.h"
#include "apps/placer/Unplaced.h"
#include "vexa/db/AlgoActions.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/io/BookshelfWriter.h"
#include "vexa/io/DefSizeParser.h"
#include "vexa/io/DefWriter.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/platform/Msg.h"
#include "vexa/platform/PlaceDB.h"
#include "vexa/platform/Units.h"

namespace {

using placer::Failure;

struct Options {
    std::string aux;
    std::string out;    ///< Bookshelf set, named by its .pl file
    std::string defIn;  ///< DEF to copy with the new rows and components
    std::string defOut;
    std::string cellSizes;  ///< cell-size change file, applied right after reading
    std::string flow;       ///< flow text: steps and their name=value options
    std::string html;       ///< HTML metrics report written at the end
    bool flowGiven = false;
    bool align = false;   ///< snap a global placement to the nearest rows, sites and row orientations first
    bool check = false;   ///< legality check at the end; exit status 2 when not legal
    std::string maxDisp;  ///< in the unit of the design's files, as given; empty keeps the design's own
    double targetDensity = 0;
    bool help = false;
};

#define STR_(x) #x
#define STR(x) STR_(x)

char const* const kUsage =
    "Usage: placer --aux FILE [options]\n"
    "Legalizes and improves the placement of a Bookshelf design.\n"
    "\n"
    "  --aux FILE            the design's .aux file (required)\n"
    "  --flow TEXT           the steps to run, e.g. \"RowPlace,solverType=DP_DISP_PRUNED:RowPlace\";\n"
    "                        an empty text runs no step. Default: \"" DEFAULT_FLOW
    "\",\n"
    "                        once on designs of more than " STR(DEFAULT_ROUNDS_CELLS)
    " movable cells; on smaller ones followed by\n"
    "                        \"" DEFAULT_ROUND_FLOW_LP
    "\", and the whole again while a round\n"
    "                        lowers HPWL by at least " STR(DEFAULT_ROUNDS_GAIN) " %, at most " STR(
        DEFAULT_ROUNDS_MAX) " rounds\n"
    "  --align               snap a global placement to the nearest rows, sites and row orientations\n"
    "                        first; without --flow, legalize it before the default flow (a design\n"
    "                        without nets: instead of it): \"" ALIGN_FLOW
    "\"\n"
    "                        (region assignment in windows of 100 rows, over whole rows in rounds where\n"
    "                        the placement is crowded; where a pair of rows has no solution for the LP,\n"
    "                        the LP of the other pairs, the chain moves emptying it; the chain moves for\n"
    "                        the cells still illegal, through every cell where those find no place, and\n"
    "                        for the cells displaced farthest). A legal input is left as it is; where the\n"
    "                        legalization leaves cells illegal, the default flow is left out but for its\n"
    "                        chain move\n"
    "  --check               check legality at the end; exit status 2 when the placement is not legal\n"
    "  --max-disp N          maximum displacement of a cell, in the unit of the design's files, a\n"
    "                        decimal number (default: the design's)\n"
    "  --target-density D    target cell density of the density measures (default: derived)\n"
    "  --cell-sizes FILE     change cell sizes after reading (triples: name, width in sites, height in "
    "rows)\n"
    "  --out FILE.pl         write the placed design as a Bookshelf set named after FILE.pl; its .aux\n"
    "                        keeps the maximum displacement the run held\n"
    "  --def-out FILE        write the placement as DEF: a copy of --def-in with the new rows and\n"
    "                        components, or without --def-in a minimal DEF of the components\n"
    "  --def-in FILE         the DEF that --def-out copies\n"
    "  --html FILE           write the metrics report of the run as HTML\n"
    "  --help                print this help and exit\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, input or output, 2 placement not legal (with --check).\n";

template <typename T>
T parseNumber(char const* option, char const* text) {
    char* end = nullptr;
    errno = 0;
    T v = std::is_integral<T>::value ? T(std::strtol(text, &end, 10)) : T(std::strtod(text, &end));
    if (errno != 0 || end == text || *end != '\0')
        throw Failure(std::string(option) + " needs a number, not '" + text + "'");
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
    int index = 0;
    while ((c = getopt_long(argc, argv, ":", longOptions, &index)) != -1) {
        // An empty file name would pass the file over without a word.
        if (c >= kAux && optarg != nullptr && *optarg == '\0' && c != kFlow && c != kMaxDisp && c != kTarget)
            throw Failure(std::string("--") + longOptions[index].name + " needs a file name, not ''");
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
            case kMaxDisp: {
                // Read as the .aux's MaxDisplacement is: the unit of the files may be a fraction of it.
                double v = 0;
                if (!placer::readDecimal(optarg, v))
                    throw Failure(std::string("--max-disp needs a number, not '") + optarg + "'");
                if (!(v > 0)) throw Failure("--max-disp needs a positive number");
                opt.maxDisp = optarg;
                break;
            }
            case kTarget:
                opt.targetDensity = parseNumber<double>("--target-density", optarg);
                if (!(opt.targetDensity > 0)) throw Failure("--target-density needs a positive number");
                break;
            case ':':
                throw Failure(std::string("option ") + argv[optind - 1] + " needs a value");
            default:
                throw Failure(std::string("unknown option ") + argv[optind - 1] + " (see --help)");
        }
    }
    if (optind < argc) throw Failure(std::string("unexpected argument '") + argv[optind] + "' (see --help)");
    if (!opt.help && opt.aux.empty()) throw Failure("missing --aux FILE (see --help)");
    if (!opt.defIn.empty() && opt.defOut.empty()) throw Failure("--def-in needs --def-out FILE (see --help)");
    return opt;
}

/// One line on the legality found by the check.
std::string verdict(vexa::AlgoDB::LegalityCounts const& c) {
    if (c.legal()) return "placement is legal";
    struct {
        unsigned long n;
        char const *one, *many;
    } const kinds[] = {
        {c.displacement, "cell beyond the maximum displacement", "cells beyond the maximum displacement"},
        {c.siteAlignment, "cell off the site grid", "cells off the site grid"},
        {c.outsideRows, "cell outside the rows", "cells outside the rows"},
        {c.betweenRows, "cell between rows", "cells between rows"},
        {c.powerLine, "power line alignment violation", "power line alignment violations"},
        {c.overlaps, "overlapping pair of cells", "overlapping pairs of cells"},
    };
    std::string line = "placement is not legal:";
    char const* sep = " ";
    for (auto const& k : kinds) {
        if (k.n == 0) continue;
        line += sep + std::to_string(k.n) + " " + (k.n == 1 ? k.one : k.many);
        sep = ", ";
    }
    return line;
}

int run(Options const& opt) {
    // Flow: checked and read first, so that a bad flow text stops the run before the design is read. Without
    // --flow, --align legalizes the placement before the default flow improves it.
    bool legalizing = opt.align && !opt.flowGiven;
    std::string const flowText = opt.flowGiven ? opt.flow : std::string(DEFAULT_FLOW);
    placer::checkFlowText(flowText);
    placer::Flow const flow(flowText);

    // Files: what the run reads must be there, and what it writes must be writable and none of its inputs,
    // before anything is read.
    placer::InputFiles inputs;
    inputs.addDesign(opt.aux);
    if (!opt.cellSizes.empty()) inputs.addRequired(opt.cellSizes);
    if (!opt.defIn.empty()) inputs.addRequired(opt.defIn);
    placer::OutputPaths outputs(inputs);
    if (!opt.out.empty()) {
        std::string const base = vexa::BookShelfWriter::baseName(opt.out);
        if (base.empty() || base.back() == '/')
            throw Failure("--out needs a file name, not '" + opt.out + "'");
        std::string const what = placer::unlistableCharacter(base.substr(base.rfind('/') + 1));
        if (!what.empty())
            throw Failure("cannot write " + placer::escaped(base) +
                          ".aux: a .aux cannot list a file name with " + what + " in it");
        for (char const* ext : vexa::BookShelfWriter::kExtensions) outputs.add(base + "." + ext, false);
    }
    if (!opt.defOut.empty()) outputs.add(opt.defOut, true);
    if (!opt.html.empty()) outputs.add(opt.html, true);

    // Read.
    vexa::vexaPrint(vexa::INFO, "reading %s\n", opt.aux.c_str());
    vexa::PlaceDB db;
    try {
        vexa::readBookshelf(opt.aux, db);
    } catch (vexa::BookshelfError const& e) {
        throw Failure(e.what());
    }
    if (!opt.cellSizes.empty()) {
        std::string why;
        if (!vexa::DefSizeParser::check(db, opt.cellSizes, why)) throw Failure(why);
        if (!vexa::DefSizeParser::read(db, opt.cellSizes))
            throw Failure("cannot read cell sizes from " + opt.cellSizes);
    }

    // Check what the library relies on.
    std::string why;
    if (!vexa::checkRowsStacked(db, why)) throw Failure("cannot place " + db.designName() + ": " + why);
    if (!flow.empty() || legalizing) placer::checkPlacedInput(db);
    if (!flow.empty() && !opt.align) {
        // The steps keep a placement legal rather than make it so.
        placer::OffSites const c = placer::cellsOffSites(db);
        if (2 * c.off > c.cells)
            vexa::vexaPrint(vexa::WARN,
                            "%lu of the %lu movable cells stand off the site grid or the rows: --align "
                            "legalizes a global placement\n",
                            (unsigned long)c.off, (unsigned long)c.cells);
    }

    // A copy of an input DEF keeps that DEF's whole units, between which a fractional design's positions
    // fall.
    if (!opt.defIn.empty() && !vexa::DefWriter::whyNoCopy(db).empty())
        throw Failure("cannot write " + opt.defOut + ": " + vexa::DefWriter::whyNoCopy(db));
    if (!opt.defIn.empty()) placer::checkDefOfDesign(db, opt.defIn);
    if (!opt.maxDisp.empty()) {
        int64_t limit = placer::decimalToUnits(opt.maxDisp, db.unitDecimals());
        if (limit < 1)
            throw Failure("--max-disp " + opt.maxDisp + " rounds to 0 database units (one is " +
                          vexa::unitsText(1, db.unitDecimals()) + " in the design's files)");
        // A start rounded to the unit is up to half a unit off: one unit less keeps the limit from the .pl's.
        if (db.startsRounded() && limit < INT_MAX) --limit;
        if (limit < 1)
            throw Failure("--max-disp " + opt.maxDisp +
                          " leaves no database unit once the cells' fractional starts are rounded");
        db.params().maxDisplace = int(limit);
        db.params().maxDisplaceUm = 0;  // derived again by adjustParams
    }
    // The written set keeps the limit that the run holds: the .aux's own text, or the option's in rows.
    std::string const limitRows = !opt.maxDisp.empty()
                                      ? placer::rowsText(db.params().maxDisplace, db.rowHeight())
                                  : db.params().maxDisplace > 0 ? db.maxDisplaceText()
                                                                : std::string();
    if (opt.targetDensity > 0) db.params().targetUtil = opt.targetDensity;

    // Algorithm database: set() adjusts the parameters; reportStats() then fills the missing targets.
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    // The input placement is the base of every improvement figure.
    algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");

    // What no legalization can make legal is refused before anything moves.
    if (!flow.empty() || legalizing) placer::checkCellsCanBeLegal(algo);

    // An input already legal is left as it is: the run is then the one without --align.
    bool aligning = opt.align;
    if (aligning && algo.countLegalityViolations().legal()) {
        vexa::vexaPrint(vexa::INFO, "the placement is legal already: --align leaves it as it is\n");
        aligning = legalizing = false;
    }
    if (aligning) {
        placer::roundToNearestRowsAndSites(algo);
        // Region assignment puts every cell on a sub-row of its power line itself, nearer than the
        // database's alignment, which may take a cell on a macro far up or down.
        if (!legalizing) algo.alignNodeToNearestSites(true);
        algo.adjustNodeOrientToRows();
    }

    // What would stop a step half-way is refused before the first one starts.
    if (!flow.empty() || legalizing) {
        if (aligning) {
            placer::checkAlignedDisplacement(algo);
            placer::checkCellsFitRows(algo);
        }
        // Global moves only move cells into free sites: a row placement behind them meets these overlaps.
        // The legalization starts with region assignment, which takes any overlap.
        std::size_t k = 0;
        while (k + 1 < flow.size() && flow.step(k).algo() == "GlobalMove") ++k;
        if (!legalizing && !flow.empty() && flow.step(k).algo() == "RowPlace")
            placer::checkRowPlaceInput(
                algo, static_cast<vexa::RowPlaceParam const&>(flow.step(k)), flow.text(k),
                aligning ? placer::DpRemedy::kLegalizeAligned : placer::DpRemedy::kLegalize);
    }

    // Without nets there is no wirelength to improve: the legalization then runs alone. Without --flow, the
    // default improvement of a design of this size.
    bool improving = !legalizing;
    for (unsigned n = 0; n < db.nets().size() && !improving; ++n) improving = !db.isIgnoredNet(n);
    if (!improving) vexa::vexaPrint(vexa::INFO, "the design has no nets: the legalization runs alone\n");
    placer::Improvement const improvement = placer::defaultImprovement(db.numMovable());
    std::size_t const improveSteps = !improving      ? 0
                                     : opt.flowGiven ? flow.size()
                                                     : placer::Flow(improvement.flow).size();
    placer::StepRunner runner(algo, improveSteps + (legalizing ? placer::legalizationSteps() : 0));
    // An illegal placement is not worth the improvement's time, and its row placements would meet what the
    // legalization left: of the improvement only its chain move runs, which takes overlaps away and stops at
    // none, and not on a placement too crowded for the chain moves. The run ends with the warning, the result
    // and, under --check, the verdict.
    placer::Legalized const legalized = legalizing ? placer::legalize(runner) : placer::Legalized::kLegal;
    if (legalized != placer::Legalized::kLegal && improving) {
        placer::Flow const steps(improvement.flow);
        bool const chain = legalized == placer::Legalized::kIllegal && !steps.empty() &&
                           steps.step(0).algo() == "GlobalMove";
        vexa::vexaPrint(vexa::INFO, "the improvement flow is left out%s: it works on a legal placement\n",
                        chain ? " but for its chain move" : "");
        if (chain) runner.run(steps, 0);
        improving = false;
    }
    if (improving && opt.flowGiven)
        runner.runAll(flow);
    else if (improving)
        placer::improve(runner, improvement);

    // Check: legality of the final placement.
    bool const legal = !opt.check || algo.checkLegalPlacement(true, false, false);

    // Write: every result is tried, so that one that fails does not cost the others.
    std::string failure;
    auto attempt = [&](auto write) {
        try {
            write();
        } catch (Failure const& f) {
            if (failure.empty()) failure = f.what();
        }
    };
    if (!opt.out.empty()) attempt([&] { placer::writeBookshelfSet(db, opt.out, limitRows); });
    if (!opt.defOut.empty()) attempt([&] { placer::writeDef(db, opt.defOut, opt.defIn); });
    if (!opt.html.empty()) attempt([&] { placer::writeHtml(algo, opt.html); });

    std::string line;
    if (opt.check) {
        line = verdict(legal ? vexa::AlgoDB::LegalityCounts() : algo.countLegalityViolations());
        std::printf("%s\n", line.c_str());
    }
    if (!failure.empty()) throw Failure(failure);
    if (legal) return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "placer: %s\n", line.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines show up as they are printed, also through a pipe on a long run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A full disk, a file-size limit or a closed pipe is a failed write to report, not a signal to die of.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // An interrupted run ends as the signal says, without leaving staged files behind.
    placer::installSignalCleanup();
    try {
        Options opt = parseOptions(argc, argv);
        if (opt.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return run(opt);
    } catch (Failure const& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "placer: %s\n", f.what());
        return 1;
    }
}

// The placer: reads a Bookshelf design, runs a flow of placement steps over it, checks and writes the result.

#include <getopt.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/placer/Align.h"
#include "apps/placer/Failure.h"
#include "apps/placer/Flow.h"
#include "apps/placer/FlowText.h"
#include "apps/placer/Improve.h"
#include "apps/placer/Inputs.h"
#include "apps/placer/Legalize.h"
#include "apps/placer/Outputs.h"
#include "apps/placer/Overlaps.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Refusals.h"
#include "apps/placer/Results.h"
#include "apps/placer/Signals.h"
#include "apps/placer/Steps.h"
#include "apps/placer/Summary.h"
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
    bool verbose = false;  ///< the library's debug lines too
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
    "                        legalization leaves cells illegal, the default flow's chain move tries them,\n"
    "                        and the flow runs only on a legal result. A result that is not legal ends\n"
    "                        with the verdict and status 2\n"
    "  --check               check legality at the end; exit status 2 when the placement is not legal\n"
    "  --max-disp N          maximum displacement of a cell, in the unit of the design's files, a\n"
    "                        decimal number (default: the design's). Without either, the default flow\n"
    "                        keeps each cell within " STR(DEFAULT_REACH_ROWS) " rows of where it finds it (after a\n"
    "                        legalization that took cells farther, within the farthest)\n"
    "  --target-density D    target cell density of the density measures (default: derived)\n"
    "  --cell-sizes FILE     change cell sizes after reading (triples: name, width in sites, height in "
    "rows)\n"
    "  --out FILE.pl         write the placed design as a Bookshelf set named after FILE.pl; its .aux\n"
    "                        keeps the maximum displacement of the design or of --max-disp\n"
    "  --def-out FILE        write the placement as DEF: a copy of --def-in with the new rows and\n"
    "                        components, or without --def-in a minimal DEF of the components\n"
    "  --def-in FILE         the DEF that --def-out copies\n"
    "  --html FILE           write the metrics report of the run as HTML\n"
    "  --verbose             also print the library's debug lines, \"(D) ...\" (region assignment's\n"
    "                        windows without a solution, ...)\n"
    "  --help                print this help and exit\n"
    "\n"
    "A run that moves cells ends with a summary: legality, HPWL before and after, displacement from\n"
    "the input, times and the files written.\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, input or output, 2 placement not legal (with --check or --align;\n"
    "the verdict line ends the output).\n";

/// The placer has no one-letter options: getopt would take "-check" for -c -h -e ... and name the wrong
/// argument. An argument that starts with one dash, and is no option's value, is refused as given, with the
/// option it likely means.
void refuseOneDash(int argc, char** argv, option const* options) {
    // The options `name` names: itself, else those it is the start of.
    auto named = [&](std::string const& name) {
        std::vector<option const*> found;
        for (option const* o = options; o->name != nullptr; ++o) {
            if (name == o->name) return std::vector<option const*>{o};
            if (!name.empty() && std::string(o->name).compare(0, name.size(), name) == 0) found.push_back(o);
        }
        return found;
    };
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--") return;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            // Its value is the next argument, whatever it starts with (getopt takes unique prefixes too).
            if (arg.find('=') != std::string::npos) continue;
            std::vector<option const*> const o = named(arg.substr(2));
            if (o.size() == 1 && o[0]->has_arg == required_argument) ++i;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') continue;
        std::vector<option const*> const meant = named(arg.substr(1, arg.find('=') - 1));
        std::string likely;
        for (std::size_t k = 0; k < meant.size(); ++k)
            likely += std::string(k == 0                  ? ", as in --"
                                  : k + 1 == meant.size() ? " or --"
                                                          : ", --") +
                      meant[k]->name;
        throw Failure("unknown option " + placer::escaped(arg) + ": options take two dashes" + likely +
                      " (see --help)");
    }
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
        kTarget,
        kVerbose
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
        {"verbose", no_argument, nullptr, kVerbose},
        {nullptr, 0, nullptr, 0},
    };
    refuseOneDash(argc, argv, longOptions);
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
            case kVerbose:
                opt.verbose = true;
                break;
            case kMaxDisp: {
                // Read as the .aux's MaxDisplacement is: the unit of the files may be a fraction of it.
                double v = 0;
                if (!vexa::readDecimal(optarg, v))
                    throw Failure("--max-disp needs a number, not '" + placer::escaped(optarg) + "'");
                if (!(v > 0)) throw Failure("--max-disp needs a positive number");
                opt.maxDisp = optarg;
                break;
            }
            case kTarget:
                if (!vexa::readDecimal(optarg, opt.targetDensity))
                    throw Failure("--target-density needs a number, not '" + placer::escaped(optarg) + "'");
                if (!(opt.targetDensity > 0)) throw Failure("--target-density needs a positive number");
                break;
            case ':':
                throw Failure("option " + placer::escaped(argv[optind - 1]) + " needs a value");
            default:
                throw Failure("unknown option " + placer::escaped(argv[optind - 1]) + " (see --help)");
        }
    }
    if (optind < argc)
        throw Failure("unexpected argument '" + placer::escaped(argv[optind]) + "' (see --help)");
    if (!opt.help && opt.aux.empty()) throw Failure("missing --aux FILE (see --help)");
    if (!opt.defIn.empty() && opt.defOut.empty()) throw Failure("--def-in needs --def-out FILE (see --help)");
    return opt;
}

/// One line on the legality found by the check.
std::string verdict(vexa::AlgoDB::LegalityCounts const& c) {
    return "placement is " + placer::legalityText(c);
}

/// What a run writes, checked before anything is read: each output writable and none of the run's inputs.
void checkFiles(Options const& opt) {
    placer::InputFiles inputs;
    inputs.addDesign(opt.aux);
    if (!opt.cellSizes.empty()) inputs.addRequired(opt.cellSizes);
    if (!opt.defIn.empty()) inputs.addRequired(opt.defIn);
    placer::OutputPaths outputs(inputs);
    if (!opt.out.empty()) {
        std::string const base = vexa::BookShelfWriter::baseName(opt.out);
        if (base.empty() || base.back() == '/')
            throw Failure("--out needs a file name, not '" + opt.out + "'");
        // The set would be written beside the folder, under its name.
        struct stat st;
        if (::stat(opt.out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw Failure("cannot write " + opt.out + ": it is a folder");
        std::string const what = placer::unlistableCharacter(base.substr(base.rfind('/') + 1));
        if (!what.empty())
            throw Failure("cannot write " + placer::escaped(base) +
                          ".aux: a .aux cannot list a file name with " + what + " in it");
        for (char const* ext : vexa::BookShelfWriter::kExtensions) outputs.add(base + "." + ext, false);
    }
    if (!opt.defOut.empty()) outputs.add(opt.defOut, true);
    if (!opt.html.empty()) outputs.add(opt.html, true);
}

void readDesign(Options const& opt, vexa::PlaceDB& db) {
    vexa::vexaPrint(vexa::INFO, "reading %s\n", placer::escaped(opt.aux).c_str());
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
}

/// What the library relies on, and what the outputs need of the design. `stepping`: some step will run.
void checkDesign(Options const& opt, vexa::PlaceDB const& db, bool stepping) {
    std::string why;
    if (!vexa::checkRowsStacked(db, why)) throw Failure("cannot place " + db.designName() + ": " + why);
    if (stepping) placer::checkPlacedInput(db);
    if (stepping && !opt.align) {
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
}

/// Sets the options' maximum displacement and target density in the design's parameters; returns the limit
/// that the written set keeps: the .aux's own text, or the option's in rows (empty for none).
std::string applyLimits(Options const& opt, vexa::PlaceDB& db) {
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
    if (opt.targetDensity > 0) db.params().targetUtil = opt.targetDensity;
    return !opt.maxDisp.empty()          ? placer::rowsText(db.params().maxDisplace, db.rowHeight())
           : db.params().maxDisplace > 0 ? db.maxDisplaceText()
                                         : std::string();
}

/// What the run does with the placement: --align's snap to rows and sites first, the legalization, the
/// improvement flow.
struct Plan {
    bool aligning = false;    ///< --align snaps the placement first
    bool legalizing = false;  ///< and legalizes it before the improvement
    bool improving = false;   ///< an improvement flow follows
    bool stepping = false;    ///< some step runs
    bool improved = false;    ///< the improvement flow ran
    std::string reachRows;    ///< the rows the default improvement kept each cell within, where it did
};

/// --align on the placement, unless it is legal already: the run is then the one without --align.
void align(vexa::AlgoDB& algo, Plan& plan) {
    if (plan.aligning && algo.countLegalityViolations().legal()) {
        vexa::vexaPrint(vexa::INFO, "the placement is legal already: --align leaves it as it is\n");
        plan.aligning = plan.legalizing = false;
    }
    if (!plan.aligning) return;
    placer::unturnCells(algo);
    placer::roundToNearestRowsAndSites(algo);
    // Region assignment puts every cell on a sub-row of its power line itself, nearer than the database's
    // alignment, which may take a cell on a macro far up or down.
    if (!plan.legalizing) algo.alignNodeToNearestSites(true);
    algo.adjustNodeOrientToRows();
}

/// Region assignment turns every cell to its row's orientation: without --align, which does so itself, a cell
/// turned by a quarter takes its unturned box and its row's orientation before such a flow, so that its
/// master stays what it is.
void unturnForRegionAssign(vexa::AlgoDB& algo, placer::Flow const& flow, Plan const& plan) {
    if (plan.aligning) return;
    bool assigns = false;
    for (std::size_t k = 0; k < flow.size(); ++k) assigns = assigns || flow.step(k).algo() == "RegionAssign";
    if (assigns && placer::unturnCells(algo) > 0) algo.adjustNodeOrientToRows();
}

/// What would stop a step half-way, refused before the first one starts.
void checkBeforeSteps(vexa::AlgoDB& algo, placer::Flow const& flow, Plan const& plan) {
    if (flow.empty() && !plan.legalizing) return;
    if (plan.aligning) {
        placer::checkAlignedDisplacement(algo);
        placer::checkCellsFitRows(algo);
    }
    // Global moves only move cells into free sites: a row placement behind them meets these overlaps. The
    // legalization starts with region assignment, which takes any overlap.
    std::size_t k = 0;
    while (k + 1 < flow.size() && flow.step(k).algo() == "GlobalMove") ++k;
    if (!plan.legalizing && !flow.empty() && flow.step(k).algo() == "RowPlace")
        placer::checkRowPlaceInput(
            algo, static_cast<vexa::RowPlaceParam const&>(flow.step(k)), flow.text(k),
            plan.aligning ? placer::DpRemedy::kLegalizeAligned : placer::DpRemedy::kLegalize);
}

/// The legalization and the improvement flow: the one given, or without --flow the default of the design's
/// size.
void runSteps(vexa::AlgoDB& algo, Options const& opt, placer::Flow const& flow, Plan& plan,
              placer::RunTimes& times) {
    vexa::PlaceDB const& db = algo.placeDB();
    // Without nets there is no wirelength to improve: the legalization then runs alone.
    for (unsigned n = 0; n < db.nets().size() && !plan.improving; ++n) plan.improving = !db.isIgnoredNet(n);
    if (!plan.improving) vexa::vexaPrint(vexa::INFO, "the design has no nets: the legalization runs alone\n");
    bool const limitSet = !opt.maxDisp.empty() || !db.maxDisplaceText().empty();
    placer::Improvement const improvement = placer::defaultImprovement(db.numMovable(), limitSet);
    placer::Flow const improvementFlow(improvement.flow);
    std::size_t const improveSteps = !plan.improving ? 0
                                     : opt.flowGiven ? flow.size()
                                                     : improvementFlow.size();
    placer::StepRunner runner(algo, improveSteps + (plan.legalizing ? placer::legalizationSteps() : 0));
    if (plan.legalizing) {
        auto const start = placer::RunTimes::Clock::now();
        placer::LegalizationEnd legalized = placer::legalize(runner);
        // The improvement's chain move takes overlaps away and stops at none: it places cells that the
        // legalization's chain moves, priced by displacement, found no place for. Not on a placement too
        // crowded for the chain moves.
        bool const chain =
            plan.improving && !improvementFlow.empty() && improvementFlow.step(0).algo() == "GlobalMove";
        if (legalized.state == placer::Legalized::kIllegal && chain) {
            vexa::vexaPrint(
                vexa::INFO,
                "step %zu/%zu on the %zu cells still illegal, by the improvement's chain move: %s\n",
                runner.count(), runner.total(), placer::illegalCells(algo).size(),
                improvementFlow.text(0).c_str());
            runner.execute(improvementFlow.step(0), improvementFlow.text(0));
            if (algo.countLegalityViolations().legal()) legalized.state = placer::Legalized::kLegal;
        }
        times.addLegalization(start);
        // An illegal placement is not worth the improvement's time, and its row placements would meet what
        // the legalization left. The run ends with the warning, the result and the verdict.
        if (legalized.state != placer::Legalized::kLegal) {
            placer::warnIllegal(algo, legalized, limitSet);
            if (plan.improving)
                vexa::vexaPrint(vexa::INFO,
                                "the improvement flow is left out: it works on a legal placement\n");
            plan.improving = false;
            return;
        }
    }
    // An empty --flow runs no improvement, only what --align did before it.
    if (!plan.improving || improveSteps == 0) return;
    auto const start = placer::RunTimes::Clock::now();
    if (opt.flowGiven)
        runner.runAll(flow);
    else
        placer::improve(runner, improvement, &plan.reachRows);
    times.addImprovement(start);
    plan.improved = true;
}

/// Writes every result, checks the placement and returns the exit status: 2 for a placement not legal, with
/// --check or after --align, whose whole job is a legal placement. A run that moved cells ends with its
/// summary.
int finish(vexa::AlgoDB& algo, Options const& opt, std::string const& limitRows, Plan const& plan,
           placer::RunTimes const& times) {
    vexa::PlaceDB const& db = algo.placeDB();
    bool const summary = plan.stepping || opt.align;
    // The check prints what it finds; the summary and the verdict count it.
    if (opt.check) algo.checkLegalPlacement(true, false, false);
    vexa::AlgoDB::LegalityCounts const counts =
        opt.check || opt.align || summary ? algo.countLegalityViolations() : vexa::AlgoDB::LegalityCounts();
    bool const legal = !(opt.check || opt.align) || counts.legal();

    // Every result is tried, so that one that fails does not cost the others.
    std::string failure;
    std::vector<std::string> written;
    auto attempt = [&](auto write, std::string const& what) {
        try {
            write();
            written.push_back(what);
        } catch (Failure const& f) {
            if (failure.empty()) failure = f.what();
        }
    };
    if (!opt.out.empty())
        attempt([&] { placer::writeBookshelfSet(db, opt.out, limitRows); },
                opt.out + " with its .aux, .nodes, .nets, .wts, .scl, .shapes and .route");
    if (!opt.defOut.empty()) attempt([&] { placer::writeDef(db, opt.defOut, opt.defIn); }, opt.defOut);
    if (!opt.html.empty()) attempt([&] { placer::writeHtml(algo, opt.html); }, opt.html);

    if (summary) {
        placer::SummaryInputs in;
        in.legality = counts;
        in.limitRows = limitRows;
        in.legalized = plan.legalizing;
        in.improved = plan.improved;
        in.reachRows = plan.reachRows;
        in.written = written;
        placer::printSummary(algo, in, times);
    }
    std::string line;
    if (opt.check || !legal) {
        line = verdict(counts);
        std::printf("%s\n", line.c_str());
    }
    if (!failure.empty()) throw Failure(failure);
    if (legal) return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "placer: %s\n", line.c_str());
    return 2;
}

int run(Options const& opt) {
    // The flow is checked and read first, so that a bad flow text stops the run before the design is read.
    // Without --flow, --align legalizes the placement before the default flow improves it.
    std::string const flowText = opt.flowGiven ? opt.flow : std::string(DEFAULT_FLOW);
    placer::checkFlowText(flowText);
    placer::Flow const flow(flowText);
    placer::RunTimes times;
    Plan plan;
    plan.aligning = opt.align;
    plan.legalizing = opt.align && !opt.flowGiven;
    plan.stepping = !flow.empty() || plan.legalizing;
    bool const stepping = plan.stepping;

    checkFiles(opt);
    vexa::PlaceDB db;
    readDesign(opt, db);
    checkDesign(opt, db, stepping);
    std::string const limitRows = applyLimits(opt, db);

    // The algorithm database: set() adjusts the parameters; reportStats() then fills the missing targets.
    vexa::AlgoDB algo(db);
    algo.set();
    algo.reportStats();
    // The input placement is the base of every improvement figure.
    algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");

    // What no legalization can make legal is refused before anything moves.
    if (stepping) placer::checkCellsCanBeLegal(algo, opt.align);
    align(algo, plan);
    unturnForRegionAssign(algo, flow, plan);
    checkBeforeSteps(algo, flow, plan);
    plan.improving = !plan.legalizing;
    runSteps(algo, opt, flow, plan, times);
    return finish(algo, opt, limitRows, plan, times);
}

}  // namespace

int main(int argc, char** argv) {
    placer::keepFreedMemory();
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
        vexa::showDebugMessages(opt.verbose);
        return run(opt);
    } catch (Failure const& f) {
        std::fflush(stdout);
        // Names in a message are shown as the user would type them, never as bytes a terminal obeys.
        std::fprintf(stderr, "placer: %s\n", placer::escaped(f.what()).c_str());
        return 1;
    }
}

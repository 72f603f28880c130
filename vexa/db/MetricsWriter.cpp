/*
 * Renders one HTML page from a BenchMetrics record and a list of PlaceMetrics: a two-column
 * attribute table for the benchmark, then one table row per metrics record. The file-name overload
 * opens and truncates the file, then hands the stream to the stream overload. The stream overload
 * writes, in a fixed order, the head, the benchmark table, a two-row header, the data rows and the
 * closing tags. Each improvement column compares a record against the first record of the list,
 * and getColor turns that improvement into the cell background.
 */
#include "vexa/db/MetricsWriter.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

/// printf into a string of whatever length the text needs.
std::string format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
// Measures first with a null buffer and size 0, which vsnprintf allows and which returns the
// length without the terminator, then prints into a string of exactly that length. For example,
// "%d-%d" with 12 and 345 returns 6 on the first pass, and the second pass writes 6 characters
// plus the terminator into n + 1 bytes. A negative return, vsnprintf's error signal, yields an
// empty string.
std::string format(char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf consumes args, so the second pass needs its own copy, made before that
    // call.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string s(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&s[0], std::size_t(n) + 1, fmt, again);
    va_end(again);
    return s;
}

// Emits one row of the benchmark table; the value is inserted as given, with no HTML escaping.
void attribute(std::ofstream& os, char const* key, std::string const& value) {
    os << "<tr>"
       << "\n"
       << "<td>" << key << "</td>"
       << "\n"
       << "<td>" << value << "</td>"
       << "\n"
       << "</tr>"
       << "\n";
}

template <typename T>
std::string text(T const& v) {
    std::ostringstream ss;
    ss << v;
    return ss.str();
}

// Prints the corners in the order xl, yl, xh, yh, separated by commas.
std::string boxText(Box<int> const& b) {
    std::ostringstream ss;
    ss << b.xl() << "," << b.yl() << "," << b.xh() << "," << b.yh();
    return ss.str();
}

// A zero site width or row height would make the division undefined; show 0 instead.
unsigned divide(int size, unsigned unit) {
    return unit == 0 ? 0u : unsigned(size) / unit;
}

// size[0] is a width and size[1] a height: with {400, 1800}, siteWidth 10 and rowHeight 1800 this
// prints "400x1800 (40 site x 1 row)". The division truncates, so a partial site or row is
// dropped.
std::string sizeText(int const size[2], BenchMetrics const& bench) {
    std::ostringstream ss;
    ss << size[0] << "x" << size[1] << " (" << divide(size[0], bench.siteWidth) << " site"
       << " x " << divide(size[1], bench.rowHeight) << " row"
       << ")";
    return ss.str();
}

std::string dimensionText(unsigned const dim[2]) {
    std::ostringstream ss;
    ss << dim[0] << "x" << dim[1];
    return ss.str();
}

}  // namespace

// Zero counts as an improvement, so a record identical to the first one gets a white cell.
std::string MetricsWriter::getColor(double improvement) const {
    return improvement >= 0 ? "FFFFFF" : "FF0000";
}

void MetricsWriter::printHtml(std::string const& fileName, BenchMetrics const& bench,
                              std::vector<PlaceMetrics> const& metrics) const {
    // trunc replaces any earlier page of the same name.
    std::ofstream os(fileName.c_str(), std::ios::out | std::ios::trunc);
    vexaAssertMsg(os.good(), "failed to open %s for write", fileName.c_str());
    printHtml(os, bench, metrics);
    os.close();
}

void MetricsWriter::printHtml(std::ofstream& os, BenchMetrics const& bench,
                              std::vector<PlaceMetrics> const& metrics) const {
    os << "<html>\n"
       << "<head>\n"
       << "        <style>\n        table, th, td {\n            border: 1px solid black;\n        }\n    "
          "</style>\n        "
       << "</head>\n"
       << "<body>\n";

    os << "<p>"
       << "Benchmark Metrics"
       << "</p>"
       << "\n";
    os << "<table style='width:50%'>\n";
    os << "<thead>"
       << "\n"
       << "<tr>"
       << "\n";
    os << "<th>"
       << "Attribute"
       << "</th>"
       << "\n";
    os << "<th>"
       << "Value"
       << "</th>"
       << "\n";
    os << "</tr>"
       << "\n"
       << "</thead>"
       << "\n";
    attribute(os, "designName", bench.designName);
    attribute(os, "lefUnit", text(bench.lefUnit));
    attribute(os, "defUnit", text(bench.defUnit));
    attribute(os, "numMacro", text(bench.numMacro));
    attribute(os, "numNodes", text(bench.numNodes));
    attribute(os, "numMovable", text(bench.numMovable));
    attribute(os, "numFixed", text(bench.numFixed));
    attribute(os, "numIOPin", text(bench.numIOPin));
    attribute(os, "numMultiRowMovable", text(bench.numMultiRowMovable));
    attribute(os, "numNets", text(bench.numNets));
    attribute(os, "numRows", text(bench.numRows));
    attribute(os, "numPins", text(bench.numPins));
    attribute(os, "siteWidth", text(bench.siteWidth));
    attribute(os, "rowHeight", text(bench.rowHeight));
    attribute(os, "dieArea", boxText(bench.dieArea));
    attribute(os, "rowBbox", boxText(bench.rowBbox));
    attribute(os, "movableUtil", text(bench.movableUtil));
    attribute(os, "numIgnoredNet", text(bench.numIgnoredNet));
    attribute(os, "numDuplicateNet", text(bench.numDuplicateNet));
    attribute(os, "binDimension", dimensionText(bench.binDimension));
    attribute(os, "binSize", sizeText(bench.binSize, bench));
    attribute(os, "sbinDimension", dimensionText(bench.sbinDimension));
    attribute(os, "sbinSize", sizeText(bench.sbinSize, bench));
    attribute(os, "numSubRows", text(bench.numSubRows));
    attribute(os, "numBinRows", text(bench.numBinRows));
    attribute(os, "maxDisplace", text(bench.maxDisplace) + " (" + text(bench.maxDisplaceUm) + " um" + ")");
    attribute(os, "targetUtil", text(bench.targetUtil));
    attribute(os, "targetPinUtil", text(bench.targetPinUtil));
    attribute(os, "targetPPR", text(bench.targetPPR));
    os << "</table>\n";

    // Group spans follow the first record's lists; an empty history shows the usual four percentages.
    unsigned long spans[5] = {6, 6, 6, 6, 6};
    if (!metrics.empty()) {
        PlaceMetrics const& first = metrics.front();
        // Each density group gets one column per gamma value plus its penalty and imp.% columns;
        // four gammas give 6, which matches the default.
        spans[0] = first.abuPerGamma[0].size() + 2;
        spans[1] = first.abuPerGamma[1].size() + 2;
        spans[2] = first.apuPerGamma[0].size() + 2;
        spans[3] = first.apuPerGamma[1].size() + 2;
        spans[4] = first.pprPerGamma.size() + 2;
    }
    os << "<p>"
       << "Placement Metrics"
       << "</p>"
       << "\n";
    os << "<table style='width:100%'>\n";
    // These are the sub-header cells for one density group: four gamma labels, the penalty and the
    // improvement. The string is repeated once per group in the second header row.
    std::string const groupRow =
        "              <th>2%</th><th>5%</th><th>10%</th><th>20%</th><th>penalty</th><th>imp.%</th>\n";
    // The first header row has three single columns, then hpwl and shpwl each spanning Fast, imp.,
    // Slow and imp. (4 columns), then the five density groups with the spans above, and runtime
    // spanning Wall and CPU (2 columns). Each header cell carries a name attribute equal to its
    // key. The second row leaves the first three cells empty and labels the hpwl and shpwl
    // subcolumns.
    os << format(
        "            <thead>\n"
        "            <tr>\n"
        "              <th name='%s'>%s</th>\n"
        "              <th name='%s'>%s</th>\n"
        "              <th name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "              <th colspan='%lu' name='%s'>%s</th>\n"
        "            </tr>\n"
        "            <tr>\n"
        "              <th></th>\n"
        "              <th></th>\n"
        "              <th></th>\n"
        "              <th name='%s'>%s</th><th name='%s'>%s</th>\n"
        "<th name='%s'>%s</th><th name='%s'>%s</th>\n"
        "              <th name='%s'>%s</th><th name='%s'>%s</th>\n"
        "<th name='%s'>%s</th><th name='%s'>%s</th>\n"
        "%s%s%s%s%s"
        "              <th>Wall</th><th>CPU</th>\n"
        "            </tr>\n"
        "            </thead>\n",
        "Step", "Step", "maxDisp", "maxDisp", "avgDisp", "avgDisp", 4ul, "hpwl", "hpwl", 4ul, "shpwl",
        "shpwl", spans[0], "ABU", "ABU", spans[1], "ASBU", "ASBU", spans[2], "APU", "APU", spans[3], "ASPU",
        "ASPU", spans[4], "PPR", "PPR", 2ul, "runtime", "runtime (s)", "hpwlFast", "Fast", "hpwlFast_imp",
        "imp.%", "hpwlSlow", "Slow", "hpwlSlow_imp", "imp.%", "shpwlFast", "Fast", "shpwlFast_imp", "imp.%",
        "shpwlSlow", "Slow", "shpwlSlow_imp", "imp.%", groupRow.c_str(), groupRow.c_str(), groupRow.c_str(),
        groupRow.c_str(), groupRow.c_str());

    for (std::size_t idx = 0; idx < metrics.size(); ++idx) {
        PlaceMetrics const& m = metrics[idx];
        // Every row compares against the first record, so for finite values row 0 shows 0.00 in
        // each imp. column on a white background.
        PlaceMetrics const& base = metrics.front();
        unsigned long i = idx;
        os << "<tr>"
           << "\n";
        // Example: an hpwlFast of 900 against a first-record value of 1000 gives (1 - 0.9) * 100 =
        // 10, shown as 10.00 on white; 1100 gives -10.00 on red.
        double hpwlFastImp = m.getImprove(m.hpwlFast, base.hpwlFast);
        double hpwlSlowImp = m.getImprove(m.hpwlSlow, base.hpwlSlow);
        double shpwlFastImp = m.getImprove(m.shpwlFast, base.shpwlFast);
        double shpwlSlowImp = m.getImprove(m.shpwlSlow, base.shpwlSlow);
        // Each div id is the column key, an underscore and the record index, e.g. maxDisp_3 for
        // the fourth record. avgDisp is the total displacement divided by the benchmark's
        // movable-node count. HPWL values print as unsigned integers and sHPWL values as %g
        // doubles.
        os << format(
            "                <td><div id='%s_%lu'>%s</div></td>\n"
            "                <td><div id='%s_%lu'>%lu</div></td>\n"
            "                <td><div id='%s_%lu'>%.2f</div></td>\n"
            "                <td><div id='%s_%lu'>%lu</div></td>\n"
            "<td bgcolor='#%s'><div id='%s_%lu'>%.2f</div></td>\n"
            "                <td><div id='%s_%lu'>%lu</div></td>\n"
            "<td bgcolor='#%s'><div id='%s_%lu'>%.2f</div></td>\n"
            "                <td><div id='%s_%lu'>%g</div></td>\n"
            "<td bgcolor='#%s'><div id='%s_%lu'>%.2f</div></td>\n"
            "                <td><div id='%s_%lu'>%g</div></td>\n"
            "<td bgcolor='#%s'><div id='%s_%lu'>%.2f</div></td>\n"
            "                ",
            "msg", i, m.name.c_str(), "maxDisp", i, (unsigned long)m.maxDisp, "avgDisp", i,
            double(m.totalDisp) / double(bench.numMovable), "hpwlFast", i, (unsigned long)m.hpwlFast,
            getColor(hpwlFastImp).c_str(), "hpwlFast_imp", i, hpwlFastImp, "hpwlSlow", i,
            (unsigned long)m.hpwlSlow, getColor(hpwlSlowImp).c_str(), "hpwlSlow_imp", i, hpwlSlowImp,
            "shpwlFast", i, m.shpwlFast, getColor(shpwlFastImp).c_str(), "shpwlFast_imp", i, shpwlFastImp,
            "shpwlSlow", i, m.shpwlSlow, getColor(shpwlSlowImp).c_str(), "shpwlSlow_imp", i, shpwlSlowImp);

        // Lists the five density groups in header order, so one loop prints each group's per-gamma
        // cells, penalty and improvement.
        struct Group {
            char const* key;
            char const* impKey;
            double penalty;
            double basePenalty;
            std::vector<double> const* perGamma;
        } const groups[5] = {
            {"ABU", "ABU_imp", m.abu[0], base.abu[0], &m.abuPerGamma[0]},
            {"ASBU", "ASBU_imp", m.abu[1], base.abu[1], &m.abuPerGamma[1]},
            {"APU", "APU_imp", m.apu[0], base.apu[0], &m.apuPerGamma[0]},
            {"ASPU", "ASPU_imp", m.apu[1], base.apu[1], &m.apuPerGamma[1]},
            {"PPR", "PPR_imp", m.ppr, base.ppr, &m.pprPerGamma},
        };
        for (Group const& g : groups) {
            // Per-gamma cells carry no id; only the penalty and improvement cells do.
            for (double v : *g.perGamma) os << format("<td>%.4f</td>\n", v);
            double imp = m.getImprove(g.penalty, g.basePenalty);
            os << format(
                "<td><div id='%s_%lu'>%.4f</div></td>\n<td bgcolor='#%s'><div id='%s_%lu'>%.2f</div></td>\n",
                g.key, i, g.penalty, getColor(imp).c_str(), g.impKey, i, imp);
        }
        // boost cpu_times holds nanoseconds, so dividing by 1e9 gives seconds; the CPU column is
        // user time plus system time.
        long double wall = (long double)m.cpuTimes.wall / 1e9L;
        long double cpu = ((long double)m.cpuTimes.user + (long double)m.cpuTimes.system) / 1e9L;
        os << format(
            "                <td><div id='%s_%lu'>%.2Lf</div></td>\n                <td><div "
            "id='%s_%lu'>%.2Lf</div></td>\n                ",
            "Wall", i, wall, "CPU", i, cpu);
        os << "</tr>"
           << "\n";
    }
    os << "</table>\n"
       << "</body>\n"
       << "</html>\n";
}

}  // namespace vexa

/*
 * Checks the HTML placement report that MetricsWriter writes: the report goes to a temporary file,
 * is read back and is split by regular expressions into a Page. The fixture's write builds the
 * report from the fixed bench() attributes and a list of record() rows. It keeps the raw text in
 * html for direct searches and returns the parsed Page. The tests then compare id'd cells and
 * their colours, first-header spans, the count of td per body row and the attribute table. Other
 * tests cover AlgoDB's own printHtml, a file that cannot be opened, and the gain/loss colour.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/MetricsWriter.h"

namespace vexa {
namespace {

// One id'd table cell: its text, and the six hex digits of its bgcolor without the '#'.
struct Cell {
    std::string value;
    std::string color;  ///< empty for a cell without background
};

/// What a script reads from the page: the id'd cells, the header spans, the rows and the attribute table.
struct Page {
    // Keyed by div id such as hpwlFast_1; if an id repeated, the last match would win.
    std::map<std::string, Cell> cells;
    // Colspan of each first-header th by its name attribute, taken as 1 where the th has no
    // colspan.
    std::map<std::string, int> spans;
    std::vector<std::string> headerNames;
    std::vector<std::string> secondHeader;
    // One count per tr after the thead that follows "Placement Metrics", counting every "<td" in
    // it.
    std::vector<int> tdPerRow;
    std::map<std::string, std::string> attributes;
};

std::string slurp(std::string const& file) {
    std::ifstream is(file);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

Page parse(std::string const& html) {
    Page page;
    // Group 1 is the optional bgcolor, group 2 the div id, group 3 the text up to the next '<'. A
    // td without a div id is never matched.
    std::regex cell("<td(?: bgcolor='#([0-9A-F]{6})')?><div id='([A-Za-z_0-9]+)'>([^<]*)</div></td>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it)
        page.cells[(*it)[2]] = Cell{(*it)[3], (*it)[1]};
    // The first header row is found by its exact indentation. second is the next "<tr>" after that
    // row's "</tr>", so first holds only the first header row and row2 only the second.
    std::size_t thead = html.find("<thead>\n            <tr>");
    std::size_t second = html.find("<tr>", html.find("</tr>", thead));
    std::size_t end = html.find("</thead>", second);
    std::string first = html.substr(thead, second - thead);
    std::regex th("<th(?: colspan='([0-9]+)')? name='([^']*)'>([^<]*)</th>");
    for (auto it = std::sregex_iterator(first.begin(), first.end(), th); it != std::sregex_iterator(); ++it) {
        page.headerNames.push_back((*it)[2]);
        // An empty colspan group means a single column.
        page.spans[(*it)[2]] = (*it)[1].length() ? std::stoi((*it)[1]) : 1;
    }
    std::string row2 = html.substr(second, end - second);
    // Any th counts here, with or without attributes, so every second-row column is collected in
    // order.
    std::regex anyTh("<th[^>]*>([^<]*)</th>");
    for (auto it = std::sregex_iterator(row2.begin(), row2.end(), anyTh); it != std::sregex_iterator(); ++it)
        page.secondHeader.push_back((*it)[1]);
    // Body rows are searched only after the metrics table's thead, so the rows of the attribute
    // table above it are not counted; the search runs to the end of the document.
    std::size_t body = html.find("</thead>", html.find("Placement Metrics"));
    std::size_t pos = body;
    while ((pos = html.find("<tr>", pos)) != std::string::npos) {
        std::size_t close = html.find("</tr>", pos);
        std::string row = html.substr(pos, close - pos);
        int n = 0;
        for (std::size_t p = row.find("<td"); p != std::string::npos; p = row.find("<td", p + 1)) ++n;
        page.tdPerRow.push_back(n);
        pos = close;
    }
    // The attribute table is everything before "Placement Metrics"; each attribute is a tr of two
    // td lines, name then value.
    std::string benchTable = html.substr(0, html.find("Placement Metrics"));
    std::regex attr("<tr>\n<td>([A-Za-z]+)</td>\n<td>([^<]*)</td>\n</tr>\n");
    for (auto it = std::sregex_iterator(benchTable.begin(), benchTable.end(), attr);
         it != std::sregex_iterator(); ++it)
        page.attributes[(*it)[1]] = (*it)[2];
    return page;
}

// binSize 1080 x 2000 is 9 sites of 120 by 1 row of 2000, which the report shows as "(9 site x 1
// row)". maxDisplace carries its micron value beside it.
BenchMetrics bench() {
    BenchMetrics b;
    b.designName = "toy";
    b.numMovable = 4;
    b.siteWidth = 120;
    b.rowHeight = 2000;
    b.dieArea.set(0, 0, 1200, 6000);
    b.rowBbox.set(0, 0, 1080, 6000);
    b.binDimension[0] = 10;
    b.binDimension[1] = 3;
    b.binSize[0] = 1080;
    b.binSize[1] = 2000;
    b.maxDisplace = 3000;
    b.maxDisplaceUm = 1.5;
    b.targetUtil = 0.9;
    return b;
}

// totalDisp 10 over numMovable 4 gives avgDisp "2.50". wall 1.5e9 shows as "1.50". user plus
// system, 0.26e9, shows as CPU "0.26". shpwl is half of hpwl, so 1100 gives "550".
PlaceMetrics record(std::string const& name, int64_t hpwl, double abu, std::size_t entries) {
    PlaceMetrics m;
    m.name = name;
    m.maxDisp = 40;
    m.totalDisp = 10;
    m.hpwlFast = hpwl;
    m.hpwlSlow = hpwl;
    m.shpwlFast = double(hpwl) / 2;
    m.shpwlSlow = double(hpwl) / 2;
    m.abu[0] = abu;
    m.abu[1] = 0.5;
    m.apu[0] = 0.25;
    m.apu[1] = 0.125;
    m.ppr = 0;
    // entries sets the number of per-gamma values. ABU and ASBU entry i holds 1.0 + 0.1 * i, so
    // entry 1 prints as "1.1000".
    for (std::size_t i = 0; i < entries; ++i) {
        for (int t = 0; t < 2; ++t) {
            m.abuPerGamma[t].push_back(1.0 + 0.1 * double(i));
            m.apuPerGamma[t].push_back(0.5);
        }
        m.pprPerGamma.push_back(0.25);
    }
    m.cpuTimes.wall = 1500000000;
    m.cpuTimes.user = 250000000;
    m.cpuTimes.system = 10000000;
    return m;
}

class HtmlReportTest : public ::testing::Test {
protected:
    // The process id keeps runs in separate processes from writing the same file; the destructor
    // deletes it.
    HtmlReportTest() : file(::testing::TempDir() + "/vexa_html_" + std::to_string(::getpid()) + ".html") {}
    ~HtmlReportTest() override { std::remove(file.c_str()); }
    // Stores the raw report in html before parsing, so tests can search text that parse drops.
    Page write(std::vector<PlaceMetrics> const& metrics) {
        MetricsWriter().printHtml(file, bench(), metrics);
        html = slurp(file);
        return parse(html);
    }
    std::string file;
    std::string html;
};

TEST_F(HtmlReportTest, TwoRecordHistory) {
    std::vector<PlaceMetrics> metrics = {record("initial", 1000, 0.2, 4),
                                         record("RowPlace DP_WL", 1100, 0.1, 4)};
    // Fast HPWL goes 1000 to 1100, a -10% loss. Slow HPWL goes 1000 to 900, a +10% gain. This
    // gives one red and one white improvement cell in the same row.
    metrics[1].hpwlSlow = 900;
    Page page = write(metrics);

    // rfind at position 0 tests that the report starts with this prefix.
    EXPECT_EQ(html.rfind("<html>\n<head>\n        <style>\n", 0), 0u);
    EXPECT_NE(html.find("    </style>\n        </head>\n<body>\n"), std::string::npos);
    // The closing lines are exactly 25 characters: 9 + 8 + 8.
    EXPECT_EQ(html.substr(html.size() - 25), "</table>\n</body>\n</html>\n");

    for (int i = 0; i < 2; ++i) {
        std::string s = "_" + std::to_string(i);
        for (char const* key : {"msg",           "maxDisp",      "avgDisp",   "hpwlFast",      "hpwlFast_imp",
                                "hpwlSlow",      "hpwlSlow_imp", "shpwlFast", "shpwlFast_imp", "shpwlSlow",
                                "shpwlSlow_imp", "ABU",          "ABU_imp",   "ASBU",          "ASBU_imp",
                                "APU",           "APU_imp",      "ASPU",      "ASPU_imp",      "PPR",
                                "PPR_imp",       "Wall",         "CPU"})
            EXPECT_EQ(page.cells.count(key + s), 1u) << key << s;
    }
    // 23 ids for each of 2 rows, so no other id'd cell exists.
    EXPECT_EQ(page.cells.size(), 46u);
    EXPECT_EQ(page.cells["msg_0"].value, "initial");
    EXPECT_EQ(page.cells["msg_1"].value, "RowPlace DP_WL");
    EXPECT_EQ(page.cells["maxDisp_1"].value, "40");
    EXPECT_EQ(page.cells["avgDisp_1"].value, "2.50");
    EXPECT_EQ(page.cells["hpwlFast_1"].value, "1100");
    EXPECT_EQ(page.cells["shpwlFast_1"].value, "550");
    EXPECT_EQ(page.cells["ABU_0"].value, "0.2000");
    EXPECT_EQ(page.cells["Wall_1"].value, "1.50");
    EXPECT_EQ(page.cells["CPU_1"].value, "0.26");

    // The base row improves on nothing; worse is red, better white.
    for (char const* key : {"hpwlFast_imp_0", "hpwlSlow_imp_0", "ABU_imp_0", "PPR_imp_0"}) {
        EXPECT_EQ(page.cells[key].value, "0.00") << key;
        EXPECT_EQ(page.cells[key].color, "FFFFFF") << key;
    }
    EXPECT_EQ(page.cells["hpwlFast_imp_1"].value, "-10.00");
    EXPECT_EQ(page.cells["hpwlFast_imp_1"].color, "FF0000");
    EXPECT_EQ(page.cells["hpwlSlow_imp_1"].value, "10.00");
    EXPECT_EQ(page.cells["hpwlSlow_imp_1"].color, "FFFFFF");
    // ABU falls from 0.2 to 0.1, a 50% gain, so the cell stays white.
    EXPECT_EQ(page.cells["ABU_imp_1"].value, "50.00");
    EXPECT_EQ(page.cells["ABU_imp_1"].color, "FFFFFF");
    EXPECT_EQ(page.cells["hpwlFast_1"].color, "");

    EXPECT_EQ(page.headerNames, (std::vector<std::string>{"Step", "maxDisp", "avgDisp", "hpwl", "shpwl",
                                                          "ABU", "ASBU", "APU", "ASPU", "PPR", "runtime"}));
    // Spans add up as Step, maxDisp and avgDisp at 1 each, hpwl and shpwl at 4 each, five groups
    // at 6 (4 gamma entries + 2) and runtime at 2, for 43 columns.
    EXPECT_EQ(page.spans["hpwl"], 4);
    EXPECT_EQ(page.spans["shpwl"], 4);
    for (char const* g : {"ABU", "ASBU", "APU", "ASPU", "PPR"}) EXPECT_EQ(page.spans[g], 6) << g;
    EXPECT_EQ(page.spans["runtime"], 2);
    EXPECT_NE(html.find("<th colspan='2' name='runtime'>runtime (s)</th>"), std::string::npos);
    ASSERT_EQ(page.secondHeader.size(), 3u + 8u + 30u + 2u);
    // Index 3 is the first hpwl column after the three single columns, 11 the first ABU column,
    // and 41 the first of the two runtime columns.
    EXPECT_EQ(page.secondHeader[3], "Fast");
    EXPECT_EQ(page.secondHeader[4], "imp.%");
    EXPECT_EQ(page.secondHeader[11], "2%");
    EXPECT_EQ(page.secondHeader[15], "penalty");
    EXPECT_EQ(page.secondHeader[41], "Wall");

    // Every row fills as many columns as the header spans.
    int columns = 0;
    for (auto const& s : page.spans) columns += s.second;
    EXPECT_EQ(columns, 43);
    EXPECT_EQ(page.tdPerRow, (std::vector<int>{43, 43}));
    std::size_t entries = 0;
    for (std::size_t p = html.find("<td>1.1000</td>\n"); p != std::string::npos;
         p = html.find("<td>1.1000</td>", p + 1))
        ++entries;
    EXPECT_EQ(entries, 4u);  // second entry of ABU and ASBU in both rows

    EXPECT_EQ(page.attributes["designName"], "toy");
    EXPECT_EQ(page.attributes["numMovable"], "4");
    EXPECT_EQ(page.attributes["dieArea"], "0,0,1200,6000");
    EXPECT_EQ(page.attributes["binDimension"], "10x3");
    EXPECT_EQ(page.attributes["binSize"], "1080x2000 (9 site x 1 row)");
    EXPECT_EQ(page.attributes["maxDisplace"], "3000 (1.5 um)");
    EXPECT_EQ(page.attributes["targetUtil"], "0.9");
    EXPECT_EQ(page.attributes.size(), 29u);
    EXPECT_EQ(page.attributes.count("numPlaceBlockages"), 0u);
}

// With 3 per-gamma entries each group spans 5, so a body row has 1+1+1+4+4+25+2 = 38 cells. With
// no records the spans fall back to 6, and the document still closes properly.
TEST_F(HtmlReportTest, SpansFollowTheFirstRecordAndEmptyHistoryHasNoRows) {
    Page three = write({record("a", 10, 0, 3)});
    EXPECT_EQ(three.spans["ABU"], 5);
    EXPECT_EQ(three.spans["PPR"], 5);
    EXPECT_EQ(three.secondHeader.size(), 43u);
    EXPECT_EQ(three.tdPerRow, std::vector<int>{38});

    Page empty = write({});
    for (char const* g : {"ABU", "ASBU", "APU", "ASPU", "PPR"}) EXPECT_EQ(empty.spans[g], 6) << g;
    EXPECT_TRUE(empty.tdPerRow.empty());
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_EQ(html.substr(html.size() - 25), "</table>\n</body>\n</html>\n");
}

// Filling the file with 100000 'x' first shows the report truncates it: any run of 11 'x' left
// behind would mean old bytes survived.
TEST_F(HtmlReportTest, ExistingFileIsOverwritten) {
    {
        std::ofstream os(file);
        os << std::string(100000, 'x');
    }
    write({record("a", 10, 0, 4)});
    EXPECT_EQ(html.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(html.rfind("<html>", 0), 0u);
}

TEST_F(HtmlReportTest, AlgoDBWritesItsHistory) {
    // One row of 9 sites is enough for AlgoDB to be built; only the stored record is reported.
    test::DesignBuilder builder(120, 2000);
    builder.rows(1, 9);
    PlaceDB& db = builder.finish();
    AlgoDB algo(db);
    algo.lastPlaceMetrics(true) = record("initial", 10, 0, 4);
    testing::internal::CaptureStdout();
    // Besides writing the file, printHtml logs one info line naming the file.
    algo.printHtml(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(I) writing placement evaluation to " + file + "\n");
    Page page = parse(slurp(file));
    EXPECT_EQ(page.cells["msg_0"].value, "initial");
    EXPECT_EQ(page.tdPerRow.size(), 1u);
}

TEST(HtmlReportDeathTest, UnwritableFileStopsTheProgram) {
    // The death message must come from the assertion on the stream's state and name the file that
    // failed to open.
    EXPECT_DEATH(MetricsWriter().printHtml("/nonexistent-dir/x.html", BenchMetrics(), {}),
                 "PlaceMetrics:[0-9]+: .*Assertion `os.good\\(\\)' failed: failed to open /nonexistent-dir/x.html for write");
}

TEST(HtmlColorTest, WhiteForGainRedForLoss) {
    MetricsWriter w;
    // Zero and gains are white, any loss is red, and NaN is treated like a loss.
    EXPECT_EQ(w.getColor(0), "FFFFFF");
    EXPECT_EQ(w.getColor(3), "FFFFFF");
    EXPECT_EQ(w.getColor(-0.001), "FF0000");
    EXPECT_EQ(w.getColor(std::nan("")), "FF0000");
}

}  // namespace
}  // namespace vexa

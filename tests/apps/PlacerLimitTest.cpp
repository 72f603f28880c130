// The maximum displacement as a user gives it (--max-disp, in the unit of the design's files, decimals
// allowed) and as the written Bookshelf set keeps it (MaxDisplacement in rows): a run on the written set
// holds the limit of the run that wrote it.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "apps/placer/Inputs.h"
#include "tests/apps/PlacerFixture.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/platform/PlaceDB.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

class PlacerLimit : public vexa::test::PlacerFixture {
protected:
    /// Two rows `height` high of 20 sites of `site`, two cells on them; `auxTail` follows the .aux's files
    /// line. Sizes and the site in `unit`s of the files ("1", or "0.1" for a design of tenths).
    std::string design(std::string const& name, int64_t height, std::string const& auxTail,
                       std::string const& site = "1") {
        std::string const h = std::to_string(height);
        write(name + ".aux", "RowBasedPlacement : " + name + ".nodes " + name + ".nets " + name + ".pl " +
                                 name + ".scl\n" + auxTail);
        write(name + ".nodes", "NumNodes : 2\nNumTerminals : 0\nc0 2 " + h + "\nc1 3 " + h + "\n");
        write(name + ".nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : 0 0\nc1 I : 0 0\n");
        write(name + ".pl", "c0 0 0 : N\nc1 5 " + h + " : FS\n");
        std::string scl = "NumRows : 2\n";
        for (std::string const& y : {std::string("0"), h})
            scl += "CoreRow Horizontal\n Coordinate : " + y + "\n Height : " + h + "\n Sitewidth : " + site +
                   "\n Sitespacing : " + site + "\n Siteorient : N\n Sitesymmetry : Y\n SubrowOrigin : 0 " +
                   "NumSites : 20\nEnd\n";
        write(name + ".scl", scl);
        return m_dir + "/" + name + ".aux";
    }
    /// The limit the run held, in database units, from its statistics line.
    static std::string heldLimit(std::string const& out) {
        std::smatch m;
        return std::regex_search(out, m, std::regex("\\(I\\) max displacement = (\\d+) ")) ? m[1].str() : "";
    }
    /// The maximum displacement the reader takes from the .aux, in database units.
    static int readLimit(std::string const& aux) {
        vexa::PlaceDB db;
        vexa::readBookshelf(aux, db);
        return db.params().maxDisplace;
    }
};

TEST_F(PlacerLimit, TheWrittenAuxHoldsTheLimitOfTheRunThatWroteIt) {
    struct Case {
        char const* auxLine;  ///< of the input, or ""
        char const* option;   ///< --max-disp, or ""
        char const* written;  ///< the written .aux's line, or "" for none
        char const* held;     ///< database units
    } const cases[] = {
        // The input's own text, as the user wrote it.
        {"MaxDisplacement : 2.25\n", "", "MaxDisplacement : 2.25", "15"},
        {"maxdisplacement:3 # rows\n", "", "MaxDisplacement : 3", "21"},
        // The option's limit in rows of 7: 10 units are 1.428571... rows; 1.5 rows read back as 10 units.
        {"", "10", "MaxDisplacement : 1.5", "10"},
        {"MaxDisplacement : 2.25\n", "5.5", "MaxDisplacement : 0.8", "5"},
        {"", "14", "MaxDisplacement : 2", "14"},
        {"", "", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.auxLine) + " / " + c.option);
        std::string const aux = design("d", 7, c.auxLine);
        std::string const option = *c.option ? std::string(" --max-disp ") + c.option : std::string();
        Result r = run("--aux " + aux + " --flow ''" + option + " --out " + m_dir + "/r.pl");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string const files = "RowBasedPlacement : r.nodes r.nets r.wts r.pl r.scl r.shapes r.route";
        std::string const written = slurp(m_dir + "/r.aux");
        if (*c.written) {
            EXPECT_EQ(written, files + "\n" + c.written + "\n");
            EXPECT_EQ(heldLimit(r.out), c.held);
            EXPECT_EQ(std::to_string(readLimit(m_dir + "/r.aux")), c.held);
        } else {
            EXPECT_EQ(written, files);
        }
        // The placer and the scorer both take the written set.
        Result again = run("--aux " + m_dir + "/r.aux --flow ''");
        ASSERT_EQ(again.status, 0) << again.err;
        if (*c.held) {
            EXPECT_EQ(heldLimit(again.out), c.held);
        }
        Result score =
            runCommand(std::string(ORBIS_EVALUATION) + " " + m_dir + "/r.aux " + m_dir + "/r.pl 1");
        EXPECT_EQ(score.status, 0) << score.out;
    }
}

TEST_F(PlacerLimit, RowsReadBackAsTheUnitsTheyStandFor) {
    // Read back by the reader itself, over row heights that divide a limit or leave long fractions.
    for (int64_t h : {1, 4, 7, 504, 6300, 999983}) {
        for (int64_t units : {int64_t(1), h - 1, h, h + 1, 3 * h + 2, int64_t(40000), int64_t(2147483647)}) {
            if (units < 1) continue;
            std::string const rows = placer::rowsText(units, h);
            SCOPED_TRACE(std::to_string(units) + " units of rows " + std::to_string(h) + " high: " + rows);
            // Rows 1 high are held in tenths of the unit.
            int64_t const held = h == 1 ? std::min<int64_t>(units * 10, 2147483647) : units;
            EXPECT_EQ(readLimit(design("d", h, "MaxDisplacement : " + rows + "\n")), held);
        }
    }
    EXPECT_EQ(placer::rowsText(40320, 504), "80");
    EXPECT_EQ(placer::rowsText(7, 4), "1.75");
}

TEST_F(PlacerLimit, DecimalsConvertAsTheAuxLimitDoes) {
    // A row height of 10^k converts the .aux's MaxDisplacement as a design of k decimals converts --max-disp.
    struct Case {
        char const* text;
        int decimals;
        int64_t units;
    } const cases[] = {
        {"50.5", 0, 50},   {"50.5", 1, 505},
        {"0.29", 2, 29},   {"1e2", 0, 100},
        {"1.5e-1", 1, 1},  {"+7", 2, 700},
        {"007.50", 1, 75}, {"0.0009", 3, 0},
        {"2.675", 2, 267}, {"12345678901", 0, 2147483647},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.decimals) + " decimals");
        EXPECT_EQ(placer::decimalToUnits(c.text, c.decimals), c.units);
        int64_t height = 1;
        for (int k = 0; k < c.decimals; ++k) height *= 10;
        // Rows 1 high are held in tenths of the unit, as a design of one decimal.
        int64_t const held = c.decimals == 0 ? placer::decimalToUnits(c.text, 1) : c.units;
        if (held > 0) {
            EXPECT_EQ(readLimit(design("d", height, std::string("MaxDisplacement : ") + c.text + "\n")),
                      held);
        }
    }
}

TEST_F(PlacerLimit, MaxDispTakesADecimalNumberInTheUnitOfTheFiles) {
    // Sizes and sites in tenths: a database unit is 0.1 of the files' unit.
    std::string const tenths = design("f", 4, "", "0.5");
    Result r = run("--aux " + tenths + " --flow '' --max-disp 2.5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(heldLimit(r.out), "25");
    std::string const whole = design("d", 4, "");
    struct Case {
        char const* args;
        char const* message;
    } const refused[] = {
        {"--max-disp 50,5", "placer: --max-disp needs a number, not '50,5'\n"},
        {"--max-disp 1e999", "placer: --max-disp needs a number, not '1e999'\n"},
        {"--max-disp 0", "placer: --max-disp needs a positive number\n"},
        {"--max-disp -3.5", "placer: --max-disp needs a positive number\n"},
        {"--max-disp 0.5",
         "placer: --max-disp 0.5 rounds to 0 database units (one is 1 in the design's files)\n"},
    };
    for (Case const& c : refused) {
        Result f = run("--aux " + whole + " --flow '' " + c.args);
        EXPECT_EQ(f.status, 1) << c.args;
        EXPECT_EQ(f.err, c.message);
    }
    Result f = run("--aux " + tenths + " --flow '' --max-disp 0.05");
    EXPECT_EQ(f.err,
              "placer: --max-disp 0.05 rounds to 0 database units (one is 0.1 in the design's files)\n");
}

}  // namespace

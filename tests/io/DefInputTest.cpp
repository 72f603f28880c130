// How the DEF copy and the check before a run take an input DEF apart: by lines and their words, with `#`
// comments, the COMPONENTS section and its components counted against its header.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/io/DefInput.h"

namespace vexa {
namespace {

// Turns each line's kind into one letter, indexed by the kind's value, so kinds must run from 0 to
// 4 in the order text, row, section begin, inside, section end.
std::string kinds(DefInput const& def) {
    static char const letter[] = {'t', 'r', 'b', 'c', 'e'};
    std::string s;
    for (DefInput::Line const& l : def.lines()) s += letter[l.kind];
    return s;
}

TEST(DefInput, ClassifiesTheLinesAndNamesTheComponents) {
    struct {
        char const* what;
        std::string text;
        std::string kinds;  // t text, r ROW, b/c/e begin, inside and end of the section
        std::vector<std::string> names;
    } const cases[] = {
        {"a DEF as the placer writes one",
         "VERSION 5.8 ;\nDESIGN t ;\n\nCOMPONENTS 2 ;\n  - c0 c0\n    + PLACED ( 0 0 ) N ;\n  - c1 INV\n"
         "    + PLACED ( 5 4 ) FS ;\nEND COMPONENTS\n\nEND DESIGN",
         "tttbccccett",
         {"c0", "c1"}},
        {"rows, components on one line each, the header's count on its line",
         "ROW r0 core 0 0 N DO 2 BY 1 STEP 1 0 ;\n  ROW indented\nCOMPONENTS 3 ; - a A ;\n- b B + FIXED ( 1 "
         "1 ) N "
         ";\n- c C ;\nEND COMPONENTS\nEND DESIGN\n",
         "rtbccet",
         {"a", "b", "c"}},
        {"comments wherever they stand",
         "# COMPONENTS 9 ;\nCOMPONENTS 2 ; # two\n- a A ; # - fake F ;\n# END COMPONENTS is next\n- b B ;\n"
         "END COMPONENTS # done\n#ROW r\nROW r1 ; # row\nEND DESIGN # last\n",
         "tbcccetrt",
         {"a", "b"}},
        {"a quoted # and an escaped one are no comments, a quoted ; ends no statement",
         "COMPONENTS 2 ;\n- a A + PROPERTY p \"x # ; y\" ;\n- b\\#1 B ;\nEND COMPONENTS\nEND DESIGN\n",
         "bccet",
         {"a", "b\\#1"}},
        {"the last component and END COMPONENTS on one line",
         "COMPONENTS 2 ;\n- a A ;\n- a1 cellx + FIXED ( 1582 1524 ) FW ; END COMPONENTS\nEND DESIGN\n",
         "bcet",
         {"a", "a1"}},
        {"END COMPONENTS and END DESIGN on the last component's line",
         "COMPONENTS 1 ;\n- a1 cellx + FIXED ( 1582 1524 ) FW ; END COMPONENTS END DESIGN",
         "be",
         {"a1"}},
        {"END and COMPONENTS on two lines",
         "COMPONENTS 1 ;\n- a A ; END\n\nCOMPONENTS\nEND DESIGN\n",
         "bccet",
         {"a"}},
        {"a whole section on the line of its header",
         "COMPONENTS 1 ; - a A ; END COMPONENTS\nEND DESIGN\n",
         "et",
         {"a"}},
        {"a component named END",
         "COMPONENTS 1 ;\n- END COMPONENTS ;\nEND COMPONENTS\nEND DESIGN\n",
         "bcet",
         {"END"}},
        {"no COMPONENTS section", "VERSION 5.8 ;\nROW a\nEND DESIGN\n", "trt", {}},
        {"a word that holds COMPONENTS starts no section",
         "NETS 1 ;\n- n ( COMPONENTS_1 A ) ;\nEND NETS\nEND DESIGN\n",
         "tttt",
         {}},
    };
    // The second case's text splits into seven lines, since a final newline adds no empty line: an
    // indented ROW is plain text, the header line with its first component is a begin, the next
    // two components are inside, then the end and END DESIGN. A whole section on its header's line
    // counts as a single end line.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        DefInput const def(c.text);
        EXPECT_EQ(kinds(def), c.kinds);
        EXPECT_EQ(def.componentNames(), c.names);
        EXPECT_EQ(def.fault(), "");
        // hasComponents follows the names found, so a file with no section, or with only a word
        // containing COMPONENTS, reports none.
        EXPECT_EQ(def.hasComponents(), !c.names.empty());
    }
}

// The copy keeps what follows END COMPONENTS on its line, from its first word; a comment alone there goes
// with the section.
TEST(DefInput, TheWordsAfterEndComponentsOnItsLineAreKept) {
    struct {
        char const* text;
        char const* rest;
    } const cases[] = {
        {"COMPONENTS 1 ;\n- a A ; END COMPONENTS  END DESIGN # last\n", "END DESIGN # last"},
        {"COMPONENTS 1 ;\n- a A ; END\n COMPONENTS NETS 0 ; END NETS\nEND DESIGN\n", "NETS 0 ; END NETS"},
        {"COMPONENTS 1 ;\n- a A ; END COMPONENTS # done\nEND DESIGN\n", ""},
        {"COMPONENTS 1 ;\n- a A ;\nEND COMPONENTS\t\nEND DESIGN\n", ""},
    };
    // Exactly one line per case has the end kind, and only that line may carry text after the
    // section.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        DefInput const def(c.text);
        ASSERT_EQ(def.fault(), "");
        std::size_t ends = 0;
        for (DefInput::Line const& l : def.lines()) {
            // Every other line must have an empty rest, so text after END COMPONENTS is attached
            // to the end line only.
            if (l.kind != DefInput::kComponentsEnd) {
                EXPECT_EQ(l.rest, "");
                continue;
            }
            // In the second case END and COMPONENTS sit on two lines; the rest belongs to the line
            // holding COMPONENTS.
            ++ends;
            EXPECT_EQ(l.rest, c.rest);
        }
        EXPECT_EQ(ends, 1u);
    }
}

TEST(DefInput, FaultsThatWouldSpoilACopyNameTheirLine) {
    struct {
        char const* what;
        std::string text;
        unsigned line;
        char const* fault;
    } const cases[] = {
        {"a section that does not end", "COMPONENTS 1 ;\n- a A ;\nEND DESIGN\n", 3,
         "the file ends inside the COMPONENTS section begun at line 1, before its END COMPONENTS"},
        {"a file cut inside a component", "VERSION 5.8 ;\nCOMPONENTS 2 ;\n- a A ;\n- b B\n    + PLA", 5,
         "the file ends inside the COMPONENTS section begun at line 2, before its END COMPONENTS"},
        {"the end only in a comment", "COMPONENTS 1 ;\n# END COMPONENTS\n- a A ;\nEND DESIGN\n", 4,
         "the file ends inside the COMPONENTS section begun at line 1, before its END COMPONENTS"},
        {"the end only in a comment after a component",
         "COMPONENTS 1 ;\n- a A ; # END COMPONENTS\nEND DESIGN\n", 3,
         "the file ends inside the COMPONENTS section begun at line 1, before its END COMPONENTS"},
        {"an end on a component's line before the count",
         "COMPONENTS 3 ;\n- a A ;\n- b B ; END COMPONENTS\nEND DESIGN\n", 3,
         "the COMPONENTS section begun at line 1 ends after 2 of the 3 components its header counts"},
        {"a second section after the end on its line",
         "COMPONENTS 1 ;\n- a A ; END COMPONENTS COMPONENTS 0 ; END COMPONENTS\nEND DESIGN\n", 2,
         "a second COMPONENTS section begins here (the first at line 1): a copy would hold the components "
         "twice"},
        {"a section that ends before its count",
         "COMPONENTS 3 ;\n- a A ;\n- b B ;\nEND COMPONENTS\nEND DESIGN\n", 4,
         "the COMPONENTS section begun at line 1 ends after 2 of the 3 components its header counts"},
        {"a section that lists more than its count",
         "COMPONENTS 1 ;\n- a A ;\n- b B ;\nEND COMPONENTS\nEND DESIGN\n", 4,
         "the COMPONENTS section begun at line 1 lists 2 components, more than the 1 its header counts"},
        {"a second section",
         "COMPONENTS 1 ;\n- a A ;\nEND COMPONENTS\nPINS 0 ;\nEND PINS\nCOMPONENTS 1 ;\n- a A ;\nEND "
         "COMPONENTS\nEND "
         "DESIGN\n",
         6,
         "a second COMPONENTS section begins here (the first at line 1): a copy would hold the components "
         "twice"},
        {"a section inside a section",
         "COMPONENTS 1 ;\n- a A ;\nCOMPONENTS 1 ;\nEND COMPONENTS\nEND DESIGN\n", 3,
         "a COMPONENTS section begins inside the one begun at line 1, which has not ended"},
        {"an end without a section", "VERSION 5.8 ;\nEND COMPONENTS\nEND DESIGN\n", 2,
         "END COMPONENTS without a COMPONENTS section before it"},
        {"no count", "COMPONENTS ;\nEND COMPONENTS\nEND DESIGN\n", 1,
         "COMPONENTS is not followed by the number of components"},
        {"a file cut after the section", "COMPONENTS 1 ;\n- a A ;\nEND COMPONENTS\nNETS 0 ;\n", 4,
         "the file ends without END DESIGN after its COMPONENTS section"},
        {"END DESIGN before the section only", "END DESIGN\nCOMPONENTS 0 ;\nEND COMPONENTS\n", 3,
         "the file ends without END DESIGN after its COMPONENTS section"},
        {"no END DESIGN and no section", "VERSION 5.8 ;\n", 1, "the file ends without END DESIGN"},
        {"nothing at all", "", 1, "the file ends without END DESIGN"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        DefInput const def(c.text);
        EXPECT_EQ(def.fault(), c.fault);
        EXPECT_EQ(def.faultLine(), c.line);
    }
}

}  // namespace
}  // namespace vexa

// Seeded random damage to a small design: whatever the files hold, the placer reads, sets up and reports, or
// stops with one line; never a signal, a hang or a sanitizer report, and the files stay as they were.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "tests/apps/HostileInput.h"
#include "tests/support/CaseName.h"

namespace vexa {
namespace test {
namespace {

// The first six values are the single kinds that kMixed draws from by number, so their order
// matters: Damage(pick(6)) can never yield kMixed itself.
enum class Damage { kTruncate, kDeleteLine, kDuplicateLine, kExtremeNumber, kNanText, kBinaryBytes, kMixed };

struct FuzzKind {
    char const* name;
    Damage damage;
};

// Lets gtest print a parameter by its name in test names and failure output rather than as raw
// bytes.
void PrintTo(FuzzKind const& k, std::ostream* os) {
    *os << k.name;
}

// Each kind runs seeds 0 to 31 inside one test case, and a failing seed ends the loop early.
std::size_t const kSeedsPerKind = 32;

// Replacement words for kExtremeNumber: 32-bit integer bounds and values just past them,
// floating-point extremes, and fractions, each equally likely.
char const* const kExtremes[] = {"-2147483648", "2147483647", "2147480000", "-2147483000", "4294967296",
                                 "1e308", "-1e308", "1e9", "-1e9", "0", "-1", "0.4", "499999999", "2e9",
                                 "99999999999999999999",
                                 // Fractions that set a finer database unit, or that none can hold.
                                 "0.005", "1e-9", "123456.789", "7.9200000000000001", "0.0000000001"};
// Replacement words for kNanText: special and hexadecimal spellings that strtod-style parsing may
// accept, malformed forms, an underflow, and an empty word, which deletes the number outright.
char const* const kNotNumbers[] = {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "0x1p3",
                                   "1e",  "--1", "+",    ".",   "1,5",  "",         "1e-400"};

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_rng(seed) {}

    // n == 0 returns 0 without drawing. Every draw comes from the one engine, so the same seed
    // replays the same damage.
    std::size_t pick(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng);
    }

    void apply(Damage d, std::string& text) {
        switch (d) {
            case Damage::kTruncate:
                // Keeps a prefix of 0 to size bytes; pick(size + 1) can return size, so the file
                // may also stay whole.
                text.resize(pick(text.size() + 1));
                break;
            case Damage::kDeleteLine:
            case Damage::kDuplicateLine: {
                // lineStarts always holds 0, so pick gets at least 1 and i stays valid even for an
                // empty text, where both damages change nothing.
                std::vector<std::size_t> starts = lineStarts(text);
                std::size_t i = pick(starts.size());
                // The line runs to the next start, or to the end for the last line: for "a\nb" the
                // starts are {0, 2}, and i = 0 gives b = 0, e = 2, the line "a\n".
                std::size_t b = starts[i], e = i + 1 < starts.size() ? starts[i + 1] : text.size();
                std::string line = text.substr(b, e - b);
                // A duplicate goes before any line start, including its own; a last line without a
                // newline gets one, so it does not merge with the line after it.
                if (d == Damage::kDeleteLine)
                    text.erase(b, e - b);
                else
                    text.insert(starts[pick(starts.size())],
                                line.empty() || line.back() == '\n' ? line : line + "\n");
                break;
            }
            case Damage::kExtremeNumber:
            case Damage::kNanText: {
                std::vector<std::pair<std::size_t, std::size_t>> numbers = numberTokens(text);
                // A text with no number-like word is left unchanged.
                if (numbers.empty()) break;
                auto n = numbers[pick(numbers.size())];
                std::string to = d == Damage::kExtremeNumber
                                     ? kExtremes[pick(sizeof(kExtremes) / sizeof(kExtremes[0]))]
                                     : kNotNumbers[pick(sizeof(kNotNumbers) / sizeof(kNotNumbers[0]))];
                // Replaces the whole word, e.g. "24" in "NumSites : 24" becomes "1e308".
                text.replace(n.first, n.second, to);
                break;
            }
            case Damage::kBinaryBytes: {
                std::string bytes;
                // One to sixteen bytes, each with even odds either from the special list below or
                // any of the 256 byte values.
                for (std::size_t k = 1 + pick(16); k > 0; --k) {
                    static char const special[] = {'\0', '\x1b', '\xff', '\n', ':', '#', '\t', '\r'};
                    bytes += pick(2) ? special[pick(sizeof(special))] : char(pick(256));
                }
                // The position can be anywhere from the start to the very end.
                text.insert(pick(text.size() + 1), bytes);
                break;
            }
            case Damage::kMixed:
                // Two to four single damages in sequence, each drawn afresh; recursion is one
                // level deep.
                for (std::size_t k = 2 + pick(3); k > 0; --k) apply(Damage(pick(6)), text);
                break;
        }
    }

private:
    static std::vector<std::size_t> lineStarts(std::string const& text) {
        std::vector<std::size_t> starts{0};
        // Stops one short of the end so that a trailing newline adds no empty last line: "a\nb\n"
        // gives {0, 2}.
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n') starts.push_back(i + 1);
        return starts;
    }
    /// (position, length) of each word that starts like a number.
    static std::vector<std::pair<std::size_t, std::size_t>> numberTokens(std::string const& text) {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        for (std::size_t i = 0; i < text.size();) {
            if (isSpace(text[i])) {
                ++i;
                continue;
            }
            std::size_t b = i;
            while (i < text.size() && !isSpace(text[i])) ++i;
            char c = text[b];
            // A word counts if it starts with a digit, or starts with '-' or '.' and has more
            // characters: "-5" and ".5" count, but a lone "-" or a name such as "c1" does not.
            if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '.') && i - b > 1))
                out.emplace_back(b, i - b);
        }
        return out;
    }

    std::mt19937 m_rng;
};

class ReaderFuzz : public HostileInputTest, public ::testing::WithParamInterface<FuzzKind> {};

TEST_P(ReaderFuzz, DamagedDesignsEndInAnOrderlyWay) {
    FuzzKind const& kind = GetParam();
    for (std::size_t seed = 0; seed < kSeedsPerKind; ++seed) {
        // The seed mixes the loop seed with the kind so that kinds draw different streams: seed 3
        // of kDeleteLine (value 1) gives 3 * 7919 + 1 = 23758.
        Mutator m(unsigned(seed * 7919 + std::size_t(kind.damage)));
        Files files = smallDesign();
        auto it = files.begin();
        // Only one file of the small design is damaged per seed, so the others stay readable.
        std::advance(it, m.pick(files.size()));
        m.apply(kind.damage, it->second);
        writeDesign(files);
        // Taken after writing, so any change the placer makes to the design's files shows up when
        // it is compared after the run.
        Files const before = snapshot();
        ProgramResult r = place();
        std::string const what =
            std::string(kind.name) + " seed " + std::to_string(seed) + " in " + it->first;
        expectOrderlyEnd(r, what);
        EXPECT_TRUE(snapshot() == before) << what << ": the design's files changed";
        // Stops at the first failing seed instead of piling up repeats of one fault.
        if (::testing::Test::HasFailure()) break;
    }
}

FuzzKind const kKinds[] = {
    {"truncations", Damage::kTruncate},
    {"deleted lines", Damage::kDeleteLine},
    {"duplicated lines", Damage::kDuplicateLine},
    {"extreme numbers", Damage::kExtremeNumber},
    {"text for numbers", Damage::kNanText},
    {"binary bytes", Damage::kBinaryBytes},
    {"mixed damage", Damage::kMixed},
};

INSTANTIATE_TEST_SUITE_P(Seeded, ReaderFuzz, ::testing::ValuesIn(kKinds),
                         [](::testing::TestParamInfo<FuzzKind> const& info) {
                             return caseName(info.param.name);
                         });

}  // namespace
}  // namespace test
}  // namespace vexa

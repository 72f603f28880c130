// Seeded random damage to a small design: whatever the bytes, the scorer ends with status 0 or 1 within its
// time bound, without a sanitizer report, and leaves every file as it was. Each shard is its own test so that
// ctest can run them side by side; the same seed always gives the same cases.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>

#include "EvalFixture.h"

using namespace evaltest;

namespace {

// Each shard is a separate test, so a full run checks 4 × 75 = 300 damaged designs.
constexpr unsigned kShards = 4;
constexpr unsigned kCasesPerShard = 75;

const std::vector<std::string> kFiles = {"des.aux", "des.nodes",  "des.nets", "des.pl",
                                         "des.scl", "des.shapes", "legal.pl"};

const std::vector<std::string> kExtremes = {
    "nan",        "-nan",        "NaN",        "inf",        "-inf",       "infinity",
    "1e999",      "-1e999",      "1e-999",     "1e308",      "-1e308",     "9007199254740993",
    "2147483647", "-2147483648", "2147483648", "4294967295", "4294967296", "18446744073709551616",
    "0",          "-0",          "-1",         "0.5",        "1e-320",     "4e9"};

// Writes the small design once, then rewrites the aux so it names des.shapes and gives node f a
// shape of two rectangles, so the shapes file is read as well. All seven files are read back into
// a map, and each case starts from a copy of it.
std::map<std::string, std::string> smallDesignFiles() {
    DesignDir d;
    writeSmall(d);
    d.write("des.aux", "RowBasedPlacement : des.nodes des.nets des.wts des.pl des.scl des.shapes\n");
    d.write("des.shapes",
            "shapes 1.0\n\nNumNonRectangularNodes : 1\n\nf : 2\n  s0 100 0 30 10\n  s1 100 10 30 10\n");
    std::map<std::string, std::string> files;
    for (const std::string& f : kFiles) files[f] = slurp(d.path(f));
    return files;
}

// Returns an index in 0..count-1 with both ends included, so count must be at least 1. Every
// caller meets this: line starts are never empty, and text.size() + 1 is at least 1.
size_t pick(std::mt19937& rng, size_t count) {
    return std::uniform_int_distribution<size_t>(0, count - 1)(rng);
}

// Start offsets of the lines, and of the tokens that read as numbers.
std::vector<size_t> lineStarts(const std::string& text) {
    // Offset 0 is a line start even for empty text, and a newline that is the last byte starts no
    // further line, so "a\nb\n" gives {0, 2}.
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

// Keeps each whitespace-separated token whose first byte is a digit or '-', as (offset, length).
// For example, "a 20 -5 x" gives (2,2) and (5,2), while "nan" or "+1" are not kept.
std::vector<std::pair<size_t, size_t>> numberTokens(const std::string& text) {
    std::vector<std::pair<size_t, size_t>> tokens;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && std::isspace((unsigned char)text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !std::isspace((unsigned char)text[i])) ++i;
        const char first = start < text.size() ? text[start] : ' ';
        if (i > start && (std::isdigit((unsigned char)first) || first == '-'))
            tokens.emplace_back(start, i - start);
    }
    return tokens;
}

// One random change; `what` says which, for the failure report.
std::string mutate(std::string text, std::mt19937& rng, std::string& what) {
    const std::vector<size_t> starts = lineStarts(text);
    const size_t line = pick(rng, starts.size());
    // A line's span runs to the next line's start, so it includes its newline; the last line runs
    // to the end of the text.
    const size_t lineEnd = line + 1 < starts.size() ? starts[line + 1] : text.size();
    switch (pick(rng, 7)) {
        case 0: {
            const size_t at = pick(rng, text.size() + 1);
            what = "cut at " + std::to_string(at);
            return text.substr(0, at);
        }
        case 1:
            what = "line " + std::to_string(line) + " deleted";
            return text.erase(starts[line], lineEnd - starts[line]);
        case 2:
            what = "line " + std::to_string(line) + " doubled";
            return text.insert(lineEnd, text.substr(starts[line], lineEnd - starts[line]) + "\n");
        case 3: {
            const auto numbers = numberTokens(text);
            // Without a number token, this leaves the switch and takes the NaN insertion below
            // instead of returning.
            if (numbers.empty()) break;
            const auto token = numbers[pick(rng, numbers.size())];
            const std::string& extreme = kExtremes[pick(rng, kExtremes.size())];
            what = "number at " + std::to_string(token.first) + " made " + extreme;
            return text.replace(token.first, token.second, extreme);
        }
        case 4: {
            const size_t at = pick(rng, text.size() + 1);
            std::string bytes(1 + pick(rng, 16), '\0');
            for (char& b : bytes) b = char(pick(rng, 256));
            what = "binary bytes at " + std::to_string(at);
            return text.insert(at, bytes);
        }
        case 5:
            break;
        default: {
            const size_t other = pick(rng, starts.size());
            const size_t otherEnd = other + 1 < starts.size() ? starts[other + 1] : text.size();
            what = "line " + std::to_string(line) + " replaced by line " + std::to_string(other);
            // The substr is built before replace runs, so the inserted text is the other line as
            // it stood. A line may be replaced by itself, which leaves the text as it was.
            return text.replace(starts[line], lineEnd - starts[line],
                                text.substr(starts[other], otherEnd - starts[other]));
        }
    }
    // Reached by case 5 and by case 3 on a file without number tokens; it puts a NaN spelling and
    // a space at the start of the chosen line.
    static const char* const kNaNs[] = {"nan", "NaN", "-nan", "nan(0x7)", "+nan"};
    const std::string nan = kNaNs[pick(rng, 5)];
    what = nan + " before line " + std::to_string(line);
    return text.insert(starts[line], nan + " ");
}

class EvaluationFuzz : public ::testing::TestWithParam<unsigned> {};

TEST_P(EvaluationFuzz, DamagedDesignsEndInStatusZeroOrOne) {
    const std::map<std::string, std::string> original = smallDesignFiles();
    // The seed differs by shard, so shards draw different cases, and a failing case comes back
    // from its shard number alone.
    std::mt19937 rng(20240611u + GetParam());
    // One folder serves every case; each case writes all seven files, overwriting the previous
    // case's damage.
    DesignDir d;
    for (unsigned k = 0; k < kCasesPerShard; ++k) {
        std::map<std::string, std::string> files = original;
        std::string trace = "shard " + std::to_string(GetParam()) + " case " + std::to_string(k) + ":";
        // Makes one to three changes. The same file can be picked more than once, so its changes
        // stack.
        for (size_t m = 0, changes = 1 + pick(rng, 3); m < changes; ++m) {
            const std::string& file = kFiles[pick(rng, kFiles.size())];
            std::string what;
            files[file] = mutate(files[file], rng, what);
            trace += " " + file + " " + what + ";";
        }
        for (const auto& f : files) d.write(f.first, f.second);
        // Taken after the damaged files are written, so the check below covers only what the
        // scorer itself does to the folder.
        const auto before = snapshot(d.dir());
        // The hostile table checks for leaks; here the time goes to more cases instead.
        const BoundedRun r = runBounded(d.dir(), {d.path("des.aux"), d.path("legal.pl"), "1"}, 10, false);
        // Set after the run, so each failure below reports the shard, the case and every change
        // that built its input.
        SCOPED_TRACE(trace);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(snapshot(d.dir()), before);
        // Stops the shard at its first failing case, so the report holds that case's trace rather
        // than a run of later ones.
        if (::testing::Test::HasFailure()) break;
    }
}

// Range excludes its end, giving tests named shard0 through shard3.
INSTANTIATE_TEST_SUITE_P(Shards, EvaluationFuzz, ::testing::Range(0u, kShards),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "shard" + std::to_string(info.param);
                         });

}  // namespace

/*
 * Tests the message helpers: the prefix for each message kind, printing formatted text to a stream
 * behind that prefix, assertion reports on stderr, and the assert macros that abort. `printed`
 * captures what a callback writes to a temporary file, so stream output can be compared as a
 * string. The prefix cases also include kind numbers outside the named ones, which expect "(?) ".
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "brindle/solvers/Msg.h"
#include "tests/support/CaseName.h"

namespace brindle {
namespace {

/// Everything written to the stream by f.
template <typename F>
std::string printed(F f) {
    // A temporary file gives a real FILE* to write to, without touching stdout.
    FILE* stream = std::tmpfile();
    f(stream);
    std::string text;
    // Writing leaves the position at the end, so the stream must be rewound before it is read
    // back.
    std::rewind(stream);
    // `c` is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(stream);
    return text;
}

struct PrefixCase {
    int type;
    char const* prefix;
};

// Lets gtest show a failing case by its type number.
void PrintTo(PrefixCase const& c, std::ostream* os) {
    *os << c.type;
}

class Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Prefix, StandsOnceBeforeTheFormattedText) {
    MessageType const type = static_cast<MessageType>(GetParam().type);
    // Sixteen bytes hold the four prefix characters and the terminating NUL.
    char buf[16];
    int const n = brindleSPrintPrefix(type, buf);
    EXPECT_STREQ(buf, GetParam().prefix);
    // NONE writes a single NUL; every other kind its four characters.
    EXPECT_EQ(n, type == NONE ? 1 : 4);
    std::string const out =
        printed([&](FILE* s) { brindlePrintStream(type, s, "a %d%%\nb %s\n", 7, "two"); });
    EXPECT_EQ(out, std::string(GetParam().prefix) + "a 7%\nb two\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Prefix,
                         ::testing::Values(PrefixCase{0, ""}, PrefixCase{1, "(I) "}, PrefixCase{2, "(W) "},
                                           PrefixCase{3, "(E) "}, PrefixCase{4, "(D) "},
                                           PrefixCase{5, "(A) "}, PrefixCase{7, "(?) "},
                                           PrefixCase{-1, "(?) "}),
                         [](::testing::TestParamInfo<PrefixCase> const& info) {
                             return vexa::test::caseName(info.index, info.param.prefix);
                         });

TEST(PrintStream, ReturnsTheCharactersWritten) {
    int n = 0;
    // 7 is the four prefix characters plus "abc".
    std::string const out = printed([&](FILE* s) { n = brindlePrintStream(WARN, s, "%s", "abc"); });
    EXPECT_EQ(out, "(W) abc");
    EXPECT_EQ(n, 7);
}

TEST(PrintStream, FormatLongerThanItsBufferIsNotCut) {
    // A format of over 400 characters checks that the printed text is complete however long the
    // format is.
    std::string const format = std::string(400, 'f') + " %d end";
    std::string const out = printed([&](FILE* s) { brindlePrintStream(ERROR, s, format.c_str(), 42); });
    EXPECT_EQ(out, "(E) " + std::string(400, 'f') + " 42 end");
}

char const* const kPath = "/build/x/brindle/solvers/Solvers.h";

TEST(AssertMsg, ReportsModuleLineFunctionExpressionAndMessage) {
    ::testing::internal::CaptureStderr();
    // Only the file's base name without its extension, "Solvers", appears in the report.
    brindlePrintAssertMsg("a < b", kPath, 12, "void f()", "Unknown sense %c", 'x');
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "(A) Solvers:12: void f(): Assertion `a < b' failed: Unknown sense x\n");
    ::testing::internal::CaptureStderr();
    // A module name with no directory or extension is printed as given.
    brindlePrintAssertMsg("0", "DualMinCostFlow", 3, "g", "unknown status");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "(A) DualMinCostFlow:3: g: Assertion `0' failed: unknown status\n");
}

TEST(AssertMsg, WithoutMessageEndsInFailed) {
    ::testing::internal::CaptureStderr();
    brindlePrintAssertMsg("a < b", kPath, 12, "void f()");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "(A) Solvers:12: void f(): Assertion `a < b' failed\n");
}

TEST(AssertMsg, MessageLongerThanItsBufferIsNotCut) {
    std::string const name(3000, 'n');
    ::testing::internal::CaptureStderr();
    brindlePrintAssertMsg("a < b", kPath, 12, "void f()", "variable %s", name.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "(A) Solvers:12: void f(): Assertion `a < b' failed: variable " + name + "\n");
}

TEST(AssertMacro, PrintsTheReportAndAborts) {
    int const three = 3;
    // Parentheses are escaped in the death regex, and the function part matches any text ending in
    // TestBody().
    EXPECT_DEATH(brindleAssertMsg(three == 4, "three is %d", three),
                 "\\(A\\) MsgTest:[0-9]+: .*TestBody\\(\\): Assertion `three == 4' failed: three is 3\n");
    EXPECT_DEATH(brindleAssert(three > 5), "\\(A\\) MsgTest:[0-9]+: .*Assertion `three > 5' failed\n");
}

}  // namespace
}  // namespace brindle

#ifndef VEXA_TESTS_SUPPORT_BENCHMARKS_H
#define VEXA_TESTS_SUPPORT_BENCHMARKS_H

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vexa {
namespace test {

/// The folder of real designs beside the project, or VEXA_BENCHMARKS when set.
inline std::string benchmarksDir() {
    if (char const* env = std::getenv("VEXA_BENCHMARKS")) return env;
    return std::string(VEXA_SOURCE_DIR) + "/../shared/benchmarks";
}

/// Path of a file under the benchmarks folder, or "" when it is absent.
inline std::string benchmarkFile(std::string const& rel) {
    std::string p = benchmarksDir() + "/" + rel;
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? p : std::string();
}

/// Why a test of the real design `rel` is skipped, and how to point the tests at the designs.
inline std::string missingBenchmark(std::string const& rel) {
    return "real design " + rel + " not found under " + benchmarksDir() +
           "; set VEXA_BENCHMARKS to the folder of the real designs to run this test";
}

}  // namespace test
}  // namespace vexa

/// Skips the test, saying why, when the real design `rel` is absent.
#define VEXA_REQUIRE_BENCHMARK(var, rel)                \
    std::string var = ::vexa::test::benchmarkFile(rel); \
    if (var.empty()) GTEST_SKIP() << ::vexa::test::missingBenchmark(rel)

#endif

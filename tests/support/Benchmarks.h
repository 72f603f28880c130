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

}  // namespace test
}  // namespace vexa

#define VEXA_REQUIRE_BENCHMARK(var, rel)                \
    std::string var = ::vexa::test::benchmarkFile(rel); \
    if (var.empty()) GTEST_SKIP() << "benchmark " << rel << " not found"

#endif

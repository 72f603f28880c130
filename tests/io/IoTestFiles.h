/*
 * Helpers for file-based tests: a scratch directory made fresh for each test and removed with its
 * contents, plus whole-file binary read, write and existence checks.
 */
#ifndef VEXA_TESTS_IO_IOTESTFILES_H
#define VEXA_TESTS_IO_IOTESTFILES_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vexa {
namespace test {

/// A fresh directory under the test's temporary folder, removed with its files at the end of the test.
class ScratchDir {
public:
    // mkdtemp fills in the XXXXXX in place, so tmpl becomes the created path. If it fails, the
    // path stays empty, the test records a failure, and the destructor removes nothing.
    ScratchDir() {
        std::string tmpl = ::testing::TempDir() + "vexa_io_XXXXXX";
        m_path = mkdtemp(&tmpl[0]) ? tmpl : std::string();
        EXPECT_FALSE(m_path.empty());
    }
    ~ScratchDir() {
        if (!m_path.empty()) (void)std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string const& path() const { return m_path; }
    std::string file(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string readText(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode writes the text with no line-end translation and truncates any earlier content. A
// failed open writes nothing and reports nothing.
inline void writeText(std::string const& path, std::string const& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool exists(std::string const& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace test
}  // namespace vexa

#endif

#ifndef VEXA_TESTS_APPS_PLACERFIXTURE_H
#define VEXA_TESTS_APPS_PLACERFIXTURE_H

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/ProgramTest.h"

namespace vexa {
namespace test {

/// The placer run on designs written into the test's folder, and what it left there.
class PlacerFixture : public ProgramTest {
protected:
    ProgramResult run(std::string const& args) { return runCommand(std::string(PLACER_BIN) + " " + args); }

    /// Every file and folder under the test's folder with its text (a folder's is "/"), the logs of the runs
    /// left out: comparing two of these shows anything written, changed or left behind.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (auto const& e : std::filesystem::recursive_directory_iterator(m_dir)) {
            std::string rel = std::filesystem::relative(e.path(), m_dir).string();
            if (rel == "run.out" || rel == "run.err") continue;
            all[rel] = e.is_directory() ? "/" : e.is_regular_file() ? slurp(e.path().string()) : "(special)";
        }
        return all;
    }
    static bool oneLine(std::string const& s) { return !s.empty() && s.find('\n') == s.size() - 1; }
};

}  // namespace test
}  // namespace vexa

#endif

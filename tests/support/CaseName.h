#ifndef VEXA_TESTS_SUPPORT_CASENAME_H
#define VEXA_TESTS_SUPPORT_CASENAME_H

#include <cctype>
#include <string>

namespace vexa {
namespace test {

/// A readable, build-independent name for a parameterized case: every character that gtest does not allow in
/// a test name becomes '_'. Prefix an index where the texts may repeat.
inline std::string caseName(std::string text) {
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return text.empty() ? std::string("empty") : text;
}

inline std::string caseName(std::size_t index, std::string const& text) {
    return std::to_string(index) + "_" + caseName(text);
}

}  // namespace test
}  // namespace vexa

#endif

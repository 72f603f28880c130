#ifndef BRINDLE_SOLVERS_UTILS_H
#define BRINDLE_SOLVERS_UTILS_H

#include <cctype>
#include <string>

namespace brindle {

/// Case-insensitive equality through the C library's toupper, byte by byte.
inline bool iequals(std::string const& a, std::string const& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace brindle

#endif

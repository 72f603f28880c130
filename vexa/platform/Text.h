#ifndef VEXA_PLATFORM_TEXT_H
#define VEXA_PLATFORM_TEXT_H

// Input shown in a message: a file name, a token, an argument. Header-only, so that the programs that stand
// on the standard library alone show names as the library does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

/// The length of the UTF-8 sequence of one printable character at `s`, or 0: malformed or overlong
/// sequences, surrogates and the C1 controls (which some terminals obey) are not.
inline std::size_t printableUtf8Length(unsigned char const* s, std::size_t n) {
    std::size_t len;
    uint32_t cp;
    if (s[0] >= 0xC2 && s[0] <= 0xDF) {
        len = 2, cp = s[0] & 0x1Fu;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
        len = 3, cp = s[0] & 0x0Fu;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
        len = 4, cp = s[0] & 0x07u;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[i] & 0x3Fu);
    }
    static uint32_t const kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[len] || cp < 0xA0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return len;
}

/// `text` as a message shows it, on one line and harmless to a terminal: printable ASCII and printable UTF-8
/// as they are, every other byte as \xNN; cut with "..." after `maxBytes` bytes of the text.
inline std::string shownText(std::string_view text, std::size_t maxBytes = std::string_view::npos) {
    static char const kHex[] = "0123456789abcdef";
    std::string out;
    auto const* s = reinterpret_cast<unsigned char const*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        if (i >= maxBytes) return out + "...";
        std::size_t len = 0;
        if (s[i] >= 0x20 && s[i] < 0x7f) {
            out += char(s[i++]);
        } else if (s[i] >= 0x80 && (len = printableUtf8Length(s + i, text.size() - i)) > 0) {
            out.append(text.data() + i, len);
            i += len;
        } else {
            out += "\\x";
            out += kHex[s[i] >> 4];
            out += kHex[s[i] & 15];
            ++i;
        }
    }
    return out;
}

}  // namespace vexa

#endif

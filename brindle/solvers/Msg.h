#ifndef BRINDLE_SOLVERS_MSG_H
#define BRINDLE_SOLVERS_MSG_H

// The brindle library's own printer: header-inline so that every module carrying the solvers prints alike.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brindle {

/// Any int value is a kind; those without a name print "(?) ".
enum MessageType : int { NONE = 0, INFO = 1, WARN = 2, ERROR = 3, DEBUG = 4, ASSERT = 5 };

/// Writes the prefix of `type` ("" for NONE, "(I) ", ..., "(?) " for an unknown kind) into buf (16 bytes).
inline int brindleSPrintPrefix(MessageType type, char* buf) {
    switch (static_cast<unsigned>(type)) {
        case NONE:
            return std::sprintf(buf, "%c", '\0');
        case INFO:
            return std::sprintf(buf, "(I) ");
        case WARN:
            return std::sprintf(buf, "(W) ");
        case ERROR:
            return std::sprintf(buf, "(E) ");
        case DEBUG:
            return std::sprintf(buf, "(D) ");
        case ASSERT:
            return std::sprintf(buf, "(A) ");
        default:
            return std::sprintf(buf, "(?) ");
    }
}

/// One message behind the prefix of its kind; returns the result of vfprintf.
inline int brindleVPrintStream(MessageType type, FILE* stream, char const* format, va_list args) {
    char prefix[16];
    brindleSPrintPrefix(type, prefix);
    std::size_t const prefixLength = std::strlen(prefix);
    std::size_t const formatLength = std::strlen(format);
    // The prefix holds no '%', so joining it to the format leaves the formatting alone. Long formats get a
    // buffer of their own size rather than being cut.
    char joined[256];
    std::vector<char> longJoined;
    char* buf = joined;
    if (prefixLength + formatLength + 1 > sizeof(joined)) {
        longJoined.resize(prefixLength + formatLength + 1);
        buf = longJoined.data();
    }
    std::memcpy(buf, prefix, prefixLength);
    std::memcpy(buf + prefixLength, format, formatLength + 1);
    return std::vfprintf(stream, buf, args);
}

inline int brindlePrintStream(MessageType type, FILE* stream, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
inline int brindlePrintStream(MessageType type, FILE* stream, char const* format, ...) {
    va_list args;
    va_start(args, format);
    int n = brindleVPrintStream(type, stream, format, args);
    va_end(args);
    return n;
}

namespace detail {
/// Length of the module name in a source path: the base name up to its first '.'.
inline char const* moduleName(char const* file, int* length) {
    char const* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    char const* dot = std::strchr(base, '.');
    *length = static_cast<int>(dot ? dot - base : std::strlen(base));
    return base;
}
}  // namespace detail

/// Reports a failed check without a message, as kind ASSERT on stderr; the caller then stops the run.
inline int brindlePrintAssertMsg(char const* expr, char const* file, unsigned line, char const* function) {
    std::fflush(stdout);
    int length = 0;
    char const* module = detail::moduleName(file, &length);
    return brindlePrintStream(ASSERT, stderr, "%.*s:%u: %s: Assertion `%s' failed\n", length, module, line,
                              function, expr);
}

inline int brindlePrintAssertMsg(char const* expr, char const* file, unsigned line, char const* function,
                                 char const* format, ...) __attribute__((format(printf, 5, 6)));
/// Reports a failed check with a formatted message; a message of any length is printed whole.
inline int brindlePrintAssertMsg(char const* expr, char const* file, unsigned line, char const* function,
                                 char const* format, ...) {
    std::fflush(stdout);
    char message[1024];
    std::vector<char> longMessage;
    char const* text = message;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (n < 0) {
        message[0] = '\0';
    } else if (static_cast<std::size_t>(n) >= sizeof(message)) {
        longMessage.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(longMessage.data(), longMessage.size(), format, again);
        text = longMessage.data();
    }
    va_end(again);
    int length = 0;
    char const* module = detail::moduleName(file, &length);
    return brindlePrintStream(ASSERT, stderr, "%.*s:%u: %s: Assertion `%s' failed: %s\n", length, module,
                              line, function, expr, text);
}

}  // namespace brindle

/// Fatal check of the brindle code: prints the report and aborts.
#define brindleAssert(cond)                                                                   \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            ::brindle::brindlePrintAssertMsg(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

#define brindleAssertMsg(cond, ...)                                                                        \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            ::brindle::brindlePrintAssertMsg(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (false)

#endif

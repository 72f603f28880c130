#ifndef VEXA_PLATFORM_MSG_H
#define VEXA_PLATFORM_MSG_H

#include <cstdarg>
#include <cstdlib>

namespace vexa {

enum MessageType { NONE = 0, INFO = 1, WARN = 2, ERROR = 3, DEBUG = 4 };

/// One message to stdout, printf-style, behind a prefix for its type ("(I) ", "(W) ", ...).
int vexaPrint(MessageType type, char const* format, ...) __attribute__((format(printf, 2, 3)));
int vexaVPrint(MessageType type, char const* format, va_list args);
/// Whether DEBUG messages reach stdout (they do unless a program turns them off: its users' logs are no
/// place for the library's inner findings unless asked for).
void showDebugMessages(bool shown);
/// Formats into the caller's buffer; with NONE the buffer holds exactly the formatted text.
int vexaSPrint(MessageType type, char* buffer, char const* format, ...) __attribute__((format(printf, 3, 4)));

/// Reports a failed check to stderr; the caller then aborts.
void vexaPrintAssertMsg(char const* expression, char const* file, unsigned line, char const* function);
void vexaPrintAssertMsg(char const* expression, char const* file, unsigned line, char const* function,
                        char const* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace vexa

/// Fatal check: prints the report and aborts.
#define vexaAssert(cond)                                                                \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            ::vexa::vexaPrintAssertMsg(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
            std::abort();                                                               \
        }                                                                               \
    } while (false)

#define vexaAssertMsg(cond, ...)                                                                     \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::vexa::vexaPrintAssertMsg(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)

/// Unconditional fatal stop, reported with the expression "0".
#define vexaAssertFail(...)                                                                    \
    do {                                                                                       \
        ::vexa::vexaPrintAssertMsg("0", __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
        std::abort();                                                                          \
    } while (false)

#endif

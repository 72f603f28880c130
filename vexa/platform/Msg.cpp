#include "vexa/platform/Msg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa {

namespace {
char const* prefix(MessageType type) {
    switch (type) {
        case INFO:
            return "(I) ";
        case WARN:
            return "(W) ";
        case ERROR:
            return "(E) ";
        case DEBUG:
            return "(D) ";
        default:
            return "";
    }
}
}  // namespace

int vexaVPrint(MessageType type, char const* format, va_list args) {
    int n = std::fprintf(stdout, "%s", prefix(type));
    return n + std::vfprintf(stdout, format, args);
}

int vexaPrint(MessageType type, char const* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vexaVPrint(type, format, args);
    va_end(args);
    return n;
}

int vexaSPrint(MessageType type, char* buffer, char const* format, ...) {
    char const* p = prefix(type);
    int n = std::sprintf(buffer, "%s", p);
    va_list args;
    va_start(args, format);
    n += std::vsprintf(buffer + n, format, args);
    va_end(args);
    return n;
}

void vexaPrintAssertMsg(char const* expression, char const* file, unsigned line, char const* function) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed\n", file, line, function, expression);
    std::fflush(stderr);
}

void vexaPrintAssertMsg(char const* expression, char const* file, unsigned line, char const* function,
                        char const* format, ...) {
    std::fflush(stdout);
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::size_t len = std::strlen(message);
    char const* end = (len > 0 && message[len - 1] == '\n') ? "" : "\n";
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed: %s%s", file, line, function, expression, message,
                 end);
    std::fflush(stderr);
}

}  // namespace vexa

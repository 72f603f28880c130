/*
 * Prints the library's messages to stdout behind a type prefix, and its failed-check reports to
 * stderr. A file-wide switch, set through showDebugMessages and on by default, drops DEBUG
 * messages. Reports shorten the source path to a module name.
 */
#include "vexa/platform/Msg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexa {

namespace {
// NONE, and any value not listed, gets an empty prefix.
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
// Reports name the module, not the build machine's path. A few modules are split over several files.
std::string moduleName(char const* file) {
    // Strips the directory, then everything from the first dot. For example, "src/AlgoDBCost.cpp"
    // becomes "AlgoDBCost", which the table below maps to "AlgoDB".
    char const* base = std::strrchr(file, '/');
    std::string name = base ? base + 1 : file;
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    static char const* const sections[][2] = {{"AlgoDBCost", "AlgoDB"},
                                              {"AlgoDBPlace", "AlgoDB"},
                                              {"AlgoDBLegality", "AlgoDB"},
                                              {"AlgoDBStats", "AlgoDB"},
                                              {"MetricsWriter", "PlaceMetrics"},
                                              {"GlobalMoveCellChainSearch", "GlobalMoveCellChain"},
                                              {"GlobalMoveCellChainScore", "GlobalMoveCellChain"}};
    for (auto const& s : sections)
        if (name == s[0]) return s[1];
    return name;
}
bool debugShown = true;
}  // namespace

void showDebugMessages(bool shown) {
    debugShown = shown;
}

int vexaVPrint(MessageType type, char const* format, va_list args) {
    // A suppressed DEBUG message reports 0 characters; otherwise the count is the prefix's length
    // plus the text's.
    if (type == DEBUG && !debugShown) return 0;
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
    // The text goes right after the prefix, and the returned count excludes the terminator.
    int n = std::sprintf(buffer, "%s", p);
    va_list args;
    va_start(args, format);
    n += std::vsprintf(buffer + n, format, args);
    va_end(args);
    return n;
}

void vexaPrintAssertMsg(char const* expression, char const* file, unsigned line, char const* function) {
    // Flushing stdout first keeps earlier messages ahead of the report when both streams reach one
    // terminal or file.
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed\n", moduleName(file).c_str(), line, function,
                 expression);
    std::fflush(stderr);
}

void vexaPrintAssertMsg(char const* expression, char const* file, unsigned line, char const* function,
                        char const* format, ...) {
    std::fflush(stdout);
    char message[4096];
    va_list args;
    va_start(args, format);
    // The formatted message is cut to 4095 characters.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::size_t len = std::strlen(message);
    // The report gets a newline only when the message lacks one, so "x = 3" and "x = 3\n" print
    // alike.
    char const* end = (len > 0 && message[len - 1] == '\n') ? "" : "\n";
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed: %s%s", moduleName(file).c_str(), line, function,
                 expression, message, end);
    std::fflush(stderr);
}

}  // namespace vexa

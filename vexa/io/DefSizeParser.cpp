#include "vexa/io/DefSizeParser.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "vexa/platform/Msg.h"
#include "vexa/platform/Text.h"

namespace vexa {
namespace DefSizeParser {

namespace {

/// One triple of the file, or what kept it from being one.
struct Entry {
    std::string name;
    long width = 0, height = 0;
    unsigned line = 0;    ///< where the entry's name stands
    std::string problem;  ///< empty for a complete entry
};

// Input text echoed in a message: at most this many bytes, so that the message stays one readable line.
std::size_t const kMaxShownBytes = 40;

/// Input text shown in a message: control bytes escaped, cut to what a terminal line can take.
std::string shown(std::string const& token) {
    return "'" + shownText(token, kMaxShownBytes) + "'";
}

/// Reads the triples of a size file one by one, counting lines so that a message can point at one.
class TripleReader {
public:
    explicit TripleReader(std::istream& in) : m_in(in) {}

    /// False at the end of the file. An entry that cannot be read completely carries its problem; reading
    /// after it is not meant to go on.
    bool next(Entry& e) {
        e = Entry();
        if (!token(e.name)) return false;
        e.line = m_line;
        number(e, "width", "sites", e.width) && number(e, "height", "rows", e.height);
        return true;
    }

private:
    bool token(std::string& t) {
        t.clear();
        int c;
        while ((c = m_in.get()) != EOF && std::isspace(c))
            if (c == '\n') ++m_line;
        for (; c != EOF && !std::isspace(c); c = m_in.get()) t += char(c);
        if (c == '\n') m_in.unget();
        return !t.empty();
    }
    bool number(Entry& e, char const* what, char const* unit, long& v) {
        std::string t;
        if (!token(t)) {
            e.problem = std::string("the entry of ") + shown(e.name) + " ends before its " + what;
            return false;
        }
        char* end = nullptr;
        errno = 0;
        long x = std::strtol(t.c_str(), &end, 10);
        if (*end != '\0') {
            e.problem =
                std::string("the ") + what + " of " + shown(e.name) + " is not a whole number: " + shown(t);
            return false;
        }
        if (errno == ERANGE || x < INT_MIN || x > INT_MAX) {
            e.problem = std::string("the ") + what + " of " + shown(e.name) + ", " + shown(t) +
                        ", is out of range: it takes a whole number of " + unit + " from 1 to " +
                        std::to_string(INT_MAX);
            return false;
        }
        v = x;
        return true;
    }

    std::istream& m_in;
    unsigned m_line = 1;
};

}  // namespace

bool DefSizeDriver::parse_file(std::string const& fileName) {
    std::ifstream in(fileName);
    if (!in) return false;
    int64_t const siteWidth = m_db.siteWidth();
    int64_t const rowHeight = m_db.rowHeight();
    auto const& name2Id = m_db.nodeName2Id();
    unsigned numChanges = 0;
    TripleReader reader(in);
    Entry e;
    while (reader.next(e) && e.problem.empty()) {
        auto found = name2Id.find(e.name);
        if (found == name2Id.end()) {
            vexaPrint(WARN, "cell %s of %s is not in the design; entry skipped\n",
                      shownText(e.name, kMaxShownBytes).c_str(), shownText(fileName).c_str());
            continue;
        }
        Node& node = m_db.node(found->second);
        // 64-bit products, wrapped to the 32-bit coordinates, so that no size can overflow.
        int width = int(e.width * siteWidth);
        int height = int(e.height * rowHeight);
        if (width != node.xh() - node.xl() || height != node.yh() - node.yl()) ++numChanges;
        node.set(node.xl(), node.yl(), int(int64_t(node.xl()) + width), int(int64_t(node.yl()) + height));
        m_db.deriveMultiRowAttr(node);
    }
    vexaPrint(INFO, "# changes occur to cell sizes: %u\n", numChanges);
    return true;
}

bool read(PlaceDB& db, std::string const& fileName) {
    DefSizeDriver driver(db);
    return driver.parse_file(fileName);
}

bool check(PlaceDB const& db, std::string const& fileName, std::string& error) {
    // A folder opens as a stream that reads as empty, and a pipe may never end.
    struct stat st;
    std::string why;
    if (::stat(fileName.c_str(), &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    std::ifstream in;
    if (why.empty()) {
        in.open(fileName);
        if (!in) why = std::strerror(errno);
    }
    if (!why.empty()) {
        error = fileName + ": cannot open file (" + why + ")";
        return false;
    }
    auto fail = [&](unsigned line, std::string const& what) {
        error = fileName + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    auto const& name2Id = db.nodeName2Id();
    TripleReader reader(in);
    Entry e;
    while (reader.next(e)) {
        if (!e.problem.empty()) return fail(e.line, e.problem);
        struct {
            char const* what;
            long value;
        } const sizes[] = {{"width", e.width}, {"height", e.height}};
        for (auto const& s : sizes)
            if (s.value < 1)
                return fail(e.line, std::string("the ") + s.what + " of " + shown(e.name) +
                                        " must be at least 1, not " + std::to_string(s.value));
        auto found = name2Id.find(e.name);
        if (found == name2Id.end()) continue;
        Node const& node = db.node(found->second);
        int64_t const xh = int64_t(node.xl()) + e.width * int64_t(db.siteWidth());
        int64_t const yh = int64_t(node.yl()) + e.height * int64_t(db.rowHeight());
        if (xh > INT_MAX || yh > INT_MAX)
            return fail(e.line,
                        "the size of " + shown(e.name) + " leaves the coordinate range at its position");
    }
    if (in.bad()) {
        error = fileName + ": cannot read file";
        return false;
    }
    return true;
}

}  // namespace DefSizeParser
}  // namespace vexa

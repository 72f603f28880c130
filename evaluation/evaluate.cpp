// orbis_evaluation: scores a Bookshelf placement with the detailed-placement contest metrics
// (HPWL, ABU and APU penalties, scaled HPWL). Stands alone: it meets the placer only through files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct node {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string name;
    bool terminal = false;
    bool terminal_NI = false;
    std::vector<unsigned> shapes;
};

struct net {
    std::vector<unsigned> pin_nodes;
    std::vector<double> x_offsets;
    std::vector<double> y_offsets;
    std::string name;
};

struct row {
    double y = 0;
    double height = 0;
    double site_width = 0;
    double site_spacing = 0;
    std::string site_orient;
    std::string site_symmetry;
    double origin_x = 0;
    unsigned num_sites = 0;
    double end_x = 0;
};

struct ckt {
    std::string benchmark;
    std::unordered_map<std::string, unsigned> node_index;
    double m_area = 0;
    double f_area = 0;
    double design_area = 0;
    unsigned num_rows = 0;
    double row_height = 0;
    double lx = 0;
    double rx = 0;
    double ly = 0;
    double hy = 0;
    std::vector<node> nodes;
    std::vector<node> pl_blocks;
    std::vector<node> shape_rects;
    std::vector<net> nets;
    std::vector<row> rows;
};

namespace {

// One token or one line may hold no more than this: real names and records are far shorter, and a file
// without separators must not grow one string without end.
constexpr size_t kMaxToken = 4096;
constexpr size_t kMaxLine = size_t(1) << 16;
// Input echoed in a message is cut here, so that one message fits on a terminal.
constexpr size_t kMaxNameEcho = 200;
constexpr size_t kMaxPathEcho = 1024;
// Whole numbers are exact in a double up to 2^53. No design has coordinates or sizes beyond, and below it no
// sum of the measures can overflow into the score.
constexpr double kMaxMagnitude = 9007199254740992.0;

const char* const kNotFinite = "the score is not a finite number. exiting ..";
const std::string kLineEq(63, '=');
const std::string kLineDash(63, '-');

// Length of the UTF-8 sequence of one printable character at s, or 0: malformed sequences and the C1 controls
// (which some terminals obey) are escaped byte by byte.
size_t printableUtf8(const unsigned char* s, size_t n) {
    size_t len;
    uint32_t cp;
    if (s[0] >= 0xC2 && s[0] <= 0xDF) {
        len = 2;
        cp = s[0] & 0x1Fu;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
        len = 3;
        cp = s[0] & 0x0Fu;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
        len = 4;
        cp = s[0] & 0x07u;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[i] & 0x3Fu);
    }
    static const uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[len] || cp < 0xA0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return len;
}

// Input as a message may show it: control bytes escaped as \xNN, cut with "..." beyond `limit`.
std::string shown(std::string_view text, size_t limit = kMaxNameEcho) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (out.size() >= limit) return out + "...";
        if (s[i] >= 0x20 && s[i] < 0x7F) {
            out += char(s[i++]);
        } else if (size_t len = s[i] >= 0x80 ? printableUtf8(s + i, text.size() - i) : 0) {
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

std::string shownPath(std::string_view path) {
    return shown(path, kMaxPathEcho);
}

[[noreturn]] void fail(const std::string& message) {
    std::cout << message << std::endl;
    std::exit(1);
}

const char* const kEndOfFile = "the end of the file";
const char* const kEndOfLine = "the end of the line";

std::string inQuotes(std::string_view text) {
    return "'" + shown(text) + "'";
}

// A refusal of a file's content: where it stands, what the reader expected there, what it found instead.
[[noreturn]] void failAt(const std::string& path, size_t line, const std::string& expected,
                         const std::string& found) {
    fail(shownPath(path) + ":" + std::to_string(line) + ": expected " + expected + ", found " + found +
         ". exiting ..");
}

// The reading rules fix the text of a few refusals to the byte; the place they refer to goes on a line of its
// own before them.
void sayWhere(const std::string& path, size_t line, const std::string& expected) {
    std::cout << shownPath(path) << ":" << line << ": expected " << expected << "\n";
}

// A file of the design or a placement of no bytes is one cut short, not one without content: a design
// without nets still says NumNets : 0.
[[noreturn]] void failEmpty(const std::string& path) {
    fail(shownPath(path) + " is empty. exiting ..");
}

inline bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whitespace tokens and whole lines of one regular file, read straight into a buffer, with the number of the
// line each came from. A FIFO or a device is never opened (opening a FIFO waits for a writer), the end of the
// file is always seen, and a token or line beyond its bound, like a read error, ends the run.
class TokenStream {
public:
    explicit TokenStream(const std::string& path) : m_path(path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return;
        m_exists = true;
        if (!S_ISREG(st.st_mode)) return;
        // Without O_NONBLOCK a FIFO swapped in after the stat would still block the open.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            m_exists = false;
            return;
        }
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
        m_regular = true;
        m_size = uint64_t(st.st_size);
        m_buffer.resize(size_t(1) << 18);
    }
    ~TokenStream() {
        if (m_fd >= 0) ::close(m_fd);
    }
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // The path names something: a regular file that opened, or a folder, FIFO or device, which are not
    // opened.
    bool isOpen() const { return m_exists; }
    bool isRegular() const { return m_regular; }
    bool isEmpty() const { return m_regular && m_size == 0; }
    const std::string& path() const { return m_path; }
    // The line of the last token or line read; at the end of the file, the last one that was there.
    size_t line() const { return m_last; }

    [[noreturn]] void fail(const std::string& expected, const std::string& found) const {
        failAt(m_path, m_last, expected, found);
    }

    // Bytes not yet read: no record count may reserve more records than these could hold.
    uint64_t remaining() const {
        const uint64_t read = m_offset + m_pos;
        return read < m_size ? m_size - read : 0;
    }

    bool next(std::string& token) {
        for (;;) {
            for (; m_pos < m_end; ++m_pos) {
                const char ch = m_buffer[m_pos];
                if (ch == ' ') continue;
                if (ch == '\n') {
                    ++m_line;
                } else if (!isSpace(ch)) {
                    break;
                }
            }
            if (m_pos < m_end) break;
            if (!refill()) return false;
        }
        m_last = m_line;
        token.clear();
        for (;;) {
            const size_t start = m_pos;
            while (m_pos < m_end && !isSpace(m_buffer[m_pos])) ++m_pos;
            token.append(m_buffer.data() + start, m_pos - start);
            if (token.size() > kMaxToken)
                failAt(m_path, m_line, "words of at most " + std::to_string(kMaxToken) + " bytes",
                       "a longer one");
            if (m_pos < m_end || !refill()) return true;
        }
    }

    bool nextLine(std::string& line) {
        m_lineEnded = false;
        if (m_pos >= m_end && !refill()) return false;
        m_last = m_line;
        line.clear();
        for (;;) {
            const char* first = m_buffer.data() + m_pos;
            const void* newline = std::memchr(first, '\n', m_end - m_pos);
            const size_t length = newline ? size_t(static_cast<const char*>(newline) - first) : m_end - m_pos;
            line.append(first, length);
            if (line.size() > kMaxLine)
                failAt(m_path, m_line, "lines of at most " + std::to_string(kMaxLine) + " bytes",
                       "a longer one");
            m_pos += length;
            if (newline) {
                ++m_pos;
                ++m_line;
                m_lineEnded = true;
                return true;
            }
            if (!refill()) return true;
        }
    }

    // What follows the last line that nextLine read: its line end, or the end of the file.
    const char* afterLine() const { return m_lineEnded ? kEndOfLine : kEndOfFile; }

    // Passes over the rest of the current line, a comment of any length.
    void skipLine() {
        for (;;) {
            const char* first = m_buffer.data() + m_pos;
            const void* newline = std::memchr(first, '\n', m_end - m_pos);
            if (newline) {
                m_pos = size_t(static_cast<const char*>(newline) - m_buffer.data()) + 1;
                ++m_line;
                return;
            }
            m_pos = m_end;
            if (!refill()) return;
        }
    }

private:
    bool refill() {
        if (!m_regular) return false;
        ssize_t n;
        do {
            n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) ::fail(shownPath(m_path) + " cannot be read (" + std::strerror(errno) + "). exiting ..");
        m_offset += m_end;
        m_pos = 0;
        m_end = size_t(n);
        return n > 0;
    }

    std::string m_path;
    int m_fd = -1;
    bool m_exists = false;
    bool m_regular = false;
    uint64_t m_size = 0;
    uint64_t m_offset = 0;  // file offset of the buffer's first byte
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    size_t m_line = 1;  // line of the read position
    size_t m_last = 1;
    bool m_lineEnded = false;
};

// Text that is no number gives 0, as stream extraction would; a number too large for a double gives inf.
double parseNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    const std::errc ec = std::from_chars(first, last, value).ec;
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(first, last).c_str(), nullptr);
    return ec == std::errc() ? value : 0;
}

// A coordinate, size or offset; false for NaN, inf and anything beyond kMaxMagnitude, which no file may give.
bool readNumber(std::string_view text, double& value) {
    value = parseNumber(text);
    return std::fabs(value) <= kMaxMagnitude;
}

// Counts may be written with a fraction (NumSites of some published sets); the fraction is dropped.
unsigned toUnsigned(std::string_view text) {
    double value = parseNumber(text);
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return unsigned(value);
}

// A count: as toUnsigned reads it, but a negative one, which no file can mean, is refused. `expected` is
// called only then.
template <class Expected>
unsigned readCount(const TokenStream& in, std::string_view text, Expected&& expected) {
    if (parseNumber(text) < 0) in.fail(expected(), inQuotes(text));
    return toUnsigned(text);
}

// A coordinate, size or offset of the last token or line read. `what` names it, and is called only on a
// refusal: a text per record would cost more than the reading.
template <class What>
double readValue(const TokenStream& in, std::string_view text, What&& what) {
    double value;
    if (!readNumber(text, value)) in.fail("a number between -2^53 and 2^53 for " + what(), inQuotes(text));
    return value;
}

// How many of `count` records, of at least `recordBytes` bytes each, the rest of the file can hold.
size_t fillable(unsigned count, const TokenStream& in, uint64_t recordBytes) {
    return size_t(std::min<uint64_t>(count, in.remaining() / recordBytes + 1));
}

void splitTokens(const std::string& line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && isSpace(line[i])) ++i;
        if (i == n) break;
        size_t start = i;
        while (i < n && !isSpace(line[i])) ++i;
        tokens.emplace_back(line.data() + start, i - start);
    }
}

void checkOpened(const TokenStream& in, const char* missing = " does not exist. exiting ..") {
    if (!in.isOpen()) fail(shownPath(in.path()) + missing);
    if (!in.isRegular()) fail(shownPath(in.path()) + " is not a regular file. exiting ..");
    if (in.isEmpty()) failEmpty(in.path());
}

void openInput(const TokenStream& in, const char* label) {
    std::cout << label << shownPath(in.path()) << std::endl;
    checkOpened(in);
}

void skipPast(TokenStream& in, std::string& token, const char* keyword) {
    while (in.next(token)) {
        if (token == keyword) return;
    }
    in.fail(keyword, kEndOfFile);
}

// The count after "Keyword :", which must be there.
std::string& countToken(TokenStream& in, std::string& token, const std::string& expected) {
    if (!in.next(token) || !in.next(token)) in.fail(expected, kEndOfFile);
    return token;
}

std::string rowName(unsigned i) {
    return "row " + std::to_string(i + 1);
}

// Reads the value after a "key :" pair; keys are positional and not compared.
std::string& keyedValue(TokenStream& in, std::string& token, const char* key, unsigned row) {
    if (!in.next(token) || !in.next(token) || !in.next(token))
        in.fail(std::string(key) + " of " + rowName(row), kEndOfFile);
    return token;
}

double keyedNumber(TokenStream& in, std::string& token, const char* key, unsigned row) {
    return readValue(in, keyedValue(in, token, key, row),
                     [&] { return std::string(key) + " of " + rowName(row); });
}

double keyedPositive(TokenStream& in, std::string& token, const char* key, unsigned row) {
    const double value = keyedNumber(in, token, key, row);
    if (!(value > 0)) in.fail(std::string("a ") + key + " above 0 for " + rowName(row), inQuotes(token));
    return value;
}

// The records of the .nodes and .pl files are read by the rules the placer reads them by, so that the two
// programs take the same files: a record is one line; blanks separate its words, ':' is a word of its own
// wherever it stands (`:N`, `688:` as Bookshelf writers glue them) and '#' starts a comment; keywords and
// orientations are in any case; a number is the whole word.
void splitRecord(const TokenStream& in, const std::string& line, std::vector<std::string_view>& words) {
    words.clear();
    const auto blank = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
    };
    for (size_t i = 0; i < line.size();) {
        const char ch = line[i];
        if (ch == '#') break;
        if (blank(ch)) {
            ++i;
            continue;
        }
        const size_t start = i++;
        if (ch != ':') {
            while (i < line.size() && !blank(line[i]) && line[i] != ':' && line[i] != '#') ++i;
        }
        if (i - start > kMaxToken)
            failAt(in.path(), in.line(), "words of at most " + std::to_string(kMaxToken) + " bytes",
                   "a longer one");
        words.emplace_back(line.data() + start, i - start);
    }
}

// The next line of the file that holds words; false at the end of the file.
bool nextRecordLine(TokenStream& in, std::string& line, std::vector<std::string_view>& words) {
    while (in.nextLine(line)) {
        splitRecord(in, line, words);
        if (!words.empty()) return true;
    }
    return false;
}

bool sameWord(std::string_view word, const char* keyword) {
    const size_t n = std::strlen(keyword);
    if (word.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(word[i])) !=
            std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    }
    return true;
}

bool isFixedWord(std::string_view word) {
    return sameWord(word, "/FIXED") || sameWord(word, "/FIXED_NI");
}

bool isOrientation(std::string_view word) {
    static const char* const kOrientations[] = {"N", "S", "W", "E", "FN", "FS", "FW", "FE"};
    for (const char* o : kOrientations) {
        if (sameWord(word, o)) return true;
    }
    return false;
}

// A number of a record that is the whole word, as the placer takes one: `1402abc` is none.
bool isWholeNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    double value;
    const std::from_chars_result r = std::from_chars(first, last, value);
    return first != last && r.ec == std::errc() && r.ptr == last;
}

// A coordinate of the record on the line last read, the word `at` of `words`.
double recordCoordinate(const TokenStream& in, const std::vector<std::string_view>& words, size_t at,
                        const char* axis, std::string_view name) {
    auto what = [&] { return std::string("the ") + axis + " coordinate of node " + inQuotes(name); };
    if (at >= words.size()) in.fail(what(), in.afterLine());
    const double value = readValue(in, words[at], what);
    if (!isWholeNumber(words[at]))
        in.fail("a number between -2^53 and 2^53 for " + what(), inQuotes(words[at]));
    return value;
}

// After a record's coordinates: `: orientation`, then /FIXED or /FIXED_NI, each optional, and nothing else.
void checkRecordTail(const TokenStream& in, const std::vector<std::string_view>& words,
                     std::string_view name) {
    size_t i = 3;
    const bool oriented = i < words.size() && words[i] == ":";
    if (oriented) {
        const std::string what =
            "an orientation (N, S, W, E, FN, FS, FW or FE) after ':' for node " + inQuotes(name);
        if (i + 1 >= words.size()) in.fail(what, in.afterLine());
        if (!isOrientation(words[i + 1])) in.fail(what, inQuotes(words[i + 1]));
        i += 2;
    }
    if (i < words.size() && isFixedWord(words[i])) {
        if (++i == words.size()) return;
        in.fail(
            "the end of the line after " + shown(words[i - 1]) + " in the record of node " + inQuotes(name),
            inQuotes(words[i]));
    }
    if (i < words.size())
        in.fail(std::string(oriented ? "" : "': orientation', ") +
                    "/FIXED, /FIXED_NI or the end of the line in the record of node " + inQuotes(name),
                inQuotes(words[i]));
}

// Common walk over a .pl file: comments and headers up to the first known name are passed over, then one
// record per node, `name x y`, optionally followed by `: orientation` and by /FIXED or /FIXED_NI;
// `record` gets the node index and the coordinates. The orientation takes no part in the score, but one
// that no node can have is refused, as the placer refuses it. Every record's numbers must be sound, and a
// name given twice must not leave another node unplaced, where it would be scored at (0, 0).
template <class Record>
void readPlRecords(TokenStream& in, const ckt& c, Record&& record) {
    std::string token, line;
    std::vector<std::string_view> words;
    bool haveName = false;
    while (in.next(token)) {
        if (token[0] == '#') {
            in.skipLine();
        } else if (c.node_index.count(token)) {
            haveName = true;
            break;
        }
    }
    if (!haveName) in.fail("a record of a node of the design", kEndOfFile);
    // The first record starts at that word: the rest of its line follows it.
    std::string rest;
    if (in.nextLine(rest))
        line = token + " " + rest;
    else
        line = token;
    splitRecord(in, line, words);
    std::vector<char> placed(c.nodes.size(), 0);
    size_t distinct = 0;
    std::string twice, name;
    for (size_t r = 0; r < c.nodes.size(); ++r) {
        if (r > 0 && !nextRecordLine(in, line, words))
            in.fail(std::to_string(c.nodes.size()) + " records, one for each node",
                    std::string(kEndOfFile) + " after " + std::to_string(r));
        name.assign(words[0]);
        auto it = c.node_index.find(name);
        if (it == c.node_index.end()) {
            sayWhere(in.path(), in.line(), "the name of a node of the design");
            fail("can't find a node " + shown(name) + ". existing ..");
        }
        const double x = recordCoordinate(in, words, 1, "x", name);
        const double y = recordCoordinate(in, words, 2, "y", name);
        checkRecordTail(in, words, name);
        record(it->second, x, y);
        if (!placed[it->second]) {
            placed[it->second] = 1;
            ++distinct;
        } else if (twice.empty()) {
            twice = name;
        }
    }
    if (distinct != c.node_index.size()) {
        size_t id = 0;
        while (placed[id] || c.node_index.at(c.nodes[id].name) != id) ++id;
        failAt(in.path(), in.line(), "a record of node " + inQuotes(c.nodes[id].name),
               "none among the " + std::to_string(c.nodes.size()) + " records, which place node " +
                   inQuotes(twice) + " twice");
    }
}

void readAux(const std::string& auxPath, const std::string& dir, std::string& nodesPath,
             std::string& netsPath, std::string& plPath, std::string& sclPath, std::string& shapesPath) {
    TokenStream in(auxPath);
    checkOpened(in);
    std::string token, wtsPath;
    in.next(token);
    in.next(token);
    while (in.next(token)) {
        size_t dot = token.rfind('.');
        if (dot == std::string::npos) continue;
        std::string_view ext(token.data() + dot, token.size() - dot);
        std::string* target = nullptr;
        if (ext == ".nodes") {
            target = &nodesPath;
        } else if (ext == ".nets") {
            target = &netsPath;
        } else if (ext == ".pl") {
            target = &plPath;
        } else if (ext == ".wts") {
            target = &wtsPath;  // net weights take no part in the score
        } else if (ext == ".scl") {
            target = &sclPath;
        } else if (ext == ".shapes") {
            target = &shapesPath;
        }
        // A listed path that is absolute names the file itself, not one under the .aux's directory.
        if (target) *target = token[0] == '/' ? token : dir + token;
    }
}

void readNodes(ckt* c, const std::string& path) {
    TokenStream in(path);
    openInput(in, "  .nodes file    : ");
    // The header `NumNodes : N`, in any case and its colon glued or not, as the placer reads it; a comment
    // that names it is no header.
    std::string token, line, rest;
    std::vector<std::string_view> words;
    bool found = false;
    while (!found && in.next(token)) {
        if (token[0] == '#') {
            in.skipLine();
        } else {
            found = sameWord(std::string_view(token).substr(0, token.find(':')), "NumNodes");
        }
    }
    if (!found) in.fail("NumNodes", kEndOfFile);
    line = token.substr(std::strlen("NumNodes"));
    if (in.nextLine(rest)) line += " " + rest;
    splitRecord(in, line, words);
    const char* const kCount = "a node count above 0 after NumNodes :";
    if (words.empty() || words[0] != ":")
        in.fail("':' after NumNodes", words.empty() ? in.afterLine() : inQuotes(words[0]));
    if (words.size() < 2) in.fail(kCount, in.afterLine());
    const std::string countWord(words[1]);
    const unsigned count = readCount(in, countWord, [&] { return kCount; });
    if (count == 0 || countWord.find_first_not_of("0123456789") != std::string::npos)
        in.fail(kCount, inQuotes(countWord));

    c->nodes.clear();
    const size_t expected = fillable(count, in, 6);  // "a 1 1" and a separator
    c->nodes.reserve(expected);
    c->node_index.reserve(expected);
    c->m_area = 0;
    c->f_area = 0;
    // NumTerminals, when it follows, is passed over unread.
    bool held = nextRecordLine(in, line, words);
    if (held && words.size() >= 3 && words[1] == ":" && sameWord(words[0], "NumTerminals")) held = false;
    for (unsigned j = 0; j < count; ++j) {
        if (!held && !nextRecordLine(in, line, words))
            in.fail("node " + std::to_string(j + 1) + " of " + std::to_string(count), kEndOfFile);
        held = false;
        const std::string name(words[0]);
        c->node_index.emplace(name, j);
        c->nodes.emplace_back();
        node& n = c->nodes.back();
        n.name = name;
        auto width = [&] { return "the width of node " + inQuotes(n.name); };
        auto height = [&] { return "the height of node " + inQuotes(n.name); };
        if (words.size() < 2) in.fail(width(), in.afterLine());
        n.width = readValue(in, words[1], width);
        if (words.size() < 3) in.fail(height(), in.afterLine());
        n.height = readValue(in, words[2], height);
        if (words.size() > 3) {
            if (sameWord(words[3], "terminal")) {
                n.terminal = true;
            } else if (sameWord(words[3], "terminal_NI")) {
                n.terminal = true;
                n.terminal_NI = true;
            } else {
                in.fail(
                    "terminal, terminal_NI or the end of the line after the size of node " + inQuotes(n.name),
                    inQuotes(words[3]));
            }
            if (words.size() > 4)
                in.fail("the end of the line after " + shown(words[3]) + " of node " + inQuotes(n.name),
                        inQuotes(words[4]));
        }
        // A fixed node or pin may be a point; a movable cell without area would lower every density.
        auto least = [&](const char* field) {
            return std::string("a ") + field +
                   (n.terminal ? " of 0 or more for terminal " : " above 0 for movable node ") +
                   inQuotes(n.name);
        };
        if (!isWholeNumber(words[1]) || (n.terminal ? !(n.width >= 0) : !(n.width > 0)))
            in.fail(least("width"), inQuotes(words[1]));
        if (!isWholeNumber(words[2]) || (n.terminal ? !(n.height >= 0) : !(n.height > 0)))
            in.fail(least("height"), inQuotes(words[2]));
        if (!n.terminal) c->m_area += n.width * n.height;
    }
}

std::string netName(unsigned i, const std::string& name) {
    return name.empty() ? "net " + std::to_string(i + 1) : "net " + inQuotes(name);
}

void readNets(ckt* c, const std::string& path) {
    TokenStream in(path);
    openInput(in, "  .nets file     : ");
    std::string token;
    skipPast(in, token, "NumNets");
    in.next(token);
    unsigned count =
        in.next(token) ? readCount(in, token, [] { return "a net count of 0 or more after NumNets :"; }) : 0;
    in.next(token);
    in.next(token);
    in.next(token);

    c->nets.clear();
    c->nets.reserve(fillable(count, in, 10));  // "NetDegree" and a line end
    if (count == 0) return;

    std::string line;
    auto findHeader = [&](unsigned i) {
        while (in.nextLine(line)) {
            if (line.find("NetDegree") != std::string::npos) return;
        }
        in.fail("the NetDegree line of net " + std::to_string(i + 1) + " of " + std::to_string(count),
                kEndOfFile);
    };
    findHeader(0);

    std::vector<std::string_view> tokens;
    std::string name;
    for (unsigned i = 0; i < count; ++i) {
        splitTokens(line, tokens);
        unsigned degree =
            tokens.size() > 2
                ? readCount(in, tokens[2], [] { return "a pin count of 0 or more after NetDegree :"; })
                : 0;
        c->nets.emplace_back();
        net& e = c->nets.back();
        if (tokens.size() > 3) e.name.assign(tokens[3]);
        // A name and a line end per pin; beyond a degree of 2^16 the vectors grow as the pins come.
        const size_t reserve = std::min<size_t>(fillable(degree, in, 2), size_t(1) << 16);
        e.pin_nodes.reserve(reserve);
        e.x_offsets.reserve(reserve);
        e.y_offsets.reserve(reserve);
        for (unsigned j = 0; j < degree; ++j) {
            auto pin = [&] { return "pin " + std::to_string(j + 1) + " of " + netName(i, e.name); };
            if (!in.nextLine(line))
                in.fail("pin " + std::to_string(j + 1) + " of the " + std::to_string(degree) + " of " +
                            netName(i, e.name),
                        kEndOfFile);
            splitTokens(line, tokens);
            if (tokens.empty()) {
                name.clear();
            } else {
                name.assign(tokens[0]);
            }
            auto it = c->node_index.find(name);
            if (it == c->node_index.end()) {
                sayWhere(path, in.line(), "a node of the design for " + pin());
                std::cout << "can't find a node " << shown(name) << ". existing .." << std::flush;
                std::exit(1);
            }
            double dx = 0, dy = 0;
            if (tokens.size() > 2 && tokens[2] == ":") {
                if (tokens.size() > 3)
                    dx = readValue(in, tokens[3], [&] { return "the x offset of " + pin(); });
                if (tokens.size() > 4)
                    dy = readValue(in, tokens[4], [&] { return "the y offset of " + pin(); });
            }
            e.pin_nodes.push_back(it->second);
            e.x_offsets.push_back(dx);
            e.y_offsets.push_back(dy);
        }
        if (i + 1 < count) findHeader(i + 1);
    }
}

void readDesignPl(ckt* c, const std::string& path) {
    TokenStream in(path);
    openInput(in, "  .pl file       : ");
    readPlRecords(in, *c, [c](unsigned id, double x, double y) {
        c->nodes[id].x = x;
        c->nodes[id].y = y;
    });
}

void readScl(ckt* c, const std::string& path) {
    TokenStream in(path);
    openInput(in, "  .scl file      : ");
    std::string token;
    skipPast(in, token, "NumRows");
    const char* const kCount = "a row count above 0 after NumRows :";
    c->num_rows = readCount(in, countToken(in, token, kCount), [&] { return kCount; });
    if (c->num_rows == 0) in.fail(kCount, inQuotes(token));
    c->rows.clear();
    c->rows.reserve(fillable(c->num_rows, in, 54));  // 27 tokens of a row
    c->design_area = 0;

    for (unsigned i = 0; i < c->num_rows; ++i) {
        if (!in.next(token) || !in.next(token))
            in.fail(rowName(i) + " of " + std::to_string(c->num_rows), kEndOfFile);
        c->rows.emplace_back();
        row& r = c->rows.back();
        r.y = keyedNumber(in, token, "Coordinate", i);
        // A row without extent is allowed (NumSites 0), but not one whose sites have none.
        r.height = keyedPositive(in, token, "Height", i);
        r.site_width = keyedPositive(in, token, "Sitewidth", i);
        r.site_spacing = keyedPositive(in, token, "Sitespacing", i);
        r.site_orient = keyedValue(in, token, "Siteorient", i);
        r.site_symmetry = keyedValue(in, token, "Sitesymmetry", i);
        r.origin_x = keyedNumber(in, token, "SubrowOrigin", i);
        keyedNumber(in, token, "NumSites", i);
        r.num_sites = readCount(in, token, [&] { return "a NumSites of 0 or more for " + rowName(i); });
        in.next(token);

        r.end_x = r.origin_x + r.num_sites * r.site_spacing;
        c->design_area += r.num_sites * r.site_spacing * r.height;
        if (i == 0) {
            c->lx = r.origin_x;
            c->rx = r.end_x;
            c->ly = r.y;
        } else {
            c->lx = std::min(c->lx, r.origin_x);
            c->rx = std::max(c->rx, r.end_x);
        }
    }
    c->row_height = c->rows.front().height;
    c->hy = c->rows.back().y + c->row_height;

    for (const row& r : c->rows) {
        auto block = [&](double xl, double xh) {
            c->pl_blocks.emplace_back();
            node& b = c->pl_blocks.back();
            b.x = xl;
            b.y = r.y;
            b.width = xh - xl;
            b.height = r.height;
            b.name = "PL_BLK";
            b.terminal = true;
        };
        if (r.origin_x > c->lx) block(c->lx, r.origin_x);
        if (r.end_x < c->rx) block(r.end_x, c->rx);
    }
}

void readShapes(ckt* c, const std::string& path) {
    TokenStream in(path);
    openInput(in, "  .shapes file    : ");
    std::string token;
    skipPast(in, token, "NumNonRectangularNodes");
    in.next(token);
    unsigned count =
        in.next(token)
            ? readCount(in, token, [] { return "a node count of 0 or more after NumNonRectangularNodes :"; })
            : 0;

    struct Rect {
        double x, y, w, h;
    };
    static const char* const kFields[] = {"x", "y", "width", "height"};
    auto readRect = [&](unsigned k, const std::string& owner) {
        auto what = [&] { return "rectangle " + std::to_string(k + 1) + " of node " + inQuotes(owner); };
        if (!in.next(token)) in.fail("the name of " + what(), kEndOfFile);
        Rect r{};
        double* fields[] = {&r.x, &r.y, &r.w, &r.h};
        for (int f = 0; f < 4; ++f) {
            auto field = [&] { return std::string("the ") + kFields[f] + " of " + what(); };
            if (!in.next(token)) in.fail(field(), kEndOfFile);
            *fields[f] = readValue(in, token, field);
            if (f >= 2 && !(*fields[f] >= 0))
                in.fail(std::string("a ") + kFields[f] + " of 0 or more for " + what(), inQuotes(token));
        }
        return r;
    };

    std::string owner;
    for (unsigned e = 0; e < count; ++e) {
        auto entry = [&] { return "entry " + std::to_string(e + 1) + " of " + std::to_string(count); };
        if (!in.next(owner)) in.fail(entry(), kEndOfFile);
        const size_t ownerLine = in.line();
        if (!in.next(token) || !in.next(token)) in.fail("the rectangle count of " + entry(), kEndOfFile);
        const unsigned rects = readCount(
            in, token, [&] { return "a rectangle count of 0 or more for node " + inQuotes(owner); });
        auto it = c->node_index.find(owner);
        if (it == c->node_index.end()) {
            sayWhere(path, ownerLine, "a node of the design");
            fail("can't find the node " + shown(owner) + ". exiting ..");
        }
        const unsigned id = it->second;
        auto emit = [&](const Rect& r) {
            c->nodes[id].shapes.push_back(unsigned(c->shape_rects.size()));
            c->shape_rects.emplace_back();
            node& s = c->shape_rects.back();
            s.x = r.x;
            s.y = r.y;
            s.width = r.w;
            s.height = r.h;
            s.name = "SHAPE";
            s.terminal = true;
        };
        // An entry of no rectangles owns none; reading one anyway would eat the next entry.
        if (rects == 0) continue;
        Rect pending = readRect(0, owner);
        for (unsigned k = 1; k < rects; ++k) {
            Rect r = readRect(k, owner);
            // Vertically stacked slices of one column are merged, but never the entry's last one.
            if (r.x == pending.x && r.w == pending.w && k != rects - 1) {
                pending.h += r.h;
            } else {
                emit(pending);
                pending = r;
            }
        }
        emit(pending);
    }
}

void printSummary(ckt* c) {
    c->f_area = 0;
    for (const node& n : c->nodes) {
        if (!n.terminal || n.terminal_NI) continue;
        if (n.shapes.empty()) {
            c->f_area += n.width * n.height;
        } else {
            for (unsigned s : n.shapes) c->f_area += c->shape_rects[s].width * c->shape_rects[s].height;
        }
    }
    std::cout << kLineDash << "\n";
    std::cout << "  total nodes    : " << c->nodes.size() << "\n";
    std::cout << "  total nets     : " << c->nets.size() << "\n";
    std::cout << "  design area    : " << c->design_area << "\n";
    std::cout << "  total f_area   : " << c->f_area << "\n";
    std::cout << "  total m_area   : " << c->m_area << "\n";
    if (c->design_area - c->f_area > 1e-5)
        std::cout << "  design util    : " << c->m_area / (c->design_area - c->f_area) << "\n";
    std::cout << "  num rows       : " << c->num_rows << "\n";
    std::cout << "  row height     : " << c->row_height << "\n";
    std::cout << kLineDash << std::endl;
}

void readLegal(ckt* c, const std::string& path) {
    TokenStream in(path);
    openInput(in, "  .legal file    : ");
    readPlRecords(in, *c, [c](unsigned id, double x, double y) {
        node& n = c->nodes[id];
        if (n.terminal) return;
        n.x = x;
        n.y = y;
    });
}

std::array<double, 4> densestMeans(const std::vector<double>& sorted) {
    static const double kShares[4] = {0.02, 0.05, 0.10, 0.20};
    std::array<double, 4> means{};
    const size_t count = sorted.size();
    for (int s = 0; s < 4; ++s) {
        int k = int(kShares[s] * double(count));
        if (k > 0) {
            double sum = 0;
            for (int i = 0; i < k; ++i) sum += sorted[count - 1 - i];
            means[s] = sum / k;
        } else {
            means[s] = sorted.back();
        }
    }
    return means;
}

double penalty(const std::array<double, 4>& m, double target) {
    auto over = [target](double v) { return std::max(0.0, v / target - 1.0); };
    return (10 * over(m[0]) + 4 * over(m[1]) + 2 * over(m[2]) + over(m[3])) / 17.0;
}

}  // namespace

int read_bookshelf(ckt* c, int argc, char* argv[]) {
    (void)argc;
    std::cout << "Reading bookshelf format .." << std::endl;

    const std::string auxPath = argv[1];
    std::string dir = "./";
    std::string name = auxPath;
    size_t sep = auxPath.find_last_of("/\\");
    size_t dot = auxPath.rfind('.');
    if (sep != std::string::npos) {
        dir = auxPath.substr(0, sep) + "/";
        // A dot in the directory part (./, ../) does not start an extension.
        if (dot == std::string::npos || dot < sep) {
            name = auxPath.substr(sep + 1);
        } else {
            name = auxPath.substr(sep + 1, dot - sep - 1);
        }
    } else if (dot != std::string::npos) {
        name = auxPath.substr(0, dot);
    }
    c->benchmark = name;
    std::cout << "  benchmark name : " << shownPath(c->benchmark) << "\n";
    std::cout << "  directory      : " << shownPath(dir) << "\n";
    std::cout << "  .aux file      : " << shownPath(auxPath) << std::endl;

    std::string nodesPath, netsPath, plPath, sclPath, shapesPath;
    readAux(auxPath, dir, nodesPath, netsPath, plPath, sclPath, shapesPath);
    readNodes(c, nodesPath);
    readNets(c, netsPath);
    readDesignPl(c, plPath);
    readScl(c, sclPath);
    if (!shapesPath.empty()) readShapes(c, shapesPath);
    printSummary(c);
    readLegal(c, argv[2]);
    return 1;
}

double measure_HPWL(ckt* c) {
    double xSum = 0, ySum = 0;
    for (const net& e : c->nets) {
        if (e.pin_nodes.empty()) continue;
        double xl = DBL_MAX, xh = -DBL_MAX, yl = DBL_MAX, yh = -DBL_MAX;
        for (size_t j = 0; j < e.pin_nodes.size(); ++j) {
            const node& n = c->nodes[e.pin_nodes[j]];
            const double px = n.x + 0.5 * n.width + e.x_offsets[j];
            const double py = n.y + 0.5 * n.height + e.y_offsets[j];
            xl = std::min(xl, px);
            xh = std::max(xh, px);
            yl = std::min(yl, py);
            yh = std::max(yh, py);
        }
        xSum += xh - xl;
        ySum += yh - yl;
    }
    const double hpwl = xSum + ySum;
    std::cout << "  HPWL              : " << hpwl << " ( " << xSum << ", " << ySum << " ) " << std::endl;
    return hpwl;
}

std::pair<double, double> measure_ABU(ckt* c, double binSizeInRows, double targetUtil, double targetPinUtil) {
    const double b = binSizeInRows * c->row_height;
    const double width = c->rx - c->lx;
    const double height = c->hy - c->ly;
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        fail("the layout box has no extent. exiting ..");
    if (!(b > 0) || !std::isfinite(b)) fail("the bin dimension is not positive. exiting ..");
    const double nxd = std::ceil(width / b);
    const double nyd = std::ceil(height / b);
    // A grid far beyond what the nodes can fill is a broken layout, not a design to score.
    const double maxBins = std::max(double(1u << 20), 4.0 * double(c->nodes.size()));
    if (nxd * nyd > maxBins) fail("the layout needs too many bins. exiting ..");
    const int nx = int(nxd);
    const int ny = int(nyd);
    const int numBins = nx * ny;
    std::cout << "  numBins           : " << numBins << " ( " << nx << " x " << ny << " )"
              << "\n";
    std::cout << "  bin dimension     : " << b << " x " << b << std::endl;

    struct Bin {
        double xl, xh, yl, yh, area, movable, fixed, free;
        int pins;
    };
    std::vector<Bin> bins(static_cast<size_t>(numBins));
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            Bin& bin = bins[size_t(j) * nx + i];
            bin.xl = c->lx + i * b;
            bin.xh = std::min(c->rx, bin.xl + b);
            bin.yl = c->ly + j * b;
            bin.yh = std::min(c->hy, bin.yl + b);
            bin.area = std::max(0.0, (bin.xh - bin.xl) * (bin.yh - bin.yl));
            bin.free = bin.area;
            bin.movable = bin.fixed = 0;
            bin.pins = 0;
        }
    }

    // Index ranges are clamped in floating point first: coordinates far outside (or not numbers at all)
    // must not reach the int conversion.
    auto indexRange = [](double lo, double hi, int count, int& first, int& last) {
        double f = std::floor(lo), l = std::floor(hi);
        if (!(f >= 0)) f = 0;
        if (!(l <= count - 1)) l = count - 1;
        if (!(f <= l)) return false;
        first = int(f);
        last = int(l);
        return true;
    };
    auto addArea = [&](double x, double y, double w, double h, bool fixed) {
        int i0, i1, j0, j1;
        if (!indexRange((x - c->lx) / b, (x + w - c->lx) / b, nx, i0, i1)) return;
        if (!indexRange((y - c->ly) / b, (y + h - c->ly) / b, ny, j0, j1)) return;
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                Bin& bin = bins[size_t(j) * nx + i];
                const double ox = std::min(x + w, bin.xh) - std::max(x, bin.xl);
                const double oy = std::min(y + h, bin.yh) - std::max(y, bin.yl);
                if (ox > 1e-5 && oy > 1e-5) (fixed ? bin.fixed : bin.movable) += ox * oy;
            }
        }
    };
    for (const node& n : c->nodes) {
        if (n.terminal_NI || !n.shapes.empty()) continue;
        addArea(n.x, n.y, n.width, n.height, n.terminal);
    }
    for (const node& n : c->nodes) {
        for (unsigned s : n.shapes) {
            const node& r = c->shape_rects[s];
            addArea(r.x, r.y, r.width, r.height, true);
        }
    }
    for (const node& r : c->pl_blocks) addArea(r.x, r.y, r.width, r.height, true);

    for (const net& e : c->nets) {
        for (size_t j = 0; j < e.pin_nodes.size(); ++j) {
            const node& n = c->nodes[e.pin_nodes[j]];
            const double cx = std::floor((n.x + 0.5 * n.width + e.x_offsets[j] - c->lx) / b);
            const double cy = std::floor((n.y + 0.5 * n.height + e.y_offsets[j] - c->ly) / b);
            if (cx >= 0 && cx <= nx - 1 && cy >= 0 && cy <= ny - 1) ++bins[size_t(cy) * nx + size_t(cx)].pins;
        }
    }

    const double pinArea = c->rows.front().site_width * c->rows.front().height;
    std::vector<double> util(size_t(numBins), 0.0);
    std::vector<double> pinUtil(size_t(numBins), 0.0);
    for (size_t k = 0; k < bins.size(); ++k) {
        Bin& bin = bins[k];
        if (!(bin.area > 0.2 * b * b)) continue;
        bin.free = bin.area - bin.fixed;
        if (!(bin.free > 0.2 * bin.area)) continue;
        util[k] = bin.movable / bin.free;
        pinUtil[k] = bin.pins / bin.free * pinArea;
    }

    // Degenerate rows (sizes near the ends of the double range) can still make 0 * inf; NaN must not reach
    // the sort.
    for (size_t k = 0; k < bins.size(); ++k) {
        if (std::isnan(util[k]) || std::isnan(pinUtil[k])) fail(kNotFinite);
    }
    std::sort(util.begin(), util.end());
    const std::array<double, 4> abu = densestMeans(util);
    std::cout << "  target util       : " << targetUtil << "\n";
    std::cout << "  ABU_2,5,10,20     : " << abu[0] << ", " << abu[1] << ", " << abu[2] << ", " << abu[3]
              << "\n";
    const double abuPenalty = penalty(abu, targetUtil);

    std::sort(pinUtil.begin(), pinUtil.end());
    if (targetPinUtil < DBL_EPSILON) {
        // The share is divided by L itself, not by the ceil(L) values summed.
        const double share = 0.6 * numBins;
        double sum = 0;
        for (size_t taken = 0; taken < pinUtil.size() && double(taken) < share; ++taken)
            sum += pinUtil[pinUtil.size() - 1 - taken];
        targetPinUtil = sum / share;
    }
    const std::array<double, 4> apu = densestMeans(pinUtil);
    std::cout << "  target pin util   : " << targetPinUtil << "\n";
    std::cout << "  APU_2,5,10,20     : " << apu[0] << ", " << apu[1] << ", " << apu[2] << ", " << apu[3]
              << std::endl;
    const double apuPenalty = penalty(apu, targetPinUtil);
    return {abuPenalty, apuPenalty};
}

double measure_displacement(ckt* c, const char* path) {
    TokenStream in(path);
    checkOpened(in, " does not exist. exiting .. ");
    double largest = 0;
    readPlRecords(in, *c, [c, &largest](unsigned id, double x, double y) {
        const node& n = c->nodes[id];
        largest = std::max(largest, std::fabs(x - n.x) + std::fabs(y - n.y));
    });
    return largest;
}

#ifndef ORBIS_EVALUATION_NO_MAIN
namespace {

const char* const kNotPositive = " is not a positive number. exiting ..";
const char* const kNotPinTarget = " is neither 0 nor a positive number. exiting ..";

// The whole argument must be a number: a target of 0 or of text would put inf into every score. A pin target
// of 0 keeps its old meaning, the same as leaving it out: derive one from the design.
bool readTarget(const char* text, double& value, bool zeroAllowed = false) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && (value > 0 || (zeroAllowed && value == 0));
}

const char* const kUsage =
    "Usage : orbis_evaluation [.aux] [final .pl] [target_util] [target_pin_util (optional)]";

bool asksForHelp(int argc, char* argv[]) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

int printHelp() {
    std::cout
        << kUsage << "\n"
        << "  [.aux]             the design: the .nodes, .nets, .pl, .scl and .shapes files it lists\n"
        << "  [final .pl]        the placement to score; terminals keep the places of the design's .pl\n"
        << "  [target_util]      the target utilization of the density bins, a positive number\n"
        << "  [target_pin_util]  the target pin utilization, a positive number; without it, or with 0,\n"
        << "                     one is derived from the design\n";
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (asksForHelp(argc, argv)) return printHelp();
    if (argc != 4 && argc != 5) {
        std::cout << "Incorrect arguments. existing .." << std::endl;
        std::cout << kUsage << "\n" << std::endl;
        return 1;
    }
    double targetUtil, targetPinUtil = 0.0;
    if (!readTarget(argv[3], targetUtil)) fail("target_util " + shown(argv[3]) + kNotPositive);
    if (argc == 5 && !readTarget(argv[4], targetPinUtil, true))
        fail("target_pin_util " + shown(argv[4]) + kNotPinTarget);

    std::cout << kLineEq << "\n";
    std::cout << "    ORBIS Detailed Placement Contest Evaluation Script\n";
    std::cout << kLineEq << std::endl;

    ckt c;
    read_bookshelf(&c, argc, argv);

    std::cout << kLineEq << "\n";
    std::cout << "Evaluating the solution file ..                        " << std::endl;
    const double hpwl = measure_HPWL(&c);
    const std::pair<double, double> penalties = measure_ABU(&c, 9.0, targetUtil, targetPinUtil);
    const double scaled = hpwl * (1 + penalties.first);
    // Bounded input keeps the sums finite; a target near the smallest double can still divide into inf.
    if (!std::isfinite(scaled) || !std::isfinite(penalties.second)) fail(kNotFinite);
    std::cout << "  penalty from ABU  : " << penalties.first << "\n";
    std::cout << "  penalty from APU  : " << penalties.second << "\n";
    std::cout << "  alpha             : " << 1 << "\n";
    std::cout << "  Scaled HPWL       : " << scaled << " ( " << penalties.first * 100 << "% )"
              << "\n";
    std::cout << kLineEq << std::endl;
    return 0;
}
#endif

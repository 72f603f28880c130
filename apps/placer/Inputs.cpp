#include "apps/placer/Inputs.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/Outputs.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/io/DefInput.h"

namespace placer {

namespace {

int64_t const kLimitMax = 2147483647;

}  // namespace

int64_t decimalToUnits(std::string_view text, int decimals) {
    // value = digits * 10^exp10, taken apart as text: a double would round 0.29 * 100 to 28.999...
    std::string digits;
    long exp10 = 0;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            fraction = true;
        } else if (text[i] >= '0' && text[i] <= '9') {
            if (digits.empty() && text[i] == '0') {
                if (fraction) --exp10;
                continue;
            }
            digits += text[i];
            if (fraction) --exp10;
        }
    }
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        long e = 0;
        for (; i < text.size(); ++i) e = std::min<long>(e * 10 + (text[i] - '0'), 1000000);
        exp10 += negative ? -e : e;
    }
    if (digits.empty()) return 0;
    long const shift = exp10 + decimals;
    long const wholeDigits = long(digits.size()) + shift;
    if (wholeDigits <= 0) return 0;
    if (wholeDigits > 10) return kLimitMax;  // at least 10^10
    std::string const whole = shift >= 0 ? digits + std::string(std::size_t(shift), '0')
                                         : digits.substr(0, std::size_t(wholeDigits));
    return std::min<int64_t>(std::stoll(whole), kLimitMax);
}

std::string rowsText(int64_t units, int64_t rowHeight) {
    __extension__ typedef unsigned __int128 Wide;
    Wide const l = Wide(units < 0 ? 0 : units), h = Wide(rowHeight < 1 ? 1 : rowHeight);
    auto text = [](Wide n, int d) {
        std::string t;
        for (Wide v = n; v > 0 || t.size() < std::size_t(d) + 1; v /= 10)
            t.insert(t.begin(), char('0' + int(v % 10)));
        if (d > 0) t.insert(t.size() - std::size_t(d), ".");
        return t;
    };
    // units / rowHeight itself where it has few decimals (7 units of rows 4 high: 1.75, not 1.8) ...
    Wide p = 1;
    for (int d = 0; d <= 9; ++d, p *= 10)
        if (l * p % h == 0) return text(l * p / h, d);
    // ... else the number of fewest decimals d in [units / rowHeight, (units + 1) / rowHeight).
    p = 1;
    for (int d = 0;; ++d, p *= 10) {
        Wide const n = (l * p + h - 1) / h;
        if (n * h < (l + 1) * p || d == 18) return text(n, d);
    }
}

void checkDefOfDesign(vexa::PlaceDB const& db, std::string const& defPath) {
    std::ifstream in(defPath);
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Failure(defPath + ": cannot read file");
    // Read as the copy reads it: what passes here is what the copy writes.
    vexa::DefInput const def(text.str());
    if (!def.fault().empty())
        throw Failure(defPath + ":" + std::to_string(def.faultLine()) + ": " + def.fault());
    unsigned const cells = unsigned(db.numNodes() - db.numIOPin());
    if (cells == 0) return;
    std::string const head = "--def-in " + defPath;
    if (!def.hasComponents())
        throw Failure(head + " has no COMPONENTS section: a copy of it would hold none of the cells of " +
                      db.designName());
    std::vector<std::string> const& names = def.componentNames();
    // A section of no components names no other design either: the copy fills it.
    if (names.empty()) return;
    for (std::string const& name : names) {
        if (db.nodeId(name) < cells) return;
        // DEF escapes a bus bracket (a\[0\]) that a Bookshelf name holds as it is.
        std::string plain;
        for (char c : name)
            if (c != '\\') plain += c;
        if (plain != name && db.nodeId(plain) < cells) return;
    }
    throw Failure(head + " is the DEF of another design: none of the " + std::to_string(names.size()) +
                  " components of its COMPONENTS ('" + escaped(names.front()) + "' first) is a cell of " +
                  db.designName());
}

OffSites cellsOffSites(vexa::PlaceDB const& db) {
    OffSites c;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() == vexa::PlaceStatusEnum::FIXED) continue;
        ++c.cells;
        c.off += !vexa::rowFit(db, n).onSites();
    }
    return c;
}

}  // namespace placer

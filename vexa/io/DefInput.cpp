/*
 * Takes a DEF apart line by line. It records each line as a Line, splits it into words with
 * splitWords, and feeds the words to a state machine. readOutside handles words outside the
 * COMPONENTS section, readSection those inside, readComponent collects the component names, and
 * endSection checks them against the header's count. The section flags carry from line to line, so
 * a statement or END COMPONENTS can span lines. setFault keeps only the first fault found.
 */
#include "vexa/io/DefInput.h"

#include <cstdlib>

namespace vexa {

namespace {

// '\n' is not in the list because the text is split at it before words are taken.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

/// The words of a line before its comment, with the offset each starts at. A quoted string is one word, and
/// a backslash keeps the character after it in its word: neither starts a comment.
void splitWords(std::string const& line, std::vector<std::string>& words, std::vector<std::size_t>& starts) {
    words.clear();
    starts.clear();
    std::string word;
    bool quoted = false;
    auto close = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        char const c = line[i];
        // A '#' outside quotes ends the line's words.
        if (!quoted && c == '#') break;
        if (!quoted && isBlank(c)) {
            close();
            continue;
        }
        // These offsets let readOutside take the raw text that follows END COMPONENTS.
        if (word.empty()) starts.push_back(i);
        word += c;
        // The escaped character joins the word. Because the else-if tests c, which is the
        // backslash, an escaped quote does not toggle quoting. A backslash at the line's end stays
        // alone.
        if (c == '\\' && i + 1 < line.size())
            word += line[++i];
        else if (c == '"')
            quoted = !quoted;
    }
    close();
}

bool isWord(std::vector<std::string> const& words, std::size_t i, char const* word) {
    return i < words.size() && words[i] == word;
}

/// A count as DEF writes it: decimal digits alone.
bool readCount(std::string const& word, unsigned long& count) {
    // At most nine digits keeps the value below 10^9, which fits even a 32-bit unsigned long. "3;"
    // is rejected because ';' is not a digit.
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::strtoul(word.c_str(), nullptr, 10);
    return true;
}

}  // namespace

DefInput::DefInput(std::string const& text) {
    std::vector<std::string> words;
    std::vector<std::size_t> starts;
    unsigned line = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // The last line counts even without a '\n'. Text that ends in '\n' gives no empty line
        // after it, because the loop stops at pos == size.
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        m_lines.push_back(Line{text.substr(pos, eol - pos), kText, std::string()});
        pos = eol + 1;
        ++line;
        Line& l = m_lines.back();
        splitWords(l.text, words, starts);
        std::size_t first = 0;
        // A line inside the section belongs to it first. If readSection closes the section on this
        // line, the words from `first` on go to readOutside.
        if (m_inSection) {
            l.kind = kComponents;
            first = readSection(words, 0, line);
            if (m_inSection) continue;
        }
        readOutside(words, starts, first, line, l);
    }
    unsigned const last = line > 0 ? line : 1;
    if (m_inSection)
        setFault(last, "the file ends inside the COMPONENTS section begun at line " +
                           std::to_string(m_sectionLine) + ", before its END COMPONENTS");
    else if (!m_endDesign)
        setFault(last, std::string("the file ends without END DESIGN") +
                           (m_sectionLine != 0 ? " after its COMPONENTS section" : ""));
}

void DefInput::readOutside(std::vector<std::string> const& words, std::vector<std::size_t> const& starts,
                           std::size_t first, unsigned line, Line& l) {
    // Words after the first of a line follow an END COMPONENTS on it.
    if (first > 0) {
        // rest starts at the word's offset, so its original spacing and comment are kept.
        l.kind = kComponentsEnd;
        l.rest = first < words.size() ? l.text.substr(starts[first]) : std::string();
    }
    if (isWord(words, first, "COMPONENTS")) {
        // A COMPONENTS that follows END COMPONENTS on the same line leaves the kind as
        // kComponentsEnd.
        if (first == 0) l.kind = kComponentsBegin;
        if (m_sectionLine != 0)
            setFault(line, "a second COMPONENTS section begins here (the first at line " +
                               std::to_string(m_sectionLine) + "): a copy would hold the components twice");
        m_sectionLine = line;
        m_inSection = true;
        // This is cleared so that END DESIGN must come after the section.
        m_endDesign = false;
        // Example: "COMPONENTS 3 ;" reads 3. The ';' then passes through readComponent, which
        // marks a statement start for the first "-".
        m_countKnown = words.size() > first + 1 && readCount(words[first + 1], m_declared);
        if (!m_countKnown) setFault(line, "COMPONENTS is not followed by the number of components");
        m_statementStart = false;
        m_nameNext = false;
        m_endNext = false;
        std::size_t const next = readSection(words, first + 2, line);
        // A section that also ends on this line hands the words after its END COMPONENTS back
        // here.
        if (!m_inSection) readOutside(words, starts, next, line, l);
        return;
    }
    // This scans for END pairs anywhere on the line, not only at its start.
    for (std::size_t i = first; i + 1 < words.size(); ++i) {
        if (words[i] != "END") continue;
        if (words[i + 1] == "COMPONENTS")
            setFault(line, "END COMPONENTS without a COMPONENTS section before it");
        if (words[i + 1] == "DESIGN") m_endDesign = true;
    }
    // The test is on the raw text, so a ROW line must begin at its first character.
    if (first == 0 && l.text.compare(0, 3, "ROW") == 0) l.kind = kRow;
}

std::size_t DefInput::readSection(std::vector<std::string> const& words, std::size_t first, unsigned line) {
    for (std::size_t i = first; i < words.size(); ++i) {
        std::string const& w = words[i];
        // The previous word was END. If this one is COMPONENTS, the section ends. Otherwise that
        // END was an ordinary word and is counted before this one. The flag survives a line break.
        if (m_endNext) {
            m_endNext = false;
            if (w == "COMPONENTS") {
                endSection(line);
                return i + 1;
            }
            readComponent("END");
        }
        // END COMPONENTS may stand anywhere, after a component on its line or split over two lines.
        if (w == "END" && !m_nameNext) {
            m_endNext = true;
            continue;
        }
        // Only the first word of a line counts as a new COMPONENTS header.
        if (i == 0 && w == "COMPONENTS")
            setFault(line, "a COMPONENTS section begins inside the one begun at line " +
                               std::to_string(m_sectionLine) + ", which has not ended");
        readComponent(w);
    }
    return words.size();
}

void DefInput::endSection(unsigned line) {
    m_inSection = false;
    // listed is the number of names read from "-" statements.
    std::size_t const listed = m_names.size();
    std::string const section = "the COMPONENTS section begun at line " + std::to_string(m_sectionLine);
    if (m_countKnown && listed < m_declared)
        setFault(line, section + " ends after " + std::to_string(listed) + " of the " +
                           std::to_string(m_declared) + " components its header counts");
    if (m_countKnown && listed > m_declared)
        setFault(line, section + " lists " + std::to_string(listed) + " components, more than the " +
                           std::to_string(m_declared) + " its header counts");
}

void DefInput::setFault(unsigned line, std::string const& what) {
    // Later faults are ignored once a fault is held.
    if (!m_fault.empty()) return;
    m_fault = what;
    m_faultLine = line;
}

void DefInput::readComponent(std::string const& w) {
    // A component is a statement `- name master ... ;`; the header's own statement ends at its `;`.
    if (m_nameNext) {
        // Example: in "- u1 INV ;", "-" sets m_nameNext, "u1" is stored, and ";" sets
        // m_statementStart.
        m_names.push_back(w);
        m_nameNext = false;
    } else if (m_statementStart) {
        m_nameNext = w == "-";
    }
    // A word ending in ';' ends a statement, so the next "-" begins a component.
    m_statementStart = w.back() == ';';
}

}  // namespace vexa

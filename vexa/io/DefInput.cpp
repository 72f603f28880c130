#include "vexa/io/DefInput.h"

#include <cstdlib>

namespace vexa {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

/// The words of a line before its comment. A quoted string is one word, and a backslash keeps the character
/// after it in its word: neither starts a comment.
void splitWords(std::string const& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char const c = line[i];
        if (!quoted && c == '#') break;
        if (!quoted && isBlank(c)) {
            if (!word.empty()) words.push_back(word);
            word.clear();
            continue;
        }
        word += c;
        if (c == '\\' && i + 1 < line.size())
            word += line[++i];
        else if (c == '"')
            quoted = !quoted;
    }
    if (!word.empty()) words.push_back(word);
}

bool isWord(std::vector<std::string> const& words, std::size_t i, char const* word) {
    return i < words.size() && words[i] == word;
}

/// A count as DEF writes it: decimal digits alone.
bool readCount(std::string const& word, unsigned long& count) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::strtoul(word.c_str(), nullptr, 10);
    return true;
}

}  // namespace

DefInput::DefInput(std::string const& text) {
    std::vector<std::string> words;
    bool inSection = false, endDesign = false, countKnown = false;
    unsigned long declared = 0;
    unsigned line = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        m_lines.push_back(Line{text.substr(pos, eol - pos), kText});
        pos = eol + 1;
        ++line;
        Line& l = m_lines.back();
        splitWords(l.text, words);
        bool const components = isWord(words, 0, "COMPONENTS");
        bool const endComponents = isWord(words, 0, "END") && isWord(words, 1, "COMPONENTS");
        if (inSection) {
            if (components) {
                setFault(line, "a COMPONENTS section begins inside the one begun at line " +
                                   std::to_string(m_sectionLine) + ", which has not ended");
                l.kind = kComponentsBegin;
            } else if (endComponents) {
                l.kind = kComponentsEnd;
                inSection = false;
                std::size_t const listed = m_names.size();
                std::string const section =
                    "the COMPONENTS section begun at line " + std::to_string(m_sectionLine);
                if (countKnown && listed < declared)
                    setFault(line, section + " ends after " + std::to_string(listed) + " of the " +
                                       std::to_string(declared) + " components its header counts");
                if (countKnown && listed > declared)
                    setFault(line, section + " lists " + std::to_string(listed) +
                                       " components, more than the " + std::to_string(declared) +
                                       " its header counts");
            } else {
                l.kind = kComponents;
                readComponents(words, 0);
            }
            continue;
        }
        if (components) {
            l.kind = kComponentsBegin;
            if (m_sectionLine != 0)
                setFault(line, "a second COMPONENTS section begins here (the first at line " +
                                   std::to_string(m_sectionLine) +
                                   "): a copy would hold the components twice");
            m_sectionLine = line;
            inSection = true;
            endDesign = false;
            countKnown = words.size() > 1 && readCount(words[1], declared);
            if (!countKnown) setFault(line, "COMPONENTS is not followed by the number of components");
            m_statementStart = false;
            m_nameNext = false;
            readComponents(words, 2);
        } else if (endComponents) {
            setFault(line, "END COMPONENTS without a COMPONENTS section before it");
        } else if (l.text.compare(0, 3, "ROW") == 0) {
            l.kind = kRow;
        } else if (isWord(words, 0, "END") && isWord(words, 1, "DESIGN")) {
            endDesign = true;
        }
    }
    unsigned const last = line > 0 ? line : 1;
    if (inSection)
        setFault(last, "the file ends inside the COMPONENTS section begun at line " +
                           std::to_string(m_sectionLine) + ", before its END COMPONENTS");
    else if (!endDesign)
        setFault(last, std::string("the file ends without END DESIGN") +
                           (m_sectionLine != 0 ? " after its COMPONENTS section" : ""));
}

void DefInput::setFault(unsigned line, std::string const& what) {
    if (!m_fault.empty()) return;
    m_fault = what;
    m_faultLine = line;
}

void DefInput::readComponents(std::vector<std::string> const& words, std::size_t first) {
    // A component is a statement `- name master ... ;`; the header's own statement ends at its `;`.
    for (std::size_t i = first; i < words.size(); ++i) {
        std::string const& w = words[i];
        if (m_nameNext) {
            m_names.push_back(w);
            m_nameNext = false;
        } else if (m_statementStart) {
            m_nameNext = w == "-";
        }
        m_statementStart = w.back() == ';';
    }
}

}  // namespace vexa

#ifndef VEXA_IO_DEFINPUT_H
#define VEXA_IO_DEFINPUT_H

#include <string>
#include <vector>

namespace vexa {

/// A DEF as its copy (DefWriter::write) takes it apart, line by line: `#` starts a comment to the end of its
/// line wherever it stands (but inside a quoted string or escaped by a backslash, as DEF has it), the
/// COMPONENTS section runs from a line whose first word is COMPONENTS to one whose first words are END
/// COMPONENTS, and a ROW line is one that starts with ROW. What checks a DEF before a run reads it through
/// this too, so that the DEF it accepts is the one the copy writes.
class DefInput {
public:
    enum LineKind { kText, kRow, kComponentsBegin, kComponents, kComponentsEnd };
    struct Line {
        std::string text;  ///< as in the file, without its line end
        LineKind kind;
    };

    explicit DefInput(std::string const& text);

    std::vector<Line> const& lines() const { return m_lines; }
    bool hasComponents() const { return m_sectionLine != 0; }
    /// The names that the components of the section are given, in their order.
    std::vector<std::string> const& componentNames() const { return m_names; }

    /// Why a copy would not hold the components once and end with END DESIGN ("" when it would): a section
    /// that does not end or ends before the count its header gives, a second section, no END DESIGN after
    /// the section. faultLine() is the line it is found at, from 1.
    std::string const& fault() const { return m_fault; }
    unsigned faultLine() const { return m_faultLine; }

private:
    void setFault(unsigned line, std::string const& what);
    /// Counts the components among the words of a line inside the section.
    void readComponents(std::vector<std::string> const& words, std::size_t first);

    std::vector<Line> m_lines;
    std::vector<std::string> m_names;
    unsigned m_sectionLine = 0;  ///< where the section begins; 0 for none
    bool m_statementStart = false;
    bool m_nameNext = false;
    std::string m_fault;
    unsigned m_faultLine = 0;
};

}  // namespace vexa

#endif

#ifndef VEXA_IO_DEFINPUT_H
#define VEXA_IO_DEFINPUT_H

#include <string>
#include <vector>

namespace vexa {

/// A DEF as its copy (DefWriter::write) takes it apart, line by line: `#` starts a comment to the end of its
/// line wherever it stands (but inside a quoted string or escaped by a backslash, as DEF has it), the
/// COMPONENTS section runs from a line whose first word is COMPONENTS to the words END COMPONENTS wherever
/// they stand (DEF is read by words, not lines: after the last component on its line, or with the rest of
/// the design after them), and a ROW line is one that starts with ROW. What checks a DEF before a run reads
/// it through this too, so that the DEF it accepts is the one the copy writes.
class DefInput {
public:
    enum LineKind { kText, kRow, kComponentsBegin, kComponents, kComponentsEnd };
    struct Line {
        std::string text;  ///< as in the file, without its line end
        LineKind kind;
        /// On the section's last line, what follows its END COMPONENTS from the first word on; "" when no
        /// word does.
        std::string rest;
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
    /// The words of a line from `first` on, outside the section: a line's first word, or the word after END
    /// COMPONENTS.
    void readOutside(std::vector<std::string> const& words, std::vector<std::size_t> const& starts,
                     std::size_t first, unsigned line, Line& l);
    /// Reads the words of a line from `first` on inside the section; returns the word after its END
    /// COMPONENTS, or words.size() when the section goes on.
    std::size_t readSection(std::vector<std::string> const& words, std::size_t first, unsigned line);
    void endSection(unsigned line);
    /// Counts the components among the words inside the section.
    void readComponent(std::string const& word);

    std::vector<Line> m_lines;
    std::vector<std::string> m_names;
    unsigned m_sectionLine = 0;  ///< where the section begins; 0 for none
    bool m_inSection = false;
    bool m_endDesign = false;
    bool m_countKnown = false;
    unsigned long m_declared = 0;
    bool m_statementStart = false;
    bool m_nameNext = false;
    bool m_endNext = false;  ///< the section's last word was an END that may begin END COMPONENTS
    std::string m_fault;
    unsigned m_faultLine = 0;
};

}  // namespace vexa

#endif

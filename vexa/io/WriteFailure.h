#ifndef VEXA_IO_WRITEFAILURE_H
#define VEXA_IO_WRITEFAILURE_H

#include <cstdio>
#include <string>

namespace vexa {

/// The first file a writer did not write whole: its path and the system's error number. A file that cannot
/// be opened is also told by the writer's message and result; a failed write or close is told only here.
class WriteFailure {
public:
    bool occurred() const { return m_error != 0; }
    std::string const& path() const { return m_path; }
    int error() const { return m_error; }
    /// The system's text for the error.
    std::string reason() const;

    /// Keeps the first failure only: later ones are most often its consequences.
    void record(std::string const& path, int error);
    /// Closes a stream written to `path`; a write or the close that failed is recorded. True when neither
    /// failed.
    bool close(std::FILE* os, std::string const& path);

private:
    std::string m_path;
    int m_error = 0;
};

}  // namespace vexa

#endif

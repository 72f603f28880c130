#include "vexa/io/WriteFailure.h"

#include <cerrno>
#include <cstring>

namespace vexa {

std::string WriteFailure::reason() const {
    return std::strerror(m_error);
}

void WriteFailure::record(std::string const& path, int error) {
    if (occurred()) return;
    m_path = path;
    // A failure whose cause the system did not name is still a failure.
    m_error = error != 0 ? error : EIO;
}

bool WriteFailure::close(std::FILE* os, std::string const& path) {
    // The error flag is sticky, but errno may have moved on since the write that failed; the close flushes
    // what is left and most often fails again with the cause.
    bool const writeFailed = std::ferror(os) != 0;
    errno = 0;
    bool const closeFailed = std::fclose(os) != 0;
    if (!writeFailed && !closeFailed) return true;
    record(path, errno);
    return false;
}

}  // namespace vexa

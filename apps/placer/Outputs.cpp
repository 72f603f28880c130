#include "apps/placer/Outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "apps/placer/Failure.h"
#include "vexa/platform/Text.h"

namespace placer {

namespace {

std::string folderOf(std::string const& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(std::string const& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string systemError(int error) {
    return std::strerror(error);
}

/// Whether `path` is a device or a pipe, written in place rather than replaced.
bool writtenInPlace(std::string const& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

bool sameFile(int fd, std::string const& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

// ---------------------------------------------------------------- names

std::string unlistableCharacter(std::string const& name) {
    for (char c : name) {
        unsigned char const u = static_cast<unsigned char>(c);
        if (c == ' ') return "a blank";
        if (c == '\t') return "a tab";
        if (c == '\n') return "a line break";
        if (u < 0x20 || u == 0x7f) return "the control character " + escaped(std::string(1, c));
        if (c == ':' || c == '#') return std::string("'") + c + "'";
        // The scorer takes a backslash in the .aux's path for a folder separator.
        if (c == '\\') return "'\\'";
    }
    return std::string();
}

std::string escaped(std::string const& text) {
    return vexa::shownText(text);
}

// ---------------------------------------------------------------- inputs

void InputFiles::add(std::string const& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) m_files.push_back(Entry{st.st_dev, st.st_ino, path});
}

void InputFiles::addRequired(std::string const& path) {
    // Checked before the design is read: a folder would read as an empty file, a pipe would block the run.
    auto fail = [&](std::string const& why) { throw Failure(path + ": cannot open file (" + why + ")"); };
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail(systemError(errno));
    if (S_ISDIR(st.st_mode)) fail(systemError(EISDIR));
    if (!S_ISREG(st.st_mode)) fail("not a regular file");
    if (::access(path.c_str(), R_OK) != 0) fail(systemError(errno));
    add(path);
}

void InputFiles::addDesign(std::string const& auxPath) {
    add(auxPath);
    // Every word of the .aux that names an existing file beside it is taken as one of the design's files:
    // the files the reader skips (.wts, .route) belong to the design as much as the others.
    int fd = ::open(auxPath.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    std::string text;
    // The reader refuses what is not a regular file; an .aux is a few lines.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(std::size_t(std::min<off_t>(st.st_size, off_t(1) << 20)));
        ssize_t n = ::read(fd, &text[0], text.size());
        text.resize(n > 0 ? std::size_t(n) : 0);
    }
    ::close(fd);
    std::string const folder =
        auxPath.find('/') == std::string::npos ? std::string() : folderOf(auxPath) + "/";
    std::size_t p = 0;
    while (p < text.size()) {
        if (text[p] == '#') {
            while (p < text.size() && text[p] != '\n') ++p;
            continue;
        }
        if (std::strchr(" \t\r\n:", text[p])) {
            ++p;
            continue;
        }
        std::size_t e = p;
        while (e < text.size() && !std::strchr(" \t\r\n:#", text[e])) ++e;
        std::string word = text.substr(p, e - p);
        add(word[0] == '/' ? word : folder + word);
        p = e;
    }
}

std::string const* InputFiles::find(std::string const& path) const {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    for (Entry const& f : m_files)
        if (f.dev == st.st_dev && f.ino == st.st_ino) return &f.path;
    return nullptr;
}

// ---------------------------------------------------------------- output paths

void OutputPaths::add(std::string const& path, bool inPlace) {
    auto fail = [&](std::string const& why) { throw Failure("cannot write " + path + ": " + why); };
    std::string const folder = folderOf(path);
    if (nameOf(path).empty()) fail("it names a folder, not a file");
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) fail(errno == ENOENT ? "no folder " + folder : systemError(errno));
    if (!S_ISDIR(st.st_mode)) fail(folder + " is not a folder");
    bool replaced = true;
    if (::stat(path.c_str(), &st) == 0) {
        if (std::string const* input = m_inputs.find(path)) fail("it is the input " + *input);
        if (S_ISDIR(st.st_mode)) fail("it is a folder");
        bool const device = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
        if (!S_ISREG(st.st_mode) && !(inPlace && device)) fail("it is not a regular file");
        // A file the user made read-only stays as it is.
        if (::access(path.c_str(), W_OK) != 0) fail(systemError(errno));
        replaced = !device;
    } else if (errno != ENOENT) {
        fail(systemError(errno));
    }
    // A replaced file is written beside its target first.
    if (replaced && ::access(folder.c_str(), W_OK | X_OK) != 0) fail(systemError(errno));

    char real[PATH_MAX];
    std::string canonical =
        (::realpath(folder.c_str(), real) ? std::string(real) : folder) + "/" + nameOf(path);
    for (auto const& taken : m_taken)
        if (taken.first == canonical) fail("it is written as " + taken.second + " already");
    m_taken.emplace_back(canonical, path);
}

// ---------------------------------------------------------------- staged output

StagedOutput::StagedOutput(std::vector<std::string> const& targets) : m_targets(targets) {
    if (targets.size() == 1 && writtenInPlace(targets[0])) {
        m_paths = targets;
        return;
    }
    {
        HeldSignals held;
        addLitter(&m_litter);
        m_staged = true;
    }
    std::string const folder = folderOf(targets.at(0));
    try {
        lock(folder, nameOf(targets[0]));
        HeldSignals held;
        std::string tmpl = folder + "/.placer-XXXXXX";
        if (::mkdtemp(&tmpl[0]) == nullptr)
            throw Failure("cannot write " + targets[0] + ": " + systemError(errno));
        m_dir = tmpl;
        for (std::string const& t : targets) m_paths.push_back(m_dir + "/" + nameOf(t));
        m_litter.folder = m_dir;
        m_litter.files = m_paths;
    } catch (...) {
        discard();
        throw;
    }
}

void StagedOutput::lock(std::string const& folder, std::string const& name) {
    // One lock for every output of the same name, so that a set and a file of the same name written by
    // another run take turns too. A name near the system's limit shares its lock with names of its start.
    std::string stem = name.substr(0, name.rfind('.'));
    if (stem.size() > 200) stem.resize(200);
    std::string const path = folder + "/.placer-" + stem + ".lock";
    auto fail = [&](std::string const& why) {
        throw Failure("cannot write " + m_targets[0] + ": cannot lock " + path + ": " + why);
    };
    bool told = false;
    for (;;) {
        {
            HeldSignals held;
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) fail(systemError(errno));
            m_litter.lock = path;
            m_litter.lockFd = fd;
            // A lock file is empty: a file of the user's that happens to bear its name is left alone.
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
                m_litter.lockFd = -1;
                ::close(fd);
                fail("it is not an empty file");
            }
        }
        int const fd = m_litter.lockFd;
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        int rc = ::fcntl(fd, F_SETLK, &fl);
        int error = rc != 0 ? errno : 0;
        if (rc != 0 && (error == EACCES || error == EAGAIN)) {
            struct flock other = fl;
            if (!told && ::fcntl(fd, F_GETLK, &other) == 0 && other.l_type != F_UNLCK) {
                std::printf("(I) waiting for process %ld, which writes the same outputs (it holds %s)\n",
                            long(other.l_pid), path.c_str());
                std::fflush(stdout);
                told = true;
            }
            // A signal meanwhile ends the run; the lock stays the other run's.
            while ((rc = ::fcntl(fd, F_SETLKW, &fl)) != 0 && errno == EINTR) {
            }
            error = rc != 0 ? errno : 0;
        }
        HeldSignals held;
        if (rc != 0) {
            // A file system without locks: the run goes on unguarded rather than not at all.
            std::printf("(W) cannot lock %s (%s): runs that write these outputs at once may mix them\n",
                        path.c_str(), systemError(error).c_str());
            if (sameFile(fd, path)) ::unlink(path.c_str());
            m_litter.lockFd = -1;
            m_litter.lock.clear();
            ::close(fd);
            return;
        }
        // The run before may have removed the file while this one waited for it: lock the one there now.
        if (sameFile(fd, path)) return;
        m_litter.lockFd = -1;
        ::close(fd);
    }
}

void StagedOutput::discard() {
    if (!m_staged) return;  // written in place
    HeldSignals held;
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // Removed while still held, so that a run waiting for it finds it gone and makes a fresh one.
    if (m_litter.lockFd >= 0) {
        if (sameFile(m_litter.lockFd, m_litter.lock)) ::unlink(m_litter.lock.c_str());
        ::close(m_litter.lockFd);
        m_litter.lockFd = -1;
    }
    dropLitter(&m_litter);
    m_staged = false;
}

StagedOutput::~StagedOutput() {
    discard();
}

std::string StagedOutput::targetOf(std::string const& written) const {
    for (std::size_t i = 0; i < m_paths.size(); ++i)
        if (m_paths[i] == written) return m_targets[i];
    return written;
}

void StagedOutput::write(std::function<void()> const& writer) const {
    // The writers print the paths they open; the user knows the targets only. Their lines are caught in a
    // memory file meanwhile, and printed with the targets' names.
    std::fflush(stdout);
    int const saved = m_dir.empty() ? -1 : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    int const sink = saved < 0 ? -1 : ::memfd_create("placer-messages", MFD_CLOEXEC);
    if (sink < 0 || ::dup2(sink, STDOUT_FILENO) < 0) {
        if (sink >= 0) ::close(sink);
        if (saved >= 0) ::close(saved);
        writer();
        return;
    }
    auto restore = [&] {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        std::string text;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(sink, buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, n);
        ::close(sink);
        // Longest first, so that no path is taken for the start of a longer one.
        std::vector<std::size_t> order(m_paths.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return m_paths[a].size() > m_paths[b].size(); });
        for (std::size_t i : order) {
            std::string const shown = escaped(m_targets[i]);
            for (std::size_t at = text.find(m_paths[i]); at != std::string::npos;
                 at = text.find(m_paths[i], at + shown.size()))
                text.replace(at, m_paths[i].size(), shown);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    try {
        writer();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void StagedOutput::commit() {
    if (m_dir.empty()) return;
    // A signal now would split the set: it is taken once every file is in place, or every old one back.
    HeldSignals held;
    // The old targets are kept as links in a second folder until every new file is in place, so that a
    // rename that fails half-way can put the old set back.
    std::string backups = folderOf(m_targets.at(0)) + "/.placer-XXXXXX";
    bool const haveBackups = ::mkdtemp(&backups[0]) != nullptr;
    std::vector<int> old(m_targets.size(), 0);  // 0 no old file, 1 old file, 2 old file kept as a link
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        struct stat st;
        if (::lstat(m_targets[i].c_str(), &st) != 0) continue;
        old[i] =
            haveBackups && ::link(m_targets[i].c_str(), (backups + "/" + nameOf(m_targets[i])).c_str()) == 0
                ? 2
                : 1;
    }
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        if (::rename(m_paths[i].c_str(), m_targets[i].c_str()) == 0) continue;
        int const error = errno;
        for (std::size_t j = 0; j < i; ++j) {
            if (old[j] == 2)
                (void)::rename((backups + "/" + nameOf(m_targets[j])).c_str(), m_targets[j].c_str());
            else if (old[j] == 0)
                (void)::unlink(m_targets[j].c_str());
        }
        std::error_code ec;
        if (haveBackups) std::filesystem::remove_all(backups, ec);
        throw Failure("cannot replace " + m_targets[i] + ": " + systemError(error));
    }
    std::error_code ec;
    if (haveBackups) std::filesystem::remove_all(backups, ec);
}

}  // namespace placer

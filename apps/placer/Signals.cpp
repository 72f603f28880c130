#include "apps/placer/Signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace placer {

namespace {

int const kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Changed only while the signals are held, so the handler never sees it half-way; a plain array, so that a
// signal while the program exits finds it still there.
Litter const* g_litter[16];
std::size_t g_count = 0;

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

/// Whether this process holds the lock of `l` on the file its name stands for now: another run that holds
/// it would refuse the lock, and one that took over a removed file holds another inode.
bool holdsLock(Litter const& l) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    struct stat held, named;
    return ::fcntl(l.lockFd, F_SETLK, &fl) == 0 && ::fstat(l.lockFd, &held) == 0 &&
           ::stat(l.lock.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Only async-signal-safe calls from here on: the signal may have stopped the run anywhere.
extern "C" void cleanUpAndDie(int sig) {
    for (std::size_t i = 0; i < g_count; ++i) {
        Litter const* l = g_litter[i];
        for (std::string const& f : l->files) ::unlink(f.c_str());
        if (!l->folder.empty()) ::rmdir(l->folder.c_str());
        if (l->lockFd >= 0 && holdsLock(*l)) ::unlink(l->lock.c_str());
    }
    // Die of the signal itself, so that the parent sees how the run ended.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

}  // namespace

void installSignalCleanup() {
    struct sigaction sa = {};
    sa.sa_handler = cleanUpAndDie;
    sa.sa_mask = cleanupSignals();  // a second signal waits for the clean-up of the first
    for (int s : kSignals) {
        struct sigaction old;
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &sa, nullptr);
    }
}

void addLitter(Litter const* litter) {
    if (g_count == std::size(g_litter)) throw std::length_error("too many staged outputs at once");
    g_litter[g_count++] = litter;
}

void dropLitter(Litter const* litter) {
    g_count = std::size_t(std::remove(g_litter, g_litter + g_count, litter) - g_litter);
}

HeldSignals::HeldSignals() {
    sigset_t set = cleanupSignals();
    ::sigprocmask(SIG_BLOCK, &set, &m_previous);
}

HeldSignals::~HeldSignals() {
    ::sigprocmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace placer

#ifndef VEXA_APPS_PLACER_SIGNALS_H
#define VEXA_APPS_PLACER_SIGNALS_H

// SIGINT, SIGTERM and SIGHUP end a run as they would by default, but first remove the files the run has
// staged, so that an interrupted run leaves the user's folders as they were.

#include <signal.h>

#include <string>
#include <vector>

namespace placer {

/// What a signal removes: the files, then the folder that held them, then the lock file when the run holds
/// the lock on it (through lockFd). Change a registered one only while signals are held.
struct Litter {
    std::vector<std::string> files;
    std::string folder;
    std::string lock;
    int lockFd = -1;
};

/// Installs the clean-up for the three signals, except one the run was started to ignore (nohup).
void installSignalCleanup();

/// Registers `litter` for removal on a signal, until dropped; call while signals are held.
void addLitter(Litter const* litter);
void dropLitter(Litter const* litter);

/// Holds the three signals off while it lives; one that came meanwhile is taken when it ends.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(HeldSignals const&) = delete;
    HeldSignals& operator=(HeldSignals const&) = delete;

private:
    sigset_t m_previous;
};

}  // namespace placer

#endif

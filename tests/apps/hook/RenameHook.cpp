// Preloaded into a program under test, this puts a signal or a delay in front of its renames, so that a test
// can reach the moment between two renames of a set of outputs.
//   RENAME_HOOK_SIGNAL=S:K  the process sends itself signal S just before its K-th rename (from 1)
//   RENAME_HOOK_DELAY_MS=M  every rename waits M milliseconds first

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace {

int g_renames = 0;

}  // namespace

extern "C" int rename(char const* from, char const* to) {
    using Rename = int (*)(char const*, char const*);
    static Rename const real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    ++g_renames;
    if (char const* spec = std::getenv("RENAME_HOOK_SIGNAL")) {
        char* end = nullptr;
        long const sig = std::strtol(spec, &end, 10);
        if (*end == ':' && std::strtol(end + 1, nullptr, 10) == g_renames) ::kill(::getpid(), int(sig));
    }
    if (char const* ms = std::getenv("RENAME_HOOK_DELAY_MS")) {
        long const n = std::strtol(ms, nullptr, 10);
        timespec t = {n / 1000, (n % 1000) * 1000000L};
        while (::nanosleep(&t, &t) != 0) {
        }
    }
    return real(from, to);
}

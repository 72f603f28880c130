#ifndef VEXA_TESTS_APPS_RUNNINGPROGRAM_H
#define VEXA_TESTS_APPS_RUNNINGPROGRAM_H

// A program run in the background, so that a test can send it signals at chosen moments. Every wait is
// bounded: a program that does not get there in a minute fails the test instead of hanging it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ProgramTest.h"

namespace vexa {
namespace test {

/// The moment to reach and how: environment settings, and whether SIGHUP is ignored from the start (nohup).
struct Launch {
    std::vector<std::pair<std::string, std::string>> env;
    bool ignoreHangup = false;
};

class RunningProgram {
public:
    /// Starts `argv` with its stdout and stderr in log.out and log.err.
    RunningProgram(std::vector<std::string> const& argv, std::string const& log, Launch const& how = {})
        : m_log(log) {
        m_pid = ::fork();
        if (m_pid != 0) return;
        int out = ::open((log + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open((log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (auto const& e : how.env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
        if (how.ignoreHangup) ::signal(SIGHUP, SIG_IGN);
        std::vector<char*> args;
        for (std::string const& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    RunningProgram(RunningProgram const&) = delete;
    RunningProgram& operator=(RunningProgram const&) = delete;
    ~RunningProgram() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    void signal(int sig) const { ::kill(m_pid, sig); }
    std::string out() const { return slurp(m_log + ".out"); }
    std::string err() const { return slurp(m_log + ".err"); }

    /// Waits until `ready()` holds: false when the program ended first or a minute passed.
    bool waitFor(std::function<bool()> const& ready) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            if (finished() || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    /// Waits for the end and tells how it ended: "exit N", "signal N", or "running" after two minutes
    /// (the program is then killed).
    std::string ending() {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!finished()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                return "running";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (WIFEXITED(m_status)) return "exit " + std::to_string(WEXITSTATUS(m_status));
        if (WIFSIGNALED(m_status)) return "signal " + std::to_string(WTERMSIG(m_status));
        return "status " + std::to_string(m_status);
    }

private:
    bool finished() {
        if (!m_done && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_done = true;
        return m_done;
    }

    std::string m_log;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_done = false;
};

/// Whether `dir` holds a folder whose name starts with `prefix`.
inline bool holdsFolder(std::string const& dir, std::string const& prefix) {
    std::error_code ec;
    for (auto const& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.is_directory()) return true;
    return false;
}

/// The names in `dir` that start with `prefix`.
inline std::vector<std::string> namesStartingWith(std::string const& dir, std::string const& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto const& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string const name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

#ifdef RENAME_HOOK
/// Settings that preload the rename hook (hook/RenameHook.cpp) with one of its settings, into a sanitized
/// program too.
inline Launch renameHook(std::string const& key, std::string const& value) {
    char const* asan = std::getenv("ASAN_OPTIONS");
    std::string const options = asan ? std::string(asan) + ":" : std::string();
    return Launch{
        {{"LD_PRELOAD", RENAME_HOOK}, {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}, {key, value}}};
}
#endif

}  // namespace test
}  // namespace vexa

#endif

// Signals sent to a running placer at each moment of its run, and runs that write the same outputs at once:
// the target folder ends with the whole old set or the whole new one, and nothing of the run's beside it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/apps/RunningProgram.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::Launch;
using vexa::test::RunningProgram;
using vexa::test::slurp;

char const* const kExts[] = {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route"};

/// A Bookshelf set by extension.
typedef std::map<std::string, std::string> Set;

Set readSet(std::string const& base) {
    Set s;
    for (char const* ext : kExts) s[ext] = slurp(base + "." + ext);
    return s;
}

class PlacerSignal : public vexa::test::ProgramTest {
protected:
    // A design large enough that reading and writing it take a while, and the set the placer makes of it.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vexa_signal_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_dir = tmpl;
        s_aux = generate("g", "--cells 10000 --seed 3");
        s_new = reference(s_aux, "ref");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!s_dir.empty()) std::filesystem::remove_all(s_dir, ec);
    }
    static std::string generate(std::string const& folder, std::string const& args) {
        std::string const cmd = std::string(GENDESIGN_BIN) + " --out " + s_dir + "/" + folder + " " + args;
        EXPECT_EQ(std::system((cmd + " >/dev/null").c_str()), 0) << cmd;
        return s_dir + "/" + folder + "/gen.aux";
    }
    /// The set that a run without signals writes of `aux`.
    static Set reference(std::string const& aux, std::string const& folder) {
        std::filesystem::create_directory(s_dir + "/" + folder);
        std::string const cmd =
            std::string(PLACER_BIN) + " --aux " + aux + " --flow '' --out " + s_dir + "/" + folder + "/r.pl";
        EXPECT_EQ(std::system((cmd + " >/dev/null").c_str()), 0) << cmd;
        return readSet(s_dir + "/" + folder + "/r");
    }

    void SetUp() override {
        ProgramTest::SetUp();
        for (char const* ext : kExts) m_old[ext] = std::string("old r.") + ext + "\n";
        for (auto const& f : m_old) write("r." + f.first, f.second);
    }

    std::vector<std::string> placer(std::string const& aux, std::string const& flow) const {
        return {PLACER_BIN, "--aux", aux, "--flow", flow, "--out", m_dir + "/r.pl"};
    }
    /// The name of the set in `sets` that the target folder holds whole, or what is mixed.
    std::string state(std::map<std::string, Set> const& sets) const {
        Set const now = readSet(m_dir + "/r");
        for (auto const& s : sets)
            if (s.second == now) return s.first;
        std::string mixed = "mixed:";
        for (char const* ext : kExts) {
            std::string from = "neither";
            for (auto const& s : sets)
                if (s.second.at(ext) == now.at(ext)) from = s.first;
            mixed += std::string(" r.") + ext + " " + from;
        }
        return mixed;
    }
    std::string state() const { return state({{"old", m_old}, {"new", s_new}}); }
    /// What the runs left beside the set: staging folders, lock files.
    std::vector<std::string> leftovers() const { return vexa::test::namesStartingWith(m_dir, ".placer-"); }
    /// Takes the lock that a run writing r.* takes, as another run would.
    int holdLock() const {
        int fd = ::open((m_dir + "/.placer-r.lock").c_str(), O_RDWR | O_CREAT, 0644);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
        return fd;
    }

    static std::string s_dir, s_aux;
    static Set s_new;
    Set m_old;
};

std::string PlacerSignal::s_dir, PlacerSignal::s_aux;
Set PlacerSignal::s_new;

TEST_F(PlacerSignal, ASignalAtAnyMomentLeavesTheWholeOldOrNewSetAndNothingElse) {
    enum Moment { kReading, kStep, kWriting, kRename, kLockWait };
    struct {
        char const* what;
        int sig;
        Moment moment;
        int rename;          ///< with kRename: the rename before which the signal comes
        char const* expect;  ///< the set afterwards: "old", "new", or "either" of them
        bool nohup;
    } const cases[] = {
        {"SIGTERM while reading", SIGTERM, kReading, 0, "old", false},
        {"SIGINT during a step", SIGINT, kStep, 0, "old", false},
        {"SIGINT while writing", SIGINT, kWriting, 0, "either", false},
        {"SIGTERM while writing", SIGTERM, kWriting, 0, "either", false},
        {"SIGHUP while writing", SIGHUP, kWriting, 0, "either", false},
        {"SIGTERM before the first rename", SIGTERM, kRename, 1, "new", false},
        {"SIGINT between two renames", SIGINT, kRename, 4, "new", false},
        {"SIGHUP before the last rename, the .aux's", SIGHUP, kRename, 8, "new", false},
        {"SIGTERM while waiting for another run's lock", SIGTERM, kLockWait, 0, "old", false},
        {"SIGHUP under nohup while writing", SIGHUP, kWriting, 0, "new", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // What a case that failed left would mislead the next one.
        for (std::string const& name : leftovers()) std::filesystem::remove_all(m_dir + "/" + name);
        for (auto const& f : m_old) write("r." + f.first, f.second);
        Launch how;
        // Slow renames keep the staging folder there long enough for the signal to find it.
        if (c.moment == kWriting) how = vexa::test::renameHook("RENAME_HOOK_DELAY_MS", "50");
        if (c.moment == kRename)
            how = vexa::test::renameHook("RENAME_HOOK_SIGNAL",
                                         std::to_string(c.sig) + ":" + std::to_string(c.rename));
        how.ignoreHangup = c.nohup;
        int const lock = c.moment == kLockWait ? holdLock() : -1;
        RunningProgram run(placer(s_aux, c.moment == kStep ? "RowPlace" : ""), m_dir + "/run", how);
        auto printed = [&](char const* text) {
            return [&run, text] { return run.out().find(text) != std::string::npos; };
        };
        bool reached = true;
        switch (c.moment) {
            case kReading:
                reached = run.waitFor(printed("(I) reading "));
                break;
            case kStep:
                reached = run.waitFor(printed("(I) step 1/1: RowPlace"));
                break;
            case kWriting:
                reached = run.waitFor([&] { return vexa::test::holdsFolder(m_dir, ".placer-"); });
                break;
            case kLockWait:
                reached = run.waitFor(printed("(I) waiting for process "));
                break;
            case kRename:
                break;
        }
        ASSERT_TRUE(reached) << run.ending() << "\n" << run.out() << run.err();
        if (c.moment != kRename) run.signal(c.sig);
        EXPECT_EQ(run.ending(), c.nohup ? "exit 0" : "signal " + std::to_string(c.sig)) << run.err();
        std::string const now = state();
        if (std::string(c.expect) == "either")
            EXPECT_TRUE(now == "old" || now == "new") << now;
        else
            EXPECT_EQ(now, c.expect);
        EXPECT_EQ(leftovers(),
                  lock >= 0 ? std::vector<std::string>{".placer-r.lock"} : std::vector<std::string>{});
        if (lock >= 0) {
            ::unlink((m_dir + "/.placer-r.lock").c_str());
            ::close(lock);
        }
        EXPECT_EQ(run.err(), "");  // dying of the signal, not complaining of it
    }
}

TEST_F(PlacerSignal, ARunWaitsForTheRunThatHoldsTheLockAndThenReplacesTheSet) {
    int const lock = holdLock();
    RunningProgram run(placer(s_aux, ""), m_dir + "/run");
    ASSERT_TRUE(run.waitFor([&] { return run.out().find("(I) waiting") != std::string::npos; })) << run.out();
    EXPECT_NE(run.out().find("(I) waiting for process " + std::to_string(getpid()) +
                             ", which writes the same outputs (it holds " + m_dir + "/.placer-r.lock)\n"),
              std::string::npos)
        << run.out();
    // Nothing is staged before the lock is taken.
    EXPECT_FALSE(vexa::test::holdsFolder(m_dir, ".placer-"));
    EXPECT_EQ(state(), "old");
    ::close(lock);
    EXPECT_EQ(run.ending(), "exit 0") << run.err();
    EXPECT_EQ(state(), "new");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(PlacerSignal, RunsThatWriteTheSameSetAtOnceTakeTurns) {
    // Two designs, so that the set shows whose run wrote each file. The run on the smaller design comes to
    // its renames first, and they are slowed down so much that the other run's reach them midway.
    std::map<std::string, Set> const sets = {
        {"a", reference(generate("a", "--cells 1000 --seed 1"), "refa")},
        {"b", reference(generate("b", "--cells 4000 --seed 2"), "refb")}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RunningProgram a(placer(s_dir + "/a/gen.aux", ""), m_dir + "/a",
                         vexa::test::renameHook("RENAME_HOOK_DELAY_MS", "60"));
        RunningProgram b(placer(s_dir + "/b/gen.aux", ""), m_dir + "/b",
                         vexa::test::renameHook("RENAME_HOOK_DELAY_MS", "5"));
        EXPECT_EQ(a.ending(), "exit 0") << a.err();
        EXPECT_EQ(b.ending(), "exit 0") << b.err();
        std::string const now = state(sets);
        EXPECT_TRUE(now == "a" || now == "b") << now;
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

}  // namespace

// Small Bookshelf designs written to a scratch directory, and a runner for the scorer program.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace evaltest {

struct Cell {
    std::string name;
    double width;
    double height;
    double x;
    double y;
    std::string kind;  // "", "terminal" or "terminal_NI"
};

struct RowDef {
    double y;
    double height;
    double origin;
    unsigned sites;
};

inline std::string num(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

inline std::string nodesText(const std::vector<Cell>& cells) {
    unsigned terminals = 0;
    for (const Cell& c : cells) terminals += c.kind.empty() ? 0 : 1;
    std::ostringstream os;
    os << "UCLA nodes 1.0\n# header\n\nNumNodes : " << cells.size() << "\nNumTerminals : " << terminals
       << "\n\n";
    for (const Cell& c : cells)
        os << "  " << c.name << " " << c.width << " " << c.height << " " << c.kind << "\n";
    return os.str();
}

inline std::string plText(const std::vector<Cell>& cells) {
    std::ostringstream os;
    os << "UCLA pl 1.0\n# header\n\n";
    for (const Cell& c : cells) {
        os << c.name << " " << c.x << " " << c.y << " : N";
        if (c.kind == "terminal") os << " /FIXED";
        if (c.kind == "terminal_NI") os << " /FIXED_NI";
        os << "\n";
    }
    return os.str();
}

inline std::string sclText(const std::vector<RowDef>& rows) {
    std::ostringstream os;
    os << "UCLA scl 1.0\n\nNumRows : " << rows.size() << "\n\n";
    for (const RowDef& r : rows) {
        os << "CoreRow Horizontal\n\tCoordinate : " << r.y << "\n\tHeight : " << r.height
           << "\n\tSitewidth : 1\n\tSitespacing : 1\n\tSiteorient : N\n\tSitesymmetry : Y\n\tSubrowOrigin : "
           << r.origin << " NumSites : " << r.sites << "\nEnd\n";
    }
    return os.str();
}

// `count` rows of height `height` from y = 0, all starting at 0 and `sites` sites long.
inline std::vector<RowDef> uniformRows(unsigned count, double height, unsigned sites) {
    std::vector<RowDef> rows;
    for (unsigned i = 0; i < count; ++i) rows.push_back({i * height, height, 0, sites});
    return rows;
}

// Nets given as lists of pin lines ("a O : 1 2"); the header counts come from them.
inline std::string netsText(const std::vector<std::vector<std::string>>& nets) {
    size_t pins = 0;
    for (const auto& n : nets) pins += n.size();
    std::ostringstream os;
    os << "UCLA nets 1.0\n\nNumNets : " << nets.size() << "\nNumPins : " << pins << "\n\n";
    for (size_t i = 0; i < nets.size(); ++i) {
        os << "NetDegree : " << nets[i].size() << " n" << i << "\n";
        for (const std::string& p : nets[i]) os << "    " << p << "\n";
    }
    return os.str();
}

struct RunResult {
    int status = -1;
    std::string out;
};

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// Runs the scorer in `cwd` with the given arguments; stdout is captured, stderr left to the test log.
inline RunResult runEvaluation(const std::string& cwd, const std::vector<std::string>& args) {
    std::string cmd = "cd " + quote(cwd) + " && " + quote(ORBIS_EVALUATION);
    for (const std::string& a : args) cmd += " " + quote(a);
    RunResult r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line)) out.push_back(line);
    return out;
}

// A scratch directory holding one design "des" and a placement "legal.pl".
class DesignDir {
public:
    DesignDir() {
        std::string tmpl = ::testing::TempDir() + "evalXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        m_dir = mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
    }
    ~DesignDir() {
        if (!m_dir.empty()) std::system(("rm -rf " + quote(m_dir)).c_str());
    }

    const std::string& dir() const { return m_dir; }
    std::string path(const std::string& file) const { return m_dir + "/" + file; }

    void write(const std::string& file, const std::string& text) const {
        std::ofstream os(path(file), std::ios::binary);
        os << text;
    }
    void remove(const std::string& file) const { std::remove(path(file).c_str()); }
    void makeDir(const std::string& sub) const { mkdir(path(sub).c_str(), 0755); }

    // The whole design; the placement to score equals the design's .pl unless given.
    void writeDesign(const std::vector<Cell>& cells, const std::vector<RowDef>& rows,
                     const std::vector<std::vector<std::string>>& nets, const std::string& sub = "") const {
        const std::string p = sub.empty() ? "" : sub + "/";
        write(p + "des.aux", "RowBasedPlacement : des.nodes des.nets des.wts des.pl des.scl\n");
        write(p + "des.nodes", nodesText(cells));
        write(p + "des.nets", netsText(nets));
        write(p + "des.wts", "UCLA wts 1.0\n");
        write(p + "des.pl", plText(cells));
        write(p + "des.scl", sclText(rows));
        write(p + "legal.pl", plText(cells));
    }

    RunResult run(const std::string& target = "1", const std::string& pinTarget = "") const {
        std::vector<std::string> args = {path("des.aux"), path("legal.pl"), target};
        if (!pinTarget.empty()) args.push_back(pinTarget);
        return runEvaluation(m_dir, args);
    }

private:
    std::string m_dir;
};

// Nine rows of height 10 and 180 sites: one 90 x 90 bin per half.
struct SmallDesign {
    std::vector<Cell> cells = {{"a", 20, 10, 0, 0, ""},
                               {"b", 10, 10, 50, 10, ""},
                               {"f", 30, 20, 100, 0, "terminal"},
                               {"p", 0, 0, 0, 45, "terminal_NI"}};
    std::vector<RowDef> rows = uniformRows(9, 10, 180);
    std::vector<std::vector<std::string>> nets = {{"a O : 5 0", "b I : 0 -5"}, {"a O", "p I"}, {"f I : 1 1"}};
};

inline void writeSmall(const DesignDir& d) {
    SmallDesign s;
    d.writeDesign(s.cells, s.rows, s.nets);
    // Movable cells move; the terminals' new coordinates must be ignored.
    d.write("legal.pl", "UCLA pl 1.0\n\na 10 0 : N\nb 60 20 : N\nf 0 0 : N /FIXED\np 5 5 : N /FIXED_NI\n");
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// Every entry of a folder, by name: its kind and, for a file, its content; for a link, its target.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    DIR* d = opendir(dir.c_str());
    if (!d) return entries;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            entries[name] = "file:" + slurp(path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            entries[name] = "link:" + std::string(target, n > 0 ? size_t(n) : 0);
        } else {
            entries[name] = "mode:" + std::to_string(st.st_mode);
        }
    }
    closedir(d);
    return entries;
}

// How a run of the scorer ended, with both of its output streams.
struct BoundedRun {
    int status = -1;  // exit status, -1 when it did not exit
    int signal = 0;   // the signal that ended it
    bool timedOut = false;
    long maxRssKb = 0;
    std::string out;
    std::string err;
};

// Runs the scorer in `cwd` and kills it after `seconds`; its output goes through files outside `cwd`. Without
// `leakCheck` a sanitizer build skips its leak scan at exit, which takes half of a short run.
inline BoundedRun runBounded(const std::string& cwd, const std::vector<std::string>& args,
                             double seconds = 10, bool leakCheck = true) {
    BoundedRun r;
    std::string outPath = ::testing::TempDir() + "evaloutXXXXXX";
    std::string errPath = ::testing::TempDir() + "evalerrXXXXXX";
    const int outFd = mkstemp(&outPath[0]);
    const int errFd = mkstemp(&errPath[0]);
    if (outFd < 0 || errFd < 0) return r;
    std::vector<std::string> words = {ORBIS_EVALUATION};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (leakCheck ? "" : ":detect_leaks=0"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    // posix_spawn, not fork: copying the page tables of a sanitizer-built test costs more than the run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    if (pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int st = 0;
        struct rusage ru {};
        for (;;) {
            const pid_t w = wait4(pid, &st, WNOHANG, &ru);
            if (w == pid || (w < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                wait4(pid, &st, 0, &ru);
                r.timedOut = true;
                break;
            }
            usleep(2000);
        }
        if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
        r.maxRssKb = ru.ru_maxrss;
    }
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

// The value after "<label> : " in the report, or "" when the label is missing.
inline std::string reportValue(const std::string& out, const std::string& label) {
    for (const std::string& l : lines(out)) {
        size_t colon = l.find(" : ");
        if (colon == std::string::npos) continue;
        size_t first = l.find_first_not_of(' ');
        size_t last = l.find_last_not_of(' ', colon);
        if (l.compare(first, last - first + 1, label) == 0) return l.substr(colon + 3);
    }
    return "";
}

}  // namespace evaltest

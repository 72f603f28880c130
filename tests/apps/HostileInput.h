#ifndef VEXA_TESTS_APPS_HOSTILEINPUT_H
#define VEXA_TESTS_APPS_HOSTILEINPUT_H

#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/support/ProgramTest.h"

namespace vexa {
namespace test {

typedef std::map<std::string, std::string> Files;

/// A small design that reaches every part of the reader: headers, a terminal with shapes, an I/O pin, a
/// two-row cell, pin offsets, four rows and a maximum displacement.
inline Files smallDesign() {
    std::string row =
        "CoreRow Horizontal\n Coordinate : %\n Height : 4\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : "
        "N\n"
        " Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 24\nEnd\n";
    std::string scl = "UCLA scl 1.0\nNumRows : 4\n";
    for (char const* y : {"0", "4", "8", "12"}) {
        std::string r = row;
        r.replace(r.find('%'), 1, y);
        scl += r;
    }
    return {
        {"f.aux", "RowBasedPlacement : f.nodes f.nets f.wts f.pl f.scl f.shapes\nMaxDisplacement : 4\n"},
        {"f.nodes",
         "UCLA nodes 1.0\n# six nodes\nNumNodes : 6\nNumTerminals : 2\n"
         "c0 2 4\nc1 3 4\nc2 4 8\nc3 3 4\nm0 6 8 terminal\np0 1 1 terminal_NI\n"},
        {"f.pl",
         "UCLA pl 1.0\nc0 0 0 : N\nc1 3 0 : N\nc2 8 4 : N\nc3 2 8 : FS\nm0 16 0 : N /FIXED\n"
         "p0 -2 6 : N /FIXED_NI\n"},
        {"f.scl", scl},
        {"f.nets",
         "UCLA nets 1.0\nNumNets : 3\nNumPins : 7\n"
         "NetDegree : 3 n0\n c0 O : 0.5 0\n c1 I : -1 1\n m0 I : 2 -3\n"
         "NetDegree : 2 n1\n c2 O : 0 2\n p0 I : 0 0\n"
         "NetDegree : 2\n c3 B : 0 0\n c0 I\n"},
        {"f.shapes",
         "shapes 1.0\nNumNonRectangularNodes : 1\nm0 : 2\n Shape_0 16 0 6 4\n Shape_1 16 4 3 4\n"},
    };
}

/// Runs the placer on designs written into a folder of their own, and checks that it ends as a user may
/// expect of any input: status 0, or status 1 with one short printable line; no sanitizer report; input
/// unchanged.
class HostileInputTest : public ProgramTest {
protected:
    std::string designDir() const { return m_dir + "/d"; }
    std::string aux() const { return designDir() + "/f.aux"; }

    void writeDesign(Files const& files) {
        std::system(("rm -rf '" + designDir() + "' && mkdir '" + designDir() + "'").c_str());
        for (auto const& f : files) std::ofstream(designDir() + "/" + f.first, std::ios::binary) << f.second;
    }

    /// Every entry of the design folder with its size, time of change and, up to 16 MiB, its contents.
    Files snapshot() const {
        Files out;
        if (DIR* d = opendir(designDir().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                std::string path = designDir() + "/" + name;
                struct stat st;
                if (lstat(path.c_str(), &st) != 0) continue;
                std::string& entry = out[name];
                entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
                if (S_ISREG(st.st_mode) && st.st_size <= (1 << 24)) entry += slurp(path);
            }
            closedir(d);
        }
        return out;
    }

    /// `placer --flow ""` (read, set up, report) under a time bound; sanitizer findings get their own status.
    ProgramResult place() {
        return runCommand(
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=3\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=4\" "
            "timeout -s KILL 60 " PLACER_BIN " --aux '" +
            aux() + "' --flow ''");
    }

    /// The run ended as it may on any input; `what` names the input in failures.
    static void expectOrderlyEnd(ProgramResult const& r, std::string const& what) {
        EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << "\n" << r.err;
        if (r.status == 0) {
            EXPECT_EQ(r.err, "") << what;
        }
        if (r.status != 1) return;
        EXPECT_EQ(r.err.rfind("placer: ", 0), 0u) << what << "\n" << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << "\n" << r.err;
        EXPECT_LE(r.err.size(), 512u) << what;
        EXPECT_TRUE(harmless(r.err.substr(0, r.err.size() - 1))) << what << "\n" << r.err;
    }

    /// Printable ASCII and whole UTF-8 characters from U+00A0 on, nothing a terminal would obey.
    static bool harmless(std::string const& text) {
        for (std::size_t i = 0; i < text.size();) {
            unsigned char const c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c < 0x7f) {
                ++i;
                continue;
            }
            std::size_t const n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            if (n == 0 || i + n > text.size()) return false;
            unsigned long cp = c & (0xff >> (n + 1));
            for (std::size_t k = 1; k < n; ++k) {
                unsigned char const d = static_cast<unsigned char>(text[i + k]);
                if ((d & 0xc0) != 0x80) return false;
                cp = cp << 6 | (d & 0x3f);
            }
            unsigned long const least[] = {0, 0, 0xa0, 0x800, 0x10000};
            if (cp < least[n] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
            i += n;
        }
        return true;
    }
};

}  // namespace test
}  // namespace vexa

#endif

#ifndef VEXA_APPS_PLACER_OUTPUTS_H
#define VEXA_APPS_PLACER_OUTPUTS_H

// The placer's outputs never destroy data: each path is checked before the design is read, no output may be
// a file the run reads, and a file is replaced only by a complete new one.

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apps/placer/Signals.h"

namespace placer {

/// The first character of `name` that a .aux cannot hold in a file name it lists, in words ("a blank",
/// "':'"), or empty when there is none: blanks and other control characters end the name there, ':' and '#'
/// mean something of their own, and the scorer splits the .aux's path at a backslash.
std::string unlistableCharacter(std::string const& name);
/// `text` as every message shows a name: control bytes and bytes that are no printable UTF-8 as \xNN, so
/// that a message stays one harmless line.
std::string escaped(std::string const& text);

/// The files a run reads, known by device and inode so that another spelling or a link of one is found too.
class InputFiles {
public:
    /// The .aux and every existing file it names.
    void addDesign(std::string const& auxPath);
    void add(std::string const& path);
    /// A file the run reads besides the design: throws Failure unless it is a regular file that can be read.
    void addRequired(std::string const& path);
    /// The input that `path` is, or null.
    std::string const* find(std::string const& path) const;

private:
    struct Entry {
        dev_t dev;
        ino_t ino;
        std::string path;
    };
    std::vector<Entry> m_files;
};

/// Collects the outputs of a run, refusing each that could not be written or would destroy data.
class OutputPaths {
public:
    explicit OutputPaths(InputFiles const& inputs) : m_inputs(inputs) {}
    /// Throws Failure when `path` cannot take an output: its folder missing or not writable, the path a
    /// folder, an input, an output already taken, or a file that may not be written. `inPlace`: a device or a
    /// pipe may stand as the target (it is written in place).
    void add(std::string const& path, bool inPlace);

private:
    InputFiles const& m_inputs;
    std::vector<std::pair<std::string, std::string>> m_taken;  ///< (canonical, as given)
};

/// Output files that replace their targets only once all of them are written whole. The writers write into
/// a fresh folder beside the targets, under the targets' own names; commit() moves them over the targets, in
/// their order, with SIGINT, SIGTERM and SIGHUP held off. A signal before that removes the folder. Runs that
/// write targets of one name (their text before the last dot) in one folder take turns: each holds the lock
/// file .placer-NAME.lock there from before the folder is made to the end, and removes it then.
class StagedOutput {
public:
    /// Targets in one folder; a single target that is a device or a pipe is written in place. Waits for
    /// another run that holds the lock; throws Failure when the lock or the folder cannot be made.
    explicit StagedOutput(std::vector<std::string> const& targets);
    StagedOutput(StagedOutput const&) = delete;
    StagedOutput& operator=(StagedOutput const&) = delete;
    /// Removes whatever is left of the staged files, and the lock.
    ~StagedOutput();

    /// Where the writers write target i.
    std::string const& path(std::size_t i) const { return m_paths.at(i); }
    /// Runs `writer`, which writes the staged files, so that what it prints names each target where it names
    /// the staged file that stands for it.
    void write(std::function<void()> const& writer) const;
    /// The target that a written path stands for.
    std::string targetOf(std::string const& written) const;
    /// Moves every written file over its target, all or none. Throws Failure when that fails.
    void commit();

private:
    void lock(std::string const& folder, std::string const& name);
    void discard();

    std::vector<std::string> m_targets, m_paths;
    std::string m_dir;  ///< the staging folder; empty when written in place
    Litter m_litter;    ///< what a signal removes: the staged files, their folder, the lock
    bool m_staged = false;
};

}  // namespace placer

#endif

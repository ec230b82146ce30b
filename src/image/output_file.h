// Output files written whole or not at all.
//
// An output that is, or will be, a regular file is written as a new file in
// the same folder (a symbolic link is followed to the file it names) and moved
// over the output's name only once every byte is written, synced and closed.
// Until then, and after any failure, whatever was at the name stays as it
// was: a conversion whose input and output are the same file never loses the
// input. Where the system has unnamed files (Linux's O_TMPFILE) the new file
// has no name until that moment, so a process killed half-way leaves nothing
// behind; elsewhere it is a hidden ".NAME.XXXXXX" beside the output, removed
// on every failure the process lives through and locked while the process has
// it open. Those that killed processes left are removed by a later output to
// the same name once unwritten for an hour and unlocked. A replaced file's
// permission bits are kept, and its owner and group where this process may
// set them; a new one gets the usual 0666 less the umask. A file this process
// may not write is refused, as opening it for writing would be.
//
// An existing file is never written in place: where no new file can be made
// beside it (a full file system, no free inode, a folder this process may not
// write, a sticky folder such as /tmp whose names only their owners may
// replace), the output is refused before anything is touched and the file
// stays as it was.
//
// Outputs that are not regular files (/dev/null, a pipe, a terminal) are
// written directly, and so is an open file reached through /proc/self/fd/N
// whose name is gone.
//
// On Windows (output_file_windows.cpp) the new file is ".NAME.XXXXXX" beside
// the output, flushed to the disk and moved over the name with MoveFileExW.
// A read-only file is refused, and so is an existing file where no new file
// can be made beside it; a folder and a device (NUL, CON) are opened
// directly, as on POSIX systems.
#ifndef POSTERINK_IMAGE_OUTPUT_FILE_H
#define POSTERINK_IMAGE_OUTPUT_FILE_H

#include <climits>
#include <cstdio>

namespace posterink {

// Longest file name within a folder, with room for the terminator.
#ifdef NAME_MAX
constexpr int kOutputNameBytes = NAME_MAX + 1;
#else
constexpr int kOutputNameBytes = 256;
#endif

// How an output's name is treated.
struct OutputRules {
    // Only the name itself: a symbolic link there is replaced, never
    // followed, and anything else but a regular file is refused, so nothing
    // outside the name's folder is touched and no open can block. For a batch
    // run, which writes into its output folder alone.
    bool name_only = false;
    // Called just before the new file takes the output's name, once every
    // byte is written and synced; null for none.
    void (*before_placing)() = nullptr;
};

// Why open_output failed.
enum class OutputRefusal {
    none,
    cannot_open,   // the output cannot be opened or created (errno says why)
    no_new_file,   // an existing file, and no new file can be made beside it (errno says why)
    not_a_file,    // under name_only: something else than a file is there
};

#if defined(_WIN32)
struct OutputFile {
    std::FILE* stream = nullptr;  // the file's bytes are written here
    OutputRefusal refusal = OutputRefusal::none;  // set when open_output fails
    // The rest belongs to the functions below: both names null for a direct
    // output, else malloc blocks.
    OutputRules rules;
    wchar_t* target = nullptr;     // the name the new file will take
    wchar_t* temporary = nullptr;  // the new file's own name
};
#else
struct OutputFile {
    std::FILE* stream = nullptr;  // the file's bytes are written here
    OutputRefusal refusal = OutputRefusal::none;  // set when open_output fails
    // The rest belongs to the functions below.
    OutputRules rules;
    int folder = -1;         // the output's folder when a new file replaces the name, else -1
    bool unnamed = false;    // the new file has no name yet
    bool named = false;      // the new file exists under the name in temporary
    char name[kOutputNameBytes] = {};       // the output's name within folder
    char temporary[kOutputNameBytes] = {};  // the new file's hidden name
};
#endif

// Opens path for writing. Returns false, printing nothing, with errno and
// file->refusal set, when it cannot be opened; file->stream is then null.
bool open_output(OutputFile* file, const char* path, const OutputRules& rules = {});

// Flushes and closes the stream and, for a new file, syncs it and moves it
// over the output's name. Returns false when any step fails; a new file is
// then removed and the output's name keeps what it held.
bool commit_output(OutputFile* file);

// The descriptor of the new file a regular output goes into, at its start
// with nothing written yet, for a writer that puts bytes at their offsets
// (pwrite) rather than through the stream; -1 for an output written
// directly (a pipe, a device), which takes its bytes in order only.
int new_file_descriptor(const OutputFile* file);

// Closes the stream and removes the new file, leaving the output's name as it
// was. A direct output keeps what was written to it.
void discard_output(OutputFile* file);

}  // namespace posterink

#endif

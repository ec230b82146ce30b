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
// on every failure the process lives through. A replaced file's permission
// bits are kept, and its owner and group where this process may set them; a
// new one gets the usual 0666 less the umask. A file this process may not
// write is refused, as opening it for writing would be.
//
// Outputs that are not regular files (/dev/null, a pipe, a terminal) are
// written directly, and so are a writable file in a folder where no new file
// can be made or whose name only its owner may replace (a sticky folder such
// as /tmp), and an open file reached through /proc/self/fd/N whose name is
// gone.
//
// On Windows (output_file_windows.cpp) the new file is ".NAME.XXXXXX" beside
// the output, flushed to the disk and moved over the name with MoveFileExW.
// A read-only file is refused; a folder, a device (NUL, CON) and a name in a
// folder where no new file can be made are opened directly, as on POSIX
// systems.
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

#if defined(_WIN32)
struct OutputFile {
    std::FILE* stream = nullptr;  // the file's bytes are written here
    // The rest belongs to the functions below: both null for a direct
    // output, else malloc blocks.
    wchar_t* target = nullptr;     // the name the new file will take
    wchar_t* temporary = nullptr;  // the new file's own name
};
#else
struct OutputFile {
    std::FILE* stream = nullptr;  // the file's bytes are written here
    // The rest belongs to the functions below.
    int folder = -1;         // the output's folder when a new file replaces the name, else -1
    bool unnamed = false;    // the new file has no name yet
    bool named = false;      // the new file exists under the name in temporary
    char name[kOutputNameBytes] = {};       // the output's name within folder
    char temporary[kOutputNameBytes] = {};  // the new file's hidden name
};
#endif

// Opens path for writing. Returns false, printing nothing and with errno set,
// when it can be opened neither way; file->stream is then null.
bool open_output(OutputFile* file, const char* path);

// Flushes and closes the stream and, for a new file, syncs it and moves it
// over the output's name. Returns false when any step fails; a new file is
// then removed and the output's name keeps what it held.
bool commit_output(OutputFile* file);

// Closes the stream and removes the new file, leaving the output's name as it
// was. A direct output keeps what was written to it.
void discard_output(OutputFile* file);

}  // namespace posterink

#endif

/*
 * Works out where each output of a batch goes, and refuses the whole run on the first problem
 * found. The output folder is checked first, then a pass over the inputs builds the output names
 * and catches names that clash or lack a known extension. Only then are files compared by device
 * and inode, first the folders, then outputs that already exist. Everything here just reads the
 * file system, so a refusal leaves nothing behind.
 */
#include "batch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "image/shown_name.h"
#include "options.h"

namespace posterink::cli {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Follows symbolic links, since stat does, so a link and its target give the same pair. Nothing is
// returned when the path cannot be examined, which includes a file that does not exist yet.
std::optional<FileId> file_id(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId(info.st_dev, info.st_ino);
}

std::string file_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part in a form stat accepts: "a.png" gives ".", "/a.png" gives "/", and "in/a.png"
// gives "in".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string quoted(const std::string& text) { return quoted_name(text); }

// The name with its extension, if it has one, replaced by the format's.
std::string with_extension(const std::string& name, PictureFormat format) {
    const std::size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so ".photo" is kept whole, while
    // "a.b.png" is cut to "a.b". The cut drops the dot too, so extension_of has to bring its own.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return stem + extension_of(format);
}

std::optional<std::string> check_outdir(const std::string& outdir) {
    struct stat info {};
    if (stat(outdir.c_str(), &info) != 0) {
        if (errno == ENOENT) return "output folder " + quoted(outdir) + " does not exist";
        return "cannot use output folder " + quoted(outdir) + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return "output folder " + quoted(outdir) + " is not a folder";
    // The effective identity decides whether files can be created there; a
    // read-only file system is refused here as well.
    if (faccessat(AT_FDCWD, outdir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "cannot write into output folder " + quoted(outdir);
    }
    return std::nullopt;
}

}  // namespace

BatchPlan plan_batch(const std::string& outdir, const std::vector<std::string>& inputs,
                     std::optional<PictureFormat> format) {
    BatchPlan plan;
    // Returns a copy of the plan as it stands, possibly with some outputs already listed, so
    // callers must look at refusal before using outputs.
    const auto refuse = [&plan](const std::string& why) {
        plan.refusal = "posterink: " + why;
        return plan;
    };
    if (auto problem = check_outdir(outdir)) return refuse(*problem);

    std::string prefix = outdir;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // The root folder already ends in the slash that joins it to a name; "out//" has become "out"
    // by now and ends up as "out/".
    if (prefix != "/") prefix += '/';

    std::map<std::string, std::size_t> first_with_name;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string input_name = file_name(inputs[i]);
        if (input_name.empty() || input_name == "." || input_name == ".." || inputs[i] == "-") {
            return refuse("input " + quoted(inputs[i]) + " has no file name to keep");
        }
        const std::string name = format ? with_extension(input_name, *format) : input_name;
        // When the name is taken, emplace leaves the map alone and at points to the earlier input,
        // so the message can quote both. For "a/x.png" and "b/x.png" that is index 0 while i is 1.
        const auto [at, fresh] = first_with_name.emplace(name, i);
        if (!fresh) {
            // Different names that meet once -f has given them one extension.
            if (file_name(inputs[at->second]) != input_name) {
                return refuse("inputs " + quoted(inputs[at->second]) + " and " + quoted(inputs[i]) +
                              " would both be written to " + quoted(prefix + name));
            }
            return refuse("inputs " + quoted(inputs[at->second]) + " and " + quoted(inputs[i]) +
                          " have the same file name");
        }
        PictureFormat by_name{};
        if (!format && !format_from_name(name.c_str(), &by_name)) {
            return refuse(unknown_extension(prefix + name));
        }
        plan.outputs.push_back(prefix + name);
    }

    const std::optional<FileId> outdir_id = file_id(outdir);
    std::map<FileId, std::size_t> input_with_id;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Comparing identities makes "out", "./out" and a link to it count as one folder. An input
        // folder that cannot be examined has no identity and so does not match.
        if (file_id(folder_of(inputs[i])) == outdir_id) {
            return refuse("the output " + quoted(plan.outputs[i]) + " would overwrite the input " +
                          quoted(inputs[i]));
        }
        // An input that cannot be examined is left out here, not refused. If two inputs are the
        // same file, the first stays in the map, which is enough to name it in a refusal.
        if (const auto id = file_id(inputs[i])) input_with_id.emplace(*id, i);
    }
    // An output that already exists may be an input under another name: a
    // hard link, or a symbolic link in the output folder.
    for (const std::string& output : plan.outputs) {
        const auto id = file_id(output);
        if (!id) continue;
        const auto hit = input_with_id.find(*id);
        if (hit != input_with_id.end()) {
            return refuse("the output " + quoted(output) + " would overwrite the input " +
                          quoted(inputs[hit->second]));
        }
    }
    return plan;
}

}  // namespace posterink::cli

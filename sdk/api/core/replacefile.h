// The one writer of every file the SDK replaces (settings files, exported settings, calibration tables,
// preset files, flat-field tables built from the caller's frames). The new content goes to a temporary
// file of this write's own beside the file, flushed to the disk, that then replaces it by a rename: a
// reader, a crash or a failure at any point finds the old file or the new one whole, never a cut one.
// A link keeps being a link: the file it leads to is replaced, beside itself. The replaced file keeps its
// mode (a file of mode 600 stays private); a new one takes 0666 less the umask.
#pragma once

#include <zecam.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace zecam {

struct FileBytes {
    const void* data;
    size_t size;
};

// Writes parts, one after the other, as the whole new content of the file at path. 0 when replaced;
// otherwise the cause, logged at error level as "TAG: err = PATH: WHAT: WHY": 0x80070005 a folder or
// file that may not be written, 0x80070002 a missing folder, 0x80070057 a name that is no regular file
// (a folder, FIFO or device, left alone), 0x80004005 a full disk or any other failure; the file is then
// as it was. A later write of the same file removes temporaries left by writes whose process is gone.
HRESULT ReplaceFile(const char* path, std::initializer_list<FileBytes> parts, const char* tag);
HRESULT ReplaceFile(const char* path, const std::string& text, const char* tag);

// The start of the names of a file's temporaries, for the file's name fileName (without its folder): a
// dot and 16 hexadecimal digits that stand for the name, so that a temporary's name is hidden, short
// whatever the length of the file's name, and tells which file it belongs to. A temporary is
// STEM.<pid>.<n>.tmp, n counting the process's writes.
std::string SaveTemporaryStem(const std::string& fileName);

// The calls that bring a write's temporary to the disk (fsync) and close it (close), which the write
// checks: a disk that fails there fails the write. Only tests put others in their place, to stand in
// for a disk that fails at that step; the library keeps the system's.
struct ReplaceFileDiskCalls {
    int (*flush)(int fd);
    int (*close)(int fd);
};
// Puts calls in place for the writes that start from now on; answers the ones they replace.
ReplaceFileDiskCalls SetReplaceFileDiskCalls(const ReplaceFileDiskCalls& calls);

} // namespace zecam

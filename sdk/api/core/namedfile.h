// Files a caller or user names (settings files, calibration tables, firmware packages, preset files, the
// log file): opened only when they are regular files, without ever waiting on them, and read with a
// bound of their kind. A FIFO no program writes to would make an open wait for ever, a device such as
// /dev/zero never ends, and a file far longer than any of its kind would be read whole before it is
// refused. Links are followed: a link to a good file is that file.
#pragma once

#include <zecam.h>

#include <cstdint>
#include <string>

namespace zecam {

// What stopped an open or a read of a named file.
enum class FileRefusal {
    None,       // opened, or read whole
    System,     // the system refused to find, open or read it: error holds the errno (ENOENT, EACCES...)
    NotRegular, // a FIFO, device, socket or folder: never waited on, never read
    TooLong,    // longer than the reader's bound: not read
};

struct NamedFileResult {
    FileRefusal refusal = FileRefusal::None;
    int error = 0; // errno of a System refusal

    bool ok() const { return refusal == FileRefusal::None; }
    bool missing() const;
    // The system refused the caller's rights (EACCES, EPERM): every reader answers it 0x80070005.
    bool denied() const;
    // The cause as a status: a System refusal by its errno (0x80070002 not found, 0x80070005 access
    // denied...), a file that is not regular or too long 0x80070057.
    HRESULT status() const;
    // The reason as the refusal's log line gives it.
    std::string why() const;
};

// No bound: the reader reads a count of bytes it fixes itself.
constexpr uint64_t kNoFileBound = UINT64_MAX;

// Opens the named file for reading: its type is checked before the open (a device is never opened) and
// again on what was opened (the name may have been replaced in between), the open never waits (a FIFO
// is refused, not waited on), and a file longer than maxSize bytes is refused. Returns the descriptor
// (close-on-exec, blocking again for the reads), or -1 with result set. Every refusal but a missing
// file (which is no fault for a file that is yet to be written) is logged at error level as
// "TAG: err = PATH: WHY", as the library INI's reader logs its own.
int OpenNamedFile(const char* path, uint64_t maxSize, const char* tag, NamedFileResult* result);

// The refusal's line for a missing file ("TAG: err = PATH: No such file or directory"), which the opener
// leaves out: written by the readers to which a file the caller names and that is not there is a fault.
void ReportMissingFile(const char* tag, const char* path, const NamedFileResult& result);

// Reads the whole named file into bytes, opened as OpenNamedFile does, with the bound applied to what
// is read too (a file that grows while it is read is refused the same).
NamedFileResult ReadNamedFile(const char* path, uint64_t maxSize, const char* tag, std::string* bytes);

// Opens the named file in place for writing (the log file): append, or emptied; created (mode 0666 less
// the umask) when create is set and it is missing. The same guard as OpenNamedFile: only a regular file,
// never waited on, logged the same. Returns the descriptor or -1 with result set.
int OpenNamedFileToWrite(const char* path, bool append, bool create, const char* tag,
                         NamedFileResult* result);

} // namespace zecam

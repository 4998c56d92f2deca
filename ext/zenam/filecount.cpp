/*
 * Moves the kept count up to the packets taken before this one whenever wholeFileEnd reports a
 * longer file.
 */
#include "filecount.h"

#include "recordfile.h"

namespace zenam {

void FileCount::started(const AVFormatContext* out) {
    m_wholeEnd = wholeFileEnd(out);
}

void FileCount::written(const AVFormatContext* out) {
    const int64_t end = wholeFileEnd(out);
    if (end > m_wholeEnd) {
        m_kept = m_taken;
        m_wholeEnd = end;
    }
    ++m_taken;
}

} // namespace zenam

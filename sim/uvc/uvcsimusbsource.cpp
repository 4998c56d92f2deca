/*
 * Signals changes through a nonblocking pipe: notify() writes a byte, which makes changeFd()
 * readable until readChanges() has drained it.
 */
#include "sim/uvc/uvcsimusbsource.h"

#include <fcntl.h>
#include <unistd.h>

UvcSimUsbSource::UvcSimUsbSource(std::string sysfsRoot) : root_(std::move(sysfsRoot)) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) < 0) fds_[0] = fds_[1] = -1;
}

UvcSimUsbSource::~UvcSimUsbSource() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

bool UvcSimUsbSource::readChanges() {
    char buf[64];
    // Several notices waiting together are reported as one change.
    bool any = false;
    while (::read(fds_[0], buf, sizeof buf) > 0) any = true;
    return any;
}

void UvcSimUsbSource::notify() {
    const char c = 1;
    (void)!::write(fds_[1], &c, 1);
}

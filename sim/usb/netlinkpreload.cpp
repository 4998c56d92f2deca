// Preloaded by zecam-sim into the program it runs, in front of umockdev's preload library: makes the
// simulated uevent sockets of several programs on one bus come up one at a time.
//
// umockdev serves a program's uevent (netlink) socket as a Unix socket named after its descriptor number
// in the testbed folder ("event<fd>"), which every program on the bus shares: its bind() removes that
// name and binds it again. Programs started together open their sockets under the same numbers, and when
// two of them remove the name before either binds it, the second bind fails (EADDRINUSE). libusb then
// cannot start its device monitor, libusb_init fails, and that program's enumeration lists none of the
// cameras on the bus, as a kernel's netlink socket never makes it. Here the removal and the bind run
// under a lock on a file in the testbed folder that every program takes, so each bind finds the name
// free. Everything else goes on to the next definition (umockdev's, then the C library's).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using BindFn = int (*)(int, const struct sockaddr*, socklen_t);

BindFn nextBind() {
    static const BindFn next = reinterpret_cast<BindFn>(dlsym(RTLD_NEXT, "bind"));
    return next;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int bind(int fd, const struct sockaddr* address,
                                                           socklen_t length) {
    const BindFn next = nextBind();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    const char* testbed = std::getenv("UMOCKDEV_DIR");
    if (!address || address->sa_family != AF_NETLINK || !testbed || !*testbed)
        return next(fd, address, length);
    const std::string path = std::string(testbed) + "/zecam-netlink.lock";
    const int lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without the lock file the bind goes on as it would have.
    if (lock >= 0) {
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    const int result = next(fd, address, length);
    const int error = errno;
    if (lock >= 0) ::close(lock); // closing lets go of the lock
    errno = error;
    return result;
}

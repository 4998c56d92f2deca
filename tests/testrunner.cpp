// zecam_test_runner SECONDS COMMAND [ARGS...]: runs one test command under a time-out that follows the
// host's slowness as the tests' waits do (zecam_timeout_share_permille in tests/sdk/support/waitscale.h).
//
// SECONDS is the time-out on a host of slowness up to ZECAM_TIMEOUT_BASE_SLOWNESS; of each second that
// passes on a slower host only the share base / slowness counts against it, so that the time-out stretches
// as the test's run does, and a hung test still ends. The slowness is read every second: it changes while a
// long test runs.
//
// The command runs in a session of its own and ends as a whole at the time-out (SIGTERM to its process
// group, SIGKILL 10 s later), with the programs it started. A session of its own is also a scheduling group
// of its own where the kernel groups threads by session (autogroup): a test's threads then share their CPU
// time among themselves, and a thread that wakes (a simulated camera answering a command) runs at once
// instead of behind every busy thread of the other tests of the run.
//
// Exit status: the command's; 128 + the signal when a signal ended it; 124 at the time-out. SIGINT, SIGTERM
// and SIGHUP sent to the runner are passed on to the command's process group.
#include "sdk/support/waitscale.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kTimedOut = 124;
constexpr auto kGrace = std::chrono::seconds(10); // from SIGTERM to SIGKILL at the time-out

int usage() {
    std::fprintf(stderr, "usage: zecam_test_runner SECONDS COMMAND [ARGS...]\n");
    return 2;
}

int statusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    char* end = nullptr;
    const long seconds = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || seconds < 1) return usage();

    sigset_t handled, previous;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, s);
    sigprocmask(SIG_BLOCK, &handled, &previous);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("zecam_test_runner: fork");
        return 1;
    }
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        setsid();
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "zecam_test_runner: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto last = started;
    double counted = 0; // seconds counted against the time-out
    unsigned lowest = zecam_host_slowness(), highest = lowest;
    bool timedOut = false;
    Clock::time_point killAt{};
    int status = 0;
    for (;;) {
        const timespec tick{1, 0};
        siginfo_t info{};
        const int sig = sigtimedwait(&handled, &info, &tick);
        if (sig == SIGCHLD || sig < 0) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) break;
        } else {
            kill(-child, sig); // passed on; the command decides how it ends
        }
        const auto now = Clock::now();
        const unsigned slowness = zecam_host_slowness();
        lowest = slowness < lowest ? slowness : lowest;
        highest = slowness > highest ? slowness : highest;
        counted += std::chrono::duration<double>(now - last).count() *
                   zecam_timeout_share_permille(slowness) / 1000.0;
        last = now;
        if (!timedOut && counted >= double(seconds)) {
            timedOut = true;
            killAt = now + kGrace;
            std::fprintf(stderr,
                         "zecam_test_runner: time-out: %ld s counted after %.0f s (host slowness %u..%u); "
                         "ending %s\n",
                         seconds, std::chrono::duration<double>(now - started).count(), lowest, highest,
                         argv[2]);
            kill(-child, SIGTERM);
        } else if (timedOut && now >= killAt) {
            kill(-child, SIGKILL);
            killAt = Clock::time_point::max();
        }
    }
    if (timedOut) kill(-child, SIGKILL); // what it started and left behind
    // For a look at the run's log: how close the test came to its time-out.
    std::fprintf(stderr, "zecam_test_runner: %.0f s, %.0f %% of the %ld s time-out (host slowness %u..%u)\n",
                 std::chrono::duration<double>(Clock::now() - started).count(),
                 100.0 * counted / double(seconds), seconds, lowest, highest);
    return timedOut ? kTimedOut : statusOf(status);
}

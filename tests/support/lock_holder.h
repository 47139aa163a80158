// A process that holds the store's lock of a machine root and does not go
// on, as a committer stopped by a debugger or a stalled disk would: it takes
// the lock and stops itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vn::test {

class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const std::string& root) {
        const std::string lock = root + "/store.lock";
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            raise(SIGSTOP);
            _exit(0);
        }
        int raw = 0;
        stopped_ = pid_ > 0 && waitpid(pid_, &raw, WUNTRACED) == pid_ && WIFSTOPPED(raw);
    }
    ~StoppedLockHolder() { End(); }
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

    // True once the holder has the lock and has stopped.
    bool Stopped() const { return stopped_; }
    pid_t Pid() const { return pid_; }
    // Ends the holder: the lock is free when this returns.
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

}  // namespace vn::test

// tests/support/netns.h: the network namespace a real-time system test makes for the radio's
// peers, so that nothing the test does reaches the machine's own network:
// - netns::enter() moves the test process into a new network namespace (its loopback up); every
//   boot (a child process) and every tool the test starts from then on lives in it. False when
//   the test is not root: such tests skip (CI runs as root).
// - The radio's built-in peer addresses (the key-management peer 192.168.0.2, the location and
//   report servers, the error-report receiver, routing peers) are added to the namespace's
//   loopback interface with netns::add_peer_address, so a test's socket can bind them; the radio
//   reaches them through its host link's TUN interface or a PPP link into the namespace.
// - netns::Tool runs a program (the PPP peer tests/net/ppp_peer.py, slirp, chat) with its
//   standard output and error read line by line, and waits for a line, never for a time.
// - netns::sh runs a shell command and gives what it printed.
// - netns::open_tun makes a TUN interface in the namespace (a far network's end, say).
#pragma once
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace netns {

// What a shell command printed (its error output included).
inline std::string sh(const std::string &command) {
    std::string out;
    FILE *p = popen(("{ " + command + "; } 2>&1").c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

inline bool root() { return geteuid() == 0; }

// A new network namespace for this process and what it starts; false when not root or refused.
inline bool enter() {
    if (!root() || unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    sh("ip link set lo up");
    return true;
}

// An address of a built-in peer (dotted, host route /32) on the namespace's loopback interface
// (a kernel without the dummy interface type has it too).
inline bool add_peer_address(const std::string &address) {
    sh("ip addr add " + address + "/32 dev lo");
    return sh("ip -4 addr show dev lo").find(address + "/32") != std::string::npos;
}

// Debian's own python3 (the one that carries scapy and crcmod).
inline std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A program started with its output read line by line.
class Tool {
  public:
    Tool() = default;
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;
    ~Tool() { stop(SIGKILL); }

    bool start(const std::vector<std::string> &argv) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        from_ = out[0];
        if (rc != 0) {
            pid_ = -1;
        }
        return rc == 0;
    }

    // True once a line holding text came (all output so far in text()); false when the program
    // ended, or nothing matching came within the safety limit.
    bool wait_line(const std::string &want, int limit_ms = 60'000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (output_.find(want, seen_) == std::string::npos) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  end - std::chrono::steady_clock::now())
                                                  .count());
            if (left <= 0 || !read_some(left)) {
                return false;
            }
        }
        seen_ = output_.find(want, seen_) + want.size();
        return true;
    }
    // Everything the program printed so far (reads what is waiting without blocking).
    const std::string &text() {
        while (read_some(0)) {
        }
        return output_;
    }
    // Ends the program with sig and reaps it; its exit status, or -1.
    int stop(int sig = SIGTERM) {
        int status = -1;
        if (pid_ > 0) {
            kill(pid_, sig);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            text();
        }
        if (from_ >= 0) {
            close(from_);
            from_ = -1;
        }
        return status;
    }
    pid_t pid() const { return pid_; }

  private:
    bool read_some(int wait_ms) {
        if (from_ < 0) {
            return false;
        }
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) {
            return false;
        }
        char buf[1024];
        const ssize_t n = read(from_, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int from_ = -1;
    std::string output_;
    size_t seen_ = 0;
};

// A TUN interface named name (no packet information), opened non-blocking unless asked; -1 when
// it cannot be made.
inline int open_tun(const char *name, bool nonblocking = true) {
    const int fd = open("/dev/net/tun", O_RDWR | (nonblocking ? O_NONBLOCK : 0));
    if (fd < 0) {
        return -1;
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
    if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace netns

// tests/keys/crypto_console_boot_test.cpp: the crypto algorithm test typed on the console of the
// booted radio in its test mode (serial port 0 on a TCP port of 127.0.0.1), as a test station
// types a known-answer vector file: a fresh AES-256 key and data of the test's own, and the hex
// the radio answers is what openssl (the Debian package) computes for the same key and data.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/hw/uart_model.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/free_port.h"

namespace {

constexpr unsigned PORT0_UNIT = 2;  // serial port 0 is UART unit 2
constexpr int HOST_LIMIT_MS = 30'000;  // a safety net against a hung boot only

std::string hex(const std::vector<u8> &bytes) {
    std::string out;
    char b[3];
    for (u8 x : bytes) {
        std::snprintf(b, sizeof b, "%02x", x);
        out += b;
    }
    return out;
}

std::vector<u8> random_bytes(size_t n) {
    std::random_device rd;
    std::vector<u8> out(n);
    for (u8 &b : out) {
        b = static_cast<u8>(rd());
    }
    return out;
}

// openssl enc with the cipher, key and IV (hex; empty: none) over data, without padding, in hex.
std::string openssl(const std::string &cipher, const std::vector<u8> &key, const std::string &iv,
                    const std::vector<u8> &data) {
    const std::string in = testing::TempDir() + std::to_string(getpid()) + "_crypto_in.bin";
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_crypto_out.bin";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    const std::string cmd = "openssl enc -" + cipher + " -nopad -K " + hex(key) +
                            (iv.empty() ? "" : " -iv " + iv) + " -in " + in + " -out " + out;
    if (std::system(cmd.c_str()) != 0) {
        return "openssl failed: " + cmd;
    }
    std::ifstream f(out, std::ios::binary);
    const std::vector<u8> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    return hex(got);
}

// The terminal at the far end of serial port 0.
class Terminal {
  public:
    ~Terminal() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool dial(u16 port) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOST_LIMIT_MS);
        while (std::chrono::steady_clock::now() < end) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                return true;
            }
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Types "12" (the console's version check) until the console answers it: a line typed
    // before the console has its port is not read.
    bool wait_ready() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOST_LIMIT_MS);
        while (std::chrono::steady_clock::now() < end) {
            if (read_answer("12", 300).find("{C01}\r-") != std::string::npos) {
                drain();  // the answers to earlier tries
                return true;
            }
        }
        return false;
    }
    // Types the line and CR once and reads until the answer ends with the prompt "\r-".
    std::string ask(const std::string &line) { return read_answer(line, HOST_LIMIT_MS); }

  private:
    void drain() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            char buf[512];
            if (poll(&p, 1, 500) <= 0 || recv(fd_, buf, sizeof buf, 0) <= 0) {
                return;
            }
        }
    }
    std::string read_answer(const std::string &line, int quiet_ms) {
        std::string got;
        const std::string typed = line + "\r";
        if (send(fd_, typed.data(), typed.size(), MSG_NOSIGNAL) < 0) {
            return got;
        }
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, quiet_ms) <= 0) {
                return got;
            }
            char buf[512];
            const ssize_t r = recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) {
                return got;
            }
            got.append(buf, static_cast<size_t>(r));
            if (got.size() >= 2 && got.compare(got.size() - 2, 2, "\r-") == 0) {
                return got;
            }
        }
    }
    int fd_ = -1;
};

// The hex digits of an answer, in order (the results' lines; the prompt and line ends dropped).
std::string hex_of(const std::string &answer) {
    std::string out;
    for (char c : answer) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            out += c;
        }
    }
    return out;
}

class CryptoConsoleBoot : public testing::Test {
  protected:
    void SetUp() override {
        port_ = free_tcp_port();
        sim::BoardOptions o;
        o.boot_mode = '%';  // the test mode: the console on serial port 0
        o.uarts[PORT0_UNIT] = {UartFarKind::TCP, port_};
        board_ = std::make_unique<sim::Board>(o);
        ASSERT_EQ(codeplug::program(*board_, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        booter_ = std::thread([this] { board_->boot(nullptr); });
        ASSERT_TRUE(terminal_.dial(port_));
        ASSERT_TRUE(terminal_.wait_ready());
    }
    void TearDown() override {
        board_->stop();
        if (booter_.joinable()) {
            booter_.join();
        }
    }
    Terminal terminal_;

  private:
    u16 port_ = 0;
    std::unique_ptr<sim::Board> board_;
    std::thread booter_;
};

// AES-256 in ECB (MODE = 2) and CBC (MODE = 0, with an IV) over three blocks: the answer's hex
// is openssl's for the same key, IV and data.
TEST_F(CryptoConsoleBoot, TheAlgorithmTestAnswersWhatOpensslComputesForTheSameKeyAndData) {
    const std::vector<u8> key = random_bytes(32);
    const std::vector<u8> data = random_bytes(48);
    const std::string iv = hex(random_bytes(16));
    const struct {
        const char *mode;
        bool with_iv;
        const char *cipher;
    } rows[] = {
        {"MODE = 2", false, "aes-256-ecb"},
        {"MODE = 0", true, "aes-256-cbc"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.cipher);
        terminal_.ask("740 KEY = " + hex(key));
        terminal_.ask(std::string("740 ") + row.mode);
        if (row.with_iv) {
            terminal_.ask("740 IV = " + iv);
        }
        const std::string answer = terminal_.ask("740 PLAINTEXT = " + hex(data));
        EXPECT_EQ(hex_of(answer), openssl(row.cipher, key, row.with_iv ? iv : "", data)) << answer;
        // The key is never echoed.
        EXPECT_EQ(answer.find(hex(key).substr(0, 16)), std::string::npos);
    }
}

}  // namespace

// tests/net/hexep_pty_test.cpp: a hex-text endpoint on serial port 1 of the whole radio (under the
// supervisor, in real time), the port on a host pseudo-terminal that the test opens as the peer:
// "0a1b\r" frames both ways, and a 1,000-byte frame both ways, whose 2,001 characters are more
// than the serial port's ring takes at once (the radio writes what fits and goes on at the port's
// transmit notification; it reads what is there, 256 bytes at a time).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "hooks/heap.h"
#include "net/hexep.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/pty_radio.h"

namespace {

constexpr u32 PORT = 1;
constexpr unsigned UNIT = ptyradio::PORT1_UNIT;
constexpr u32 BIG = 1000;

struct Shared {
    char tty[64];
    u32 ready;          // the endpoint exists
    u32 frames;         // frames received
    u32 last_count;     // bytes of the last one
    u8 last[BIG];
    u32 send;           // the test asks: 1 the short frame, 2 the 1,000-byte one
    u32 sent;           // requests posted
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

u8 big_byte(u32 i) { return static_cast<u8>(i * 7 + 3); }

void on_frame(const HexFrame *f) {
    Shared &s = *shared();
    s.last_count = f->count;
    std::memcpy(s.last, f->bytes, f->count < BIG ? f->count : BIG);
    ++s.frames;
    mem_free(f->bytes);
}

int scenario() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(UNIT);
    std::strncpy(s.tty, name != nullptr ? name : "", sizeof s.tty - 1);
    wait_for([] { return db_is_open(1); }, 20'000);
    portmgr_post_release(PORT);
    kthread_delay(10);
    msg_post_call(TASK_PERS, [](void *) {
        static HexEndpointDesc d;
        d = {portmgr_port_handle(PORT), on_frame, nullptr};
        hexep_create(&d);
        shared()->ready = 1;
    });
    for (;;) {
        if (s.send != s.sent) {
            const u32 n = s.send == 1 ? 2 : BIG;
            u8 *b = static_cast<u8 *>(mem_alloc(n));
            for (u32 i = 0; i < n; ++i) {
                b[i] = n == 2 ? static_cast<u8>(i == 0 ? 0x0A : 0x1B) : big_byte(i);
            }
            static HexSendRequest r;
            r = {portmgr_port_handle(PORT), b, n, 0, 0};
            hexep_post_send(&r);
            s.sent = s.send;
        }
        kthread_delay(2);
    }
}

// Reads the terminal until a CR has come (safety limit only).
std::string read_frame(int fd) {
    return ptyradio::read_until(fd,
                                [](const std::string &g) { return g.find('\r') != std::string::npos; });
}

void write_all(int fd, const std::string &text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

std::string hex_text(u32 n) {
    static const char digits[] = "0123456789abcdef";
    std::string t;
    for (u32 i = 0; i < n; ++i) {
        t += digits[big_byte(i) >> 4];
        t += digits[big_byte(i) & 15];
    }
    return t + "\r";
}

using Radio = ptyradio::Radio<Shared>;

}  // namespace

TEST(HexepPty, FramesCrossASerialPortBothWaysInPieces) {
    Radio radio(scenario, codeplug::images_of(codeplug::default_text()));
    ASSERT_TRUE(radio.until([](const Shared &s) { return s.ready != 0 && s.tty[0] != '\0'; }));
    const int fd = ptyradio::open_raw(shared()->tty);
    ASSERT_GE(fd, 0) << shared()->tty;

    // The peer's short frame; noise before it is skipped, '#' ends a frame as CR does.
    write_all(fd, "zz0A1b\r");
    ASSERT_TRUE(radio.until([](const Shared &s) { return s.frames == 1; })) << shared()->frames;
    EXPECT_EQ(shared()->last_count, 2u);
    EXPECT_EQ(shared()->last[0], 0x0A);
    EXPECT_EQ(shared()->last[1], 0x1B);
    write_all(fd, "0a1b#");
    ASSERT_TRUE(radio.until([](const Shared &s) { return s.frames == 2; }));

    // The radio's short frame.
    shared()->send = 1;
    EXPECT_EQ(read_frame(fd), "0a1b\r");

    // 1,000 bytes each way: 2,001 characters, more than the serial port takes at once.
    write_all(fd, hex_text(BIG));
    ASSERT_TRUE(radio.until([](const Shared &s) { return s.frames == 3; }));
    ASSERT_EQ(shared()->last_count, BIG);
    for (u32 i = 0; i < BIG; ++i) {
        ASSERT_EQ(shared()->last[i], big_byte(i)) << i;
    }
    shared()->send = 2;
    EXPECT_EQ(read_frame(fd), hex_text(BIG));
    close(fd);
}

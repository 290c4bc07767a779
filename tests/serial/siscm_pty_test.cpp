// tests/serial/siscm_pty_test.cpp: the serial interface command module on serial port 0, a host
// pseudo-terminal, with socat as the programming tool's line: text and byte forms, status
// replies, the access challenge and its answer, and a write-and-commit cycle of a database record
// read back over the line and by the codeplug tool.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ports/portmgr.h"
#include "runtime/timer.h"
#include "serial/siscm.h"
#include "sim/codeplug/codeplug.h"
#include "sim/fsinspect.h"
#include "storage/lbm.h"
#include "tests/support/pty_peer.h"

namespace {

using ptypeer::Socat;

constexpr u8 kKey[SISCM_ACCESS_KEY_BYTES] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                             0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

void hand_port0_to_module() {
    while (portmgr_port_handle(0) == nullptr) {
        task_sleep_ms(100);  // the port manager starts after the tasks' release
    }
    portmgr_post_release(0);
    portmgr_post_assign(0, 1, &SISCM_PORT_OPS);
    for (;;) {
        task_sleep_ms(1000);
    }
}

int module_on_port0() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    hand_port0_to_module();
    return 0;
}

int guarded_module_on_port0() {
    if (!ptypeer::send_terminal_name()) {
        return -1;
    }
    siscm_set_access_key(kKey);
    siscm_set_access_control(true);
    hand_port0_to_module();
    return 0;
}

// Record 40 of database 0 in the default configuration: per instance two 16-bit values of
// field 0 and two 8-bit values of field 1.
const u32 kRecord40[5][4] = {
    {180, 200, 40, 44}, {300, 330, 80, 86}, {480, 520, 120, 128}, {700, 760, 160, 170},
    {900, 980, 200, 212}};

// Record 40 instance 0 of database 0 as the codeplug tool reads it from the board's flash:
// field 0's and field 1's elements.
std::vector<std::vector<u32>> record40_on_flash(sim::Board &board) {
    const std::vector<u8> volume =
        fsinspect::volume_from_flash(board.flash().image(), 0, lbm_volume_blocks(0));
    codeplug::Database db;
    std::string error;
    if (!codeplug::read(volume, 0, &db, &error)) {
        return {};
    }
    for (const codeplug::Record &r : db.records) {
        if (r.number == 40 && !r.instances.empty()) {
            const auto &i0 = r.instances[0];
            const auto f0 = i0.find(0);
            const auto f1 = i0.find(1);
            return {f0 == i0.end() ? std::vector<u32>{} : f0->second,
                    f1 == i0.end() ? std::vector<u32>{} : f1->second};
        }
    }
    return {};
}

std::string ask(const Socat &socat, const std::string &line) {
    return socat.send(line + "\r") ? socat.read_until(">") : std::string("(not sent)");
}

std::string hex(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

// The two's complement of the byte sum, as the line checksum.
std::string sum_of(const std::string &bytes) {
    unsigned s = 0;
    for (unsigned char c : bytes) {
        s += c;
    }
    return std::string(1, static_cast<char>(-s & 0xFF));
}

// TEA written out here, independent of the firmware's base library.
void tea(u32 v[2], const u8 key[16]) {
    u32 k[4];
    for (int i = 0; i < 4; ++i) {
        k[i] = u32{key[4 * i]} << 24 | u32{key[4 * i + 1]} << 16 | u32{key[4 * i + 2]} << 8 |
               key[4 * i + 3];
    }
    u32 sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += 0x9E3779B9;
        v[0] += ((v[1] << 4) + k[0]) ^ (v[1] + sum) ^ ((v[1] >> 5) + k[1]);
        v[1] += ((v[0] << 4) + k[2]) ^ (v[0] + sum) ^ ((v[0] >> 5) + k[3]);
    }
}

using SiscmPty = ptypeer::PtyBoardTest;

TEST_F(SiscmPty, TextAndByteFormsAndStatusReplies) {
    ASSERT_NO_FATAL_FAILURE(start(module_on_port0));
    EXPECT_EQ(socat.read_until(">"), ">");  // the module listens

    // ld: 00 04, the platform type (1), FF 00 FF and the checksum, in both forms.
    EXPECT_EQ(ask(socat, "ld"), "000401FF00FFFD\r>");
    EXPECT_EQ(ask(socat, std::string("\x90")), std::string("\xA1\x00\x04\x01\xFF\x00\xFF\x5C\r>", 10));
    const struct {
        const char *line;
        const char *answer;
    } cases[] = {
        {"lp", "000400010203F6\r>"},
        {"zz", "{C01}\r>"},      // not a command
        {"g000025800", "{C05}\r>"},  // an odd number of hexadecimal digits
        {"p0", "{C05}\r>"},      // too short for its parameter
        {"p04", "{C14}\r>"},     // database 4
        {"p0102", "{C08}\r>"},   // too long
        {"g00002580", "{C02}\r>"},    // no line checksum
        {"g80002580", "{C12}\r>"},    // 9600 bit/s, checksum waived: no such speed
        {"d02", "{C22}\r>"},     // another platform
        {"d01", ">"},
        {"st0102030405060708090A0B0C", "{C01}\r>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(socat, c.line), c.answer);
    }
    // A byte-form status reply: the result byte and the checksum.
    EXPECT_EQ(ask(socat, std::string("\x91\x04")), std::string("\xA2\x0E\x50\r>", 5));
    // b as text and as its code byte is the same command: with nothing open, e has no database.
    EXPECT_EQ(ask(socat, "e"), "{C10}\r>");
    EXPECT_EQ(ask(socat, std::string("\x81")), std::string("\xA2\x0A\x54\r>", 5));
    // Extended status replies.
    EXPECT_EQ(ask(socat, "te"), ">");
    EXPECT_EQ(ask(socat, "p04"), "{E14-}\r>");
    board().stop();
    finish();
}

TEST_F(SiscmPty, RestrictedCommandsAskForTheAccessAnswer) {
    sim::BoardOptions options;
    options.end_at_power_down = true;  // the power-down loop ends the boot
    ASSERT_NO_FATAL_FAILURE(start(guarded_module_on_port0, options));
    EXPECT_EQ(socat.read_until(">"), ">");
    EXPECT_EQ(ask(socat, "ld"), "000401FF00FFFD\r>");  // open without access
    EXPECT_EQ(ask(socat, "p00"), ">");

    const std::string challenge = ask(socat, "x28000000000001");
    ASSERT_EQ(challenge.size(), 28u + 2u) << challenge;
    ASSERT_EQ(challenge.substr(0, 2), "ac");
    EXPECT_EQ(challenge.substr(10, 2), "01");
    EXPECT_EQ(challenge.substr(28), "\r>");
    const u32 identity = static_cast<u32>(std::stoul(challenge.substr(12, 8), nullptr, 16));
    const u32 time = static_cast<u32>(std::stoul(challenge.substr(20, 8), nullptr, 16));
    u32 block[2] = {time, identity};
    tea(block, kKey);
    char answer[20];
    std::snprintf(answer, sizeof answer, "%08X%08X", block[0], block[1]);
    EXPECT_EQ(ask(socat, std::string("ar") + answer), ">");
    EXPECT_EQ(ask(socat, "x28000000000001"), ">");  // granted until the next answer

    // A wrong answer: status 25, and 250 ms after the reply has left the port the radio asks for
    // the power-down, whose sequence restarts it into the boot loader (the boot ends then, so the
    // terminal may see only the reply's start).
    const std::string refused = ask(socat, "ar0000000000000000");
    EXPECT_EQ(std::string("{C25}\r>").compare(0, refused.size(), refused), 0) << refused;
    finish();
    EXPECT_EQ(boot.ended, sim::Ended::LOADER);
}

TEST_F(SiscmPty, WriteAndCommitChangesTheDatabase) {
    ASSERT_NO_FATAL_FAILURE(start(module_on_port0));
    EXPECT_EQ(socat.read_until(">"), ">");
    // Database 0 record 40 (0x28), instance 0: field 0 two 16-bit values, field 1 two bytes.
    EXPECT_EQ(ask(socat, "p00"), ">");
    EXPECT_EQ(ask(socat, "x28000000000001"), ">");
    // The stream packs values least significant bit first: 180, 200, 40, 44.
    EXPECT_EQ(ask(socat, "rs"), "0106B400C800282C" + hex(sum_of(std::string("\x01\x06\xB4\x00\xC8\x00\x28\x2C", 8))) + "\r>");
    // c sums the bytes of the whole record's stream, whatever range x chose.
    u32 sum = 0;
    for (const auto &i : kRecord40) {
        sum += (i[0] & 0xFF) + (i[0] >> 8) + (i[1] & 0xFF) + (i[1] >> 8) + i[2] + i[3];
    }
    char text[40];
    std::snprintf(text, sizeof text, "%08X\r>", sum);
    EXPECT_EQ(ask(socat, "c28"), text);
    std::snprintf(text, sizeof text, "c28%08X", sum + 1);
    const std::string wrong = ask(socat, text);
    std::snprintf(text, sizeof text, "%08X\r{C24}\r>", sum);
    EXPECT_EQ(wrong, text);

    // Without a write transaction the piece is refused; then begin, write, commit.
    const std::string data("\xBC\x02\xC8\x00\x29\x2D", 6);
    const std::string piece = std::string("\x01\x06", 2) + data;
    EXPECT_EQ(ask(socat, "ws" + hex(piece) + hex(sum_of(piece))), "{C07}\r>");
    EXPECT_EQ(ask(socat, "b"), ">");
    EXPECT_EQ(ask(socat, "ws" + hex(piece) + "00"), "{C02}\r>");  // a wrong line checksum
    const std::string next = std::string("\x05\x06", 2) + data;
    EXPECT_EQ(ask(socat, "ws" + hex(next) + hex(sum_of(next))), "{C03}\r>");  // wrong sequence
    EXPECT_EQ(ask(socat, "ws" + hex(piece) + hex(sum_of(piece))), ">");
    EXPECT_EQ(ask(socat, "e"), ">");
    EXPECT_EQ(ask(socat, "rs"), "0206BC02C800292D" + hex(sum_of(std::string("\x02\x06\xBC\x02\xC8\x00\x29\x2D", 8))) + "\r>");
    board().stop();
    finish();

    // The codeplug tool's reader finds the change on the flash.
    const std::vector<std::vector<u32>> expected = {{700, 200}, {41, 45}};
    EXPECT_EQ(record40_on_flash(board()), expected);
}

}  // namespace

namespace {

// Database 0 as the codeplug tool reads it from a board's flash.
codeplug::Database database0_on_flash(sim::Board &board) {
    const std::vector<u8> volume =
        fsinspect::volume_from_flash(board.flash().image(), 0, lbm_volume_blocks(0));
    codeplug::Database db;
    std::string error;
    EXPECT_TRUE(codeplug::read(volume, 0, &db, &error)) << error;
    return db;
}

TEST_F(SiscmPty, CopyCommandsTakeStoredValuesAndCarryOverTheRecordsANewImageLeavesOut) {
    ASSERT_NO_FATAL_FAILURE(start(module_on_port0));
    EXPECT_EQ(socat.read_until(">"), ">");
    EXPECT_EQ(ask(socat, "p00"), ">");
    EXPECT_EQ(ask(socat, "x28000000000001"), ">");
    EXPECT_EQ(ask(socat, "cs28000400"), "{C07}\r>");  // no write transaction
    EXPECT_EQ(ask(socat, "i00000000"), "{C07}\r>");
    EXPECT_EQ(ask(socat, "b"), ">");
    // Record 40 instance 0 from instance 4 of the stored database; a source past the record's
    // last instance is refused.
    EXPECT_EQ(ask(socat, "cs28000500"), "{C12}\r>");
    EXPECT_EQ(ask(socat, "cs28000400"), ">");
    EXPECT_EQ(ask(socat, "e"), ">");
    const std::string copied("\x01\x06\x84\x03\xD4\x03\xC8\xD4", 8);
    EXPECT_EQ(ask(socat, "rs"), hex(copied) + hex(sum_of(copied)) + "\r>");

    // A new image: every stored record but record 40 (byte 5, bit 0 of the bitmap) is carried over.
    EXPECT_EQ(ask(socat, "b"), ">");
    EXPECT_EQ(ask(socat, "i00001000"), ">");
    EXPECT_EQ(ask(socat, "cre0600000000000"), "{C05}\r>");  // the bitmap is shorter than told
    EXPECT_EQ(ask(socat, "cre06000000000001"), ">");
    EXPECT_EQ(ask(socat, "e"), ">");
    // The commit answers once the new image is the open one; its blocks reach the flash a little
    // later, in the DATABASE task. The board's flash is shared with this process: wait for them.
    const auto record40_gone = [this] {
        const std::vector<u8> volume =
            fsinspect::volume_from_flash(board().flash().image(), 0, lbm_volume_blocks(0));
        codeplug::Database db;
        std::string error;
        return codeplug::read(volume, 0, &db, &error) &&
               std::none_of(db.records.begin(), db.records.end(),
                            [](const codeplug::Record &r) { return r.number == 40; });
    };
    for (int i = 0; i < 200 && !record40_gone(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    board().stop();
    finish();

    sim::Board fresh{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(fresh, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const codeplug::Database before = database0_on_flash(fresh);
    const codeplug::Database after = database0_on_flash(board());
    std::vector<u8> expected_numbers;
    for (const codeplug::Record &r : before.records) {
        if (r.number != 40) {
            expected_numbers.push_back(r.number);
        }
    }
    std::vector<u8> numbers;
    for (const codeplug::Record &r : after.records) {
        numbers.push_back(r.number);
        for (const codeplug::Record &o : before.records) {
            if (o.number == r.number) {
                EXPECT_EQ(r.field_count, o.field_count) << int{r.number};
                EXPECT_EQ(r.instance_bits, o.instance_bits) << int{r.number};
                EXPECT_EQ(r.instances, o.instances) << int{r.number};
            }
        }
    }
    std::sort(numbers.begin(), numbers.end());  // the carried image lays records out by number
    std::sort(expected_numbers.begin(), expected_numbers.end());
    EXPECT_EQ(numbers, expected_numbers);
    EXPECT_GT(numbers.size(), 10u);
}

}  // namespace

// tests/system/smlog_stream_boot_test.cpp: the system-management log in streaming mode. The radio
// is programmed with configuration field 0x10933 = 1 and the stream on port id 1 (serial port 1,
// UART unit 0; here the line's far side is a test buffer, where a reviewer puts a pseudo-terminal
// or a TCP port for socat or picocom).
// TEST records committed in the booted radio come out as frames: the u16 length 38, the file's
// path "SMLOG/1/TEST-2/" and the 23-byte record, 40 bytes each, with no end marker, through the
// binary-frame endpoint the wiring opened on the attached port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "instrumentation/smlog.h"
#include "platform/hw/uart_model.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/system/smlog_stream.h"

namespace {

using namespace smlogstream;

constexpr unsigned STREAM_UNIT = 0;  // serial port 1 is UART unit 0

struct Shared {
    u32 listening;  // the log holds its port
    u32 offset;     // the TEST category's write count after the records
    u32 refused;    // a frame the port did not take was recorded
    u32 length;     // the bytes the line sent
    u8 sent[2 * RECORDS * FRAME];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int stream_records() {
    wait_for_stream_port();
    shared()->listening = 1;
    uart_model_test_take_sent(STREAM_UNIT);
    if (open_test_category() == 0) {
        return 1;
    }
    for (u32 i = 0; i < RECORDS; ++i) {
        commit_test_record(static_cast<u8>(i));
    }
    std::string sent;
    for (u32 t = 0; t < 1000 && sent.size() < RECORDS * FRAME; ++t) {
        kthread_delay(1);  // the frames leave at the port's speed
        sent += uart_model_test_take_sent(STREAM_UNIT);
    }
    kthread_delay(10);
    sent += uart_model_test_take_sent(STREAM_UNIT);  // and nothing more
    shared()->length = static_cast<u32>(std::min(sent.size(), sizeof shared()->sent));
    std::memcpy(shared()->sent, sent.data(), shared()->length);
    shared()->offset = smlog_category_view(SMLOG_CAT_TEST).write_offset;
    shared()->refused =
        evlog_test_seen(SMLOG_EVLOG_STREAM) || evlog_test_seen(SMLOG_EVLOG_STREAM_REFUSED) ? 1 : 0;
    return 0;
}

TEST(SmlogStream, TestRecordsLeaveTheStreamPortAsFortyByteFrames) {
    sim::BoardOptions options;
    options.uarts[STREAM_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(stream_configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(stream_records);
    ASSERT_EQ(shared()->listening, 1u) << "no port for the log stream";
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(boot.code, 0u) << "the TEST category did not open";
    EXPECT_EQ(shared()->offset, RECORDS * L);
    EXPECT_EQ(shared()->refused, 0u) << "a frame the port did not take";
    ASSERT_EQ(shared()->length, RECORDS * FRAME);
    const u8 *got = shared()->sent;
    const std::string path = "SMLOG/1/TEST-2/";
    for (u32 i = 0; i < RECORDS; ++i) {
        const u8 *f = &got[i * FRAME];
        EXPECT_EQ(f[0], 0);
        EXPECT_EQ(f[1], 38) << "the length field";
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(f + 2), path.size()), path);
        const u8 *record = f + 2 + path.size();
        EXPECT_EQ(record[0] & 0xC0, 0) << "a valid record";
        EXPECT_EQ(record[L - 3], 0xA0);
        EXPECT_EQ(record[L - 2], i) << "in the order committed";
        EXPECT_EQ(record[L - 1], 0x5A);
    }
}

}  // namespace

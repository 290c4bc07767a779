// tests/system/smlog_stream.h: the system-management log in streaming mode, as the streaming tests
// program it: configuration field 0x10933 = 1 and the stream on port id 1 (serial port 1). TEST
// records come out as frames of the u16 length, the file's path "SMLOG/1/TEST-2/" and the 23-byte
// record. In the booted radio: the wait for the log's port, the TEST category opened for the
// stream, and TEST records committed.
#pragma once
#include <string>
#include <utility>

#include "instrumentation/smlog.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "tests/support/booted.h"

namespace smlogstream {

constexpr u32 L = 23;  // TEST's record length
constexpr u32 FRAME = 2 + 15 + L;
constexpr u32 RECORDS = 3;  // the records a test commits

// The default configuration with the log's output on the stream port, port id 1.
inline std::string stream_configuration() {
    std::string text = codeplug::default_text();
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"    51 = 0\n", "    51 = 1\n"},
                                   {"    52 = 12\n", "    52 = 1\n"}}) {
        const size_t at = text.find(from);
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// Waits until the log holds its port.
inline void wait_for_stream_port() {
    while (portmgr_ports_of_service(PERS_SVC_SMLOG).first == PORTMGR_NO_PORT) {
        kthread_delay(1);
    }
}

// The TEST category enabled with the stream started at once, the engine started again on it;
// whether the category is open.
inline u32 open_test_category() {
    in_task(TASK_PERS, [] {
        smlog_engine_init();
        smlog_set_category_enabled(3, true);  // TEST is category number 3
        smlog_write_autostart(1);
        smlog_test_reset();
        smlog_engine_init();
        return 0u;
    });
    return smlog_category_view(SMLOG_CAT_TEST).enabled;
}

// Commits one TEST record whose last three bytes are 0xA0, n, 0x5A, waiting for a free record.
inline void commit_test_record(u8 n) {
    for (;;) {
        u8 *cursor = nullptr;
        SmLogRecord *r = smlog_alloc_record(SMLOG_CAT_TEST, &cursor);
        if (r != nullptr) {
            smlog_put_u32(&cursor, 0x01020304);
            smlog_put_position(&cursor);
            smlog_put_u8(&cursor, 0);
            smlog_put_u8(&cursor, 0xA0);
            smlog_put_u8(&cursor, n);
            smlog_put_u8(&cursor, 0x5A);
            smlog_commit_record(r);
            return;
        }
        kthread_delay(1);
    }
}

}  // namespace smlogstream

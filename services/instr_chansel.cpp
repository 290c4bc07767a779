// services/instr_chansel.cpp
#include "services/instr_chansel.h"

#include <cstdio>
#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/rfctl.h"
#include "hooks/heap.h"
#include "instrumentation/instr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/pers_task_handlers.h"
#include "services/txstat.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 R_LISTS = 0x110FF;
constexpr u32 F_LIST_ID = 0x11001;
constexpr u32 F_LIST_VOTE = 0x11002;
constexpr u32 HEAP_KIND = 0x7E;

struct State {
    u16 list_number = 1;
    u16 selected = 0;
    u8 scan_test = 0;
};
State g;

// One integer parameter in 0..65535: 1 and the value; none: 0; anything else: -1.
int one_param(const ConsoleCommandMessage *command, u16 *value) {
    const CmdArg *arg = &command->body.arg;
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) == 0 || cmdarg_int_count(arg) == 0) {
        return cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 || cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0
                   ? 0
                   : -1;
    }
    if (cmdarg_int_count(arg) != 1 || cmdarg_int_in_range(arg, 0, 0, 0xFFFF) == 0) {
        return -1;
    }
    *value = static_cast<u16>(cmdarg_int_get(arg, 0));
    return 1;
}

bool databases_ready() { return db_is_open(1) && db_is_open(0) && rfctl_tx_keyed() == 0; }

void send_pair(MessageId id, u16 a, u16 b) {
    struct {
        TaskMessage head;
        u16 a;
        u16 b;
    } m{{12, id, MSG_KIND_INLINE}, a, b};
    static_assert(sizeof m == 12);
    msg_send_copy(TASK_CP, &m.head);
}

void defer_final(ConsoleCommandMessage *reply) {
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = 0;
}

}  // namespace

void instr_scan_test_stop(void) {
    if (g.scan_test != 0) {
        g.scan_test = 0;
        const TaskMessage m{8, INSTR_MSG_SCAN_TEST_STOP, MSG_KIND_INLINE};
        msg_send_copy(TASK_CP, &m);
    }
}

u8 instr_scan_test_is_active(void) { return g.scan_test; }
void instr_chansel_reset_for_tests(void) { g = State{}; }
u16 instr_channel_list_number(void) { return g.list_number; }

void instr_cmd_select_channel(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    reply->body.code = CMDARG_STATUS_FAILED;
    u16 number = 0;
    if (one_param(command, &number) != 1 || !databases_ready()) {
        return;
    }
    const u16 entry = cfg_find_entry(g.list_number, number, false);
    if (entry == CFG_NONE) {
        return;
    }
    const u16 channel = cfg_entry_channel(entry);
    if (channel == CFG_NONE) {
        return;
    }
    instr_scan_test_stop();
    pers_post_pending_test_command(INSTR_CMD_SELECT_CHANNEL);
    g.selected = channel;
    ChanSelectMsg m{{sizeof(ChanSelectMsg), INSTR_MSG_SELECT, MSG_KIND_INLINE}, channel, 0, 0};
    msg_send_copy(TASK_CP, &m.head);
    defer_final(reply);
}

void instr_cmd_channel_list(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    u16 number = 0;
    const int given = one_param(command, &number);
    if (given == 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(g.list_number));
        cmdarg_reply_text(INSTR_CMD_CHANNEL_LIST, text);
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (given < 0 || !databases_ready()) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    g.list_number = number;
    reply->body.code = CMDARG_STATUS_DONE;
}

void instr_cmd_scan_lists(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    reply->body.code = CMDARG_STATUS_FAILED;
    u16 id = 0;
    const int given = one_param(command, &id);
    if (given == 0) {
        if (!db_is_open(1)) {
            return;
        }
        const u16 count = db_record_count(nullptr, R_LISTS);
        for (u16 i = 0; i < count; ++i) {
            const u16 list_id = static_cast<u16>(db_read_field(nullptr, F_LIST_ID, i, 0, 16, false,
                                                               false));
            const u16 vote = static_cast<u16>(db_read_field(nullptr, F_LIST_VOTE, i, 0, 16, false,
                                                            false));
            char text[24];
            std::snprintf(text, sizeof text, vote != 0 ? "ID(%d) VOTE" : "ID(%d) SCAN",
                          static_cast<int>(list_id));
            cmdarg_reply_text(INSTR_CMD_SCAN_LISTS, text);
        }
        reply->body.code = CMDARG_STATUS_DONE;
        return;
    }
    if (given < 0 || !databases_ready()) {
        return;
    }
    u16 first = 0;
    u16 last = db_record_count(nullptr, R_LISTS);
    if (last == 0 || !db_find_range(nullptr, F_LIST_ID, id, &first, &last)) {
        return;
    }
    instr_scan_test_stop();
    send_pair(INSTR_MSG_SCAN_TEST_START, first, g.selected);
    g.scan_test = 1;
    reply->body.code = CMDARG_STATUS_DONE;
}

void instr_cmd_test_mode(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    const CmdArg *arg = &command->body.arg;
    const bool params = !(cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0 ||
                          (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 0));
    if (params) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    // The final answer comes when the transmission ends (0x0C06). With none going on, nothing
    // would end and the console would wait for good: the request is answered at once.
    const bool transmitting = txstat_is_transmitting() != 0;
    if (transmitting) {
        pers_post_pending_test_command(INSTR_CMD_TEST_MODE);
    }
    auto *m = static_cast<TaskMessage *>(mem_alloc(16));
    std::memset(m, 0, 16);
    m->length = 16;
    m->kind = HEAP_KIND;
    u8 *b = reinterpret_cast<u8 *>(m);
    const u32 type = 7;
    std::memcpy(b + 8, &type, sizeof type);
    b[13] = 0x10;
    msg_send(TASK_CP, INSTR_MSG_TEST_MODE, m);
    cmdarg_init(&reply->body.arg, CMDARG_TAG_EMPTY);
    if (transmitting) {
        defer_final(reply);
    } else {
        reply->body.code = CMDARG_STATUS_DONE;
    }
}

void instr_chansel_register(void) {
    instr_register_handler(INSTR_CMD_TEST_MODE, instr_cmd_test_mode);
    instr_register_handler(INSTR_CMD_SELECT_CHANNEL, instr_cmd_select_channel);
    instr_register_handler(INSTR_CMD_CHANNEL_LIST, instr_cmd_channel_list);
    instr_register_handler(INSTR_CMD_SCAN_LISTS, instr_cmd_scan_lists);
}

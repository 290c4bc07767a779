// instrumentation/commands/sysman_diag.cpp
#include "instrumentation/commands/sysman_diag.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/rtc.h"
#include "console/cmdarg_cont.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "instrumentation/commands/fs_console.h"
#include "instrumentation/instr.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "runtime/wdog.h"
#include "storage/evlog.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 PIECE = CMDARG_TEXT_MAX;

struct HelpRow {
    int number;
    const char *text;
};
constexpr HelpRow kHelp[] = {
    {6, "Dump assert event journal"},
    {7, "Index out of bounds"},
    {8, "Enter infinite loop to test watchdog"},
    {9, "Block interrupts and loop to test hardware watchdog"},
    {10, "Load at watchpoint"},
    {13, "Store at watchpoint"},
    {14, "Force a data access exception"},
    {15, "Invoke error report"},
    {16, "Generate many event journal events"},
    {17, "Generate a single sampling profile point"},
    {18, "Generate a profile point into isrProfHash"},
    {19, "Dump sampling profile as JSON"},
    {20, "Reformat Generic Sampling Table"},
    {21, "Sampling all threads"},
    {22, "Reformat Threads Sampling Table"},
    {23, "Dump Siggen-Free Sampling Profile as Json"},
    {24, "Test reading from NULL"},
    {25, "Test writing to NULL"},
    {26, "Disable reset on next error"},
    {50, "Dump logging File"},
    {51, "Delete logging File"},
};

char g_help[SYSMAN_DEBUG_HELP_BYTES + 1];
CmdargSendBuffer g_help_state;

bool check(const ConsoleCommandMessage *command, const ConsoleCommandMessage *reply, u32 id) {
    if (command == nullptr || reply == nullptr || command->body.code != id) {
        evlog_record(SYSMAN_EVLOG_RECORD, __builtin_return_address(0),
                     command != nullptr ? command->body.code : 0, id);
    }
    return command != nullptr && reply != nullptr;
}

// The first integer of the argument in *value; false when there is none. Other forms: -1.
int int_argument(const CmdArg *arg, s32 *value) {
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0 ||
        (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 0)) {
        return 0;
    }
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 1) {
        *value = cmdarg_int_get(arg, 0);
        return 1;
    }
    return -1;
}

void error_dump_reply(void *) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(SYSMAN_CMD_ERROR_DUMP);
    if (reply == nullptr) {
        evlog_record(SYSMAN_EVLOG_NO_REPLY, SYS_HERE(), SYSMAN_CMD_ERROR_DUMP, 0);
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    sysman_error_dump_part(&reply->body, nullptr);
    con_post_reply(reply);
}

// The JSON export formats the log a page at a time (a page holds at least the largest record's
// object) and hands each page out in console pieces; one export runs at a time, as the console
// runs one command at a time.
struct EvlogJsonExport {
    char page[EVLOG_JSON_PAGE_MIN + 1];
    u32 length;  // characters formatted in page
    u32 sent;    // of them, handed out
    u32 cursor;  // the log's position after page
    bool complete;
};
EvlogJsonExport g_json;

void evlog_json_part(ConsoleCommandBody *body, void *) {
    if (g_json.sent == g_json.length && !g_json.complete) {
        const int done = evlog_format_json(g_json.page, sizeof g_json.page, &g_json.cursor);
        g_json.length = static_cast<u32>(std::strlen(g_json.page));
        g_json.sent = 0;
        // A page that formats nothing and is not the end would never move on.
        g_json.complete = done != 0 || g_json.length == 0;
    }
    const u32 left = g_json.length - g_json.sent;
    const u32 n = left < PIECE ? left : PIECE;
    char text[PIECE + 1];
    std::memcpy(text, g_json.page + g_json.sent, n);
    text[n] = '\0';
    g_json.sent += n;
    cmdarg_text_set(&body->arg, text);
    if (g_json.sent < g_json.length || !g_json.complete) {
        cmdarg_set_continuation(body, evlog_json_part, nullptr);
    }
}

void evlog_json_start(ConsoleCommandBody *body) {
    g_json.length = 0;
    g_json.sent = 0;
    g_json.cursor = 0;
    g_json.complete = false;
    evlog_json_part(body, nullptr);
}

void logfile_part(ConsoleCommandBody *body, void *context) {
    const u32 offset = static_cast<u32>(reinterpret_cast<uintptr_t>(context));
    cmdarg_text_set(&body->arg, "");
    FileHandle *file = nullptr;
    if (fs_open(&file, "EventLogFile") != 0 || file == nullptr) {
        return;
    }
    const u32 size = fs_size(file);
    const u32 start = offset < size ? offset : size;
    const u32 left = size - start;
    const u32 n = left < PIECE ? left : PIECE;
    char text[PIECE + 1];
    if (n != 0 && fs_read(file, start, n, text) != 0) {
        fs_close(&file);
        return;
    }
    text[n] = '\0';
    fs_close(&file);
    cmdarg_text_set(&body->arg, text);
    if (left > PIECE) {
        cmdarg_set_continuation(body, logfile_part,
                                reinterpret_cast<void *>(static_cast<uintptr_t>(start + n)));
    }
}

void load_test(ConsoleCommandMessage *reply) {
    const u64 start = sys_time_us();
    for (u32 i = 0; i < 1000; ++i) {
        if ((i & 1) != 0) {
            evlog_record(SYSMAN_EVLOG_RECORD, SYS_HERE(), 0, 0);
        }
        if (i % 3 != 0) {
            evlog_record(SYSMAN_EVLOG_RECORD, SYS_HERE(), i,
                         static_cast<u32>(reinterpret_cast<uintptr_t>(&reply->body)));
        }
    }
    const u64 stop = sys_time_us();
    char piece[64];
    cmdarg_text_set(&reply->body.arg, "");
    std::snprintf(piece, sizeof piece, "Start Tick Count(us): %lu",
                  static_cast<unsigned long>(static_cast<u32>(start)));
    cmdarg_text_append_cut(&reply->body.arg, piece);
    std::snprintf(piece, sizeof piece, "\r\nStop Tick Count(us): %lu",
                  static_cast<unsigned long>(static_cast<u32>(stop)));
    cmdarg_text_append_cut(&reply->body.arg, piece);
    std::snprintf(piece, sizeof piece, "\r\nTotal Tick Count(us): %lu",
                  static_cast<unsigned long>(static_cast<u32>(stop) - static_cast<u32>(start)));
    cmdarg_text_append_cut(&reply->body.arg, piece);
    std::snprintf(piece, sizeof piece, "\r\nAverage Time per Assert log(us): %lu",
                  static_cast<unsigned long>(static_cast<u32>((stop - start) / 1000)));
    cmdarg_text_append_cut(&reply->body.arg, piece);
}

void erase_done(NvCompletion *, void *) {
    // In the DATABASE task: the reply goes out from the PERS task.
    msg_post_call(TASK_PERS, [](void *) {
        ConsoleCommandMessage *reply = cmdarg_reply_create(SYSMAN_CMD_ERASE_NV);
        if (reply == nullptr) {
            evlog_record(SYSMAN_EVLOG_NO_REPLY, SYS_HERE(), SYSMAN_CMD_ERASE_NV, 0);
            return;
        }
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_text_set(&reply->body.arg, "Erase done");
        con_post_reply(reply);
    });
}
NvCompletion g_erase;

void stack_lines(void) {
    const StackUse *table = nullptr;
    u16 n = 0;
    stackmon_table(&table, &n);
    if (table == nullptr) {
        cmdarg_reply_text(SYSMAN_CMD_STACK_REPORT,
                          "Stack/Heap Measurement Statistics aren't compiled in.");
        return;
    }
    for (u16 i = 0; i < n; ++i) {
        const StackUse &e = table[i];
        const u32 pct = e.size_bytes == 0
                            ? 0u
                            : static_cast<u32>(100 * (e.used_bytes + e.size_bytes / 200) / e.size_bytes);
        char line[100];
        std::snprintf(line, sizeof line, "Id: %d, %05d / %05d bytes (%02d%%) %-.10s",
                      static_cast<int>(e.thread_id), static_cast<int>(e.used_bytes),
                      static_cast<int>(e.size_bytes), static_cast<int>(pct),
                      e.name != nullptr && e.name[0] != '\0' ? e.name : "----");
        cmdarg_reply_text(SYSMAN_CMD_STACK_REPORT, line);
    }
}

}  // namespace

const char *sysman_debug_help(void) {
    if (g_help[0] == '\0') {
        u32 used = static_cast<u32>(std::snprintf(g_help, sizeof g_help, "\r204 args...\r"));
        for (const HelpRow &r : kHelp) {
            used += static_cast<u32>(std::snprintf(g_help + used, sizeof g_help - used, "%d - %s\r",
                                                   r.number, r.text));
        }
    }
    return g_help;
}

void sysman_error_dump_part(ConsoleCommandBody *body, void *context) {
    const u32 offset = static_cast<u32>(reinterpret_cast<uintptr_t>(context));
    char text[PIECE + 1];
    const u32 n = errdump_read(text, offset, sizeof text);
    cmdarg_text_set(&body->arg, text);
    if (n == PIECE) {
        cmdarg_set_continuation(body, sysman_error_dump_part,
                                reinterpret_cast<void *>(static_cast<uintptr_t>(offset + PIECE)));
    }
}

void sysman_cmd_save_error_dump(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check(command, reply, SYSMAN_CMD_ERROR_DUMP)) {
        return;
    }
    s32 v = 0;
    const int given = int_argument(&command->body.arg, &v);
    if (given < 0 || (given == 1 && (v < 0 || v > 2))) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    if (given == 1 && (v == 1 || v == 2)) {
        evlog_erase();
        struct tm tm {};
        const time_t now = rtc_get_time(&tm);
        if (now >= 0) {
            evlog_set_clock_ref(sys_time_us(), static_cast<u32>(now));
        }
        evlog_record(SYSMAN_EVLOG_EVLOG_ERASED, SYS_HERE(), static_cast<u32>(v), 0);
        if (v == 1) {
            return;
        }
    }
    // The dump of this start was saved as "err/1" when the start found it; the answer is that
    // file, in pieces, as a deferred final reply.
    reply->last_part = 0;
    cmdarg_text_set(&reply->body.arg, "");
    msg_post_call(TASK_PERS, error_dump_reply);
}

void sysman_cmd_debug(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    s32 v = 0;
    if (int_argument(&command->body.arg, &v) != 1) {
        sysman_error_dump_part(&reply->body, nullptr);
        return;
    }
    switch (v) {
    case 6:
        evlog_json_start(&reply->body);
        return;
    case 7: case 8: case 9: case 10: case 13: case 14: case 15:
    case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
        return;  // nothing provoked in this build
    case 16:
        load_test(reply);
        return;
    case 26:
        if (nv_begin()) {
            const u8 zero = 0;
            nv_write(SYSMAN_NV_RESET_ON_ERROR, &zero, 1);
            nv_end(nullptr);
        }
        cmdarg_text_set(&reply->body.arg, "Reset on Error disabled for next error.");
        return;
    case 50:
        logfile_part(&reply->body, nullptr);
        return;
    case 51: {
        char *text = fscon_mark_format_for(SYSMAN_CMD_DEBUG, &reply->last_part, &reply->body.code);
        if (text != nullptr) {
            cmdarg_text_set(&reply->body.arg, text);
            mem_free(text);
        }
        return;
    }
    default:
        g_help_state = {const_cast<char *>(sysman_debug_help()), 0,
                        static_cast<u32>(std::strlen(sysman_debug_help())), 0};
        cmdarg_cont_send_buffer(&reply->body, &g_help_state);
        return;
    }
}

void sysman_cmd_erase_nv(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!check(command, reply, SYSMAN_CMD_ERASE_NV)) {
        return;
    }
    s32 v = 0;
    if (int_argument(&command->body.arg, &v) != 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    g_erase = NvCompletion{};
    g_erase.function = erase_done;
    if (!nv_begin()) {
        reply->body.code = CMDARG_STATUS_FAILED;
        return;
    }
    evlog_record(SYSMAN_EVLOG_NV_RESET, SYS_HERE(), 0, 0);
    cmdarg_text_set(&reply->body.arg, "Erasing");
    nv_reset_items();
    nv_end(&g_erase);
    reply->last_part = 0;
    reply->body.code = CMDARG_STATUS_DONE;
}

void sysman_cmd_stack_report(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    stack_lines();
    reply->body.code = CMDARG_STATUS_DONE;
}

void sysman_cmd_stack_reset(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (command == nullptr || reply == nullptr) {
        return;
    }
    stackmon_clear();
    stack_lines();
    reply->body.code = CMDARG_STATUS_DONE;
}

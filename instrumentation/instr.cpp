// instrumentation/instr.cpp
#include "instrumentation/instr.h"
#include "instrumentation/eclient.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

// Null until the test pattern generator installs its predicate. Written by a table-B handler in
// the CP task and read in the PERS task: a plain pointer store and load on one processor.
InstrGate g_gate;

enum class DefaultTable : u8 { A, B };

// The command as a handler sees it: the record inside a console command message.
void command_message(const ParsedCommand *command, ConsoleCommandMessage *out) {
    std::memset(out, 0, sizeof *out);
    out->head.length = sizeof *out;
    out->head.kind = MSG_KIND_BUILT;
    out->body.code = command->id;
    out->body.arg = command->arg;
    out->last_part = 1;
    out->reply_to = command->id;
}

// Creates the reply, presets the result, runs handler and posts the reply. Every reply made in
// this task meanwhile answers the command's requester.
void run_handler(InstrHandler handler, const ParsedCommand *command, u8 origin) {
    ConsoleCommandMessage c;
    command_message(command, &c);
    cmdarg_reply_origin_set(origin);
    ConsoleCommandMessage *reply = cmdarg_reply_create(command->id);
    reply->body.code = CON_STATUS_UNSET;
    handler(&c, reply);
    cmdarg_reply_origin_set(CON_ORIGIN_CONSOLE);
    con_post_reply(reply);
}

// The command and its requester, as the CP task gets them.
struct CpCommand {
    ParsedCommand command;
    u8 origin;
};

void append_arguments(CmdArg *out, const CmdArg *arg, DefaultTable table) {
    switch (arg->tag) {
    case CMDARG_TAG_EMPTY:
        cmdarg_text_append_cut(out, "<none>");
        return;
    case CMDARG_TAG_INT:
        for (u32 i = 0; i < cmdarg_int_count(arg); ++i) {
            const s64 v = cmdarg_int_get(arg, i);
            const int fitted = v >= 0 ? cmdarg_text_appendf(out, "%ld ", static_cast<long>(v))
                                      : cmdarg_text_appendf(out, "-%ld ", static_cast<long>(-v));
            if (fitted == 0) {
                return;
            }
        }
        return;
    case CMDARG_TAG_WORD:
        for (u32 i = 0; i < cmdarg_word_count(arg); ++i) {
            const u32 w = cmdarg_word_get(arg, i);
            const int fitted =
                table == DefaultTable::A
                    ? cmdarg_text_appendf(out, "%lu ", static_cast<unsigned long>(w))
                    : cmdarg_text_appendf(out, "%ld ", static_cast<long>(static_cast<s32>(w)));
            if (fitted == 0) {
                return;
            }
        }
        return;
    case CMDARG_TAG_BYTE:
        for (u32 i = 0; i < cmdarg_byte_count(arg); ++i) {
            const u8 b = cmdarg_byte_get(arg, i);
            const int fitted =
                table == DefaultTable::A
                    ? cmdarg_text_appendf(out, "%02hhu ", static_cast<unsigned char>(b))
                    : cmdarg_text_appendf(out, "%02lx ", static_cast<unsigned long>(b));
            if (fitted == 0) {
                return;
            }
        }
        return;
    case CMDARG_TAG_TEXT:
        cmdarg_text_append_cut(out, cmdarg_text_get(arg));
        return;
    case CMDARG_TAG_SHORT:
        cmdarg_text_append_cut(out, "sidata_FLAVOUR_INT_16S_WITH_PREFIX");
        return;
    case CMDARG_TAG_PAIR:
        cmdarg_text_append_cut(out, "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S");
        return;
    case CMDARG_TAG_LINE:
        // Every id that takes a command line has a row of its own; until each row has its
        // handler, a typed line must still get an answer rather than stop the radio.
        if (table == DefaultTable::B) {
            evlog_record(INSTR_EVLOG_DEFAULT_TAG, __builtin_return_address(0), arg->tag, 0);
        }
        cmdarg_text_append_cut(out, "sidata_FLAVOUR_COMMAND_LINE");
        return;
    default:
        evlog_record(INSTR_EVLOG_DEFAULT_TAG, __builtin_return_address(0), arg->tag, 0);
        return;
    }
}

void default_answer(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply,
                    DefaultTable table, const void *caller) {
    if (reply == nullptr) {
        evlog_record(INSTR_EVLOG_RECORD, caller, 0, 0);
        return;
    }
    CmdArg *out = &reply->body.arg;
    cmdarg_text_set(out, INSTR_TEXT_NOT_IMPLEMENTED);
    if (command == nullptr) {
        evlog_record(INSTR_EVLOG_RECORD, caller, 0, 0);
    } else {
        append_arguments(out, &command->body.arg, table);
    }
    reply->body.code = CMDARG_STATUS_DONE;
}

void dispatch_call(void *payload) {
    const auto *p = static_cast<const CpCommand *>(payload);
    instr_dispatch_from(&p->command, p->origin);
}

}  // namespace

const InstrCommandEntry *instr_find(const InstrCommandEntry *table, u32 rows, u32 id) {
    for (u32 i = 0; i < rows; ++i) {
        if (table[i].id == id) {
            return &table[i];
        }
    }
    return nullptr;
}

namespace {
struct UpperHandler {
    u32 id;
    InstrHandler handler;
};
UpperHandler g_upper[INSTR_UPPER_HANDLERS];

InstrHandler upper_handler(u32 id) {
    for (const UpperHandler &u : g_upper) {
        if (u.handler != nullptr && u.id == id) {
            return u.handler;
        }
    }
    return nullptr;
}
}  // namespace

void instr_sys_dispatch(const ParsedCommand *command) {
    instr_sys_dispatch_from(command, CON_ORIGIN_CONSOLE);
}

void instr_sys_dispatch_from(const ParsedCommand *command, u8 origin) {
    if (command == nullptr) {
        evlog_record(INSTR_EVLOG_NO_COMMAND, __builtin_return_address(0), 0, 0);
        return;
    }
    task_check_current(TASK_PERS);
    const InstrGate gate = g_gate;
    if (gate != nullptr && gate(command->id) == 0) {
        ConsoleCommandMessage *reply = cmdarg_reply_create(command->id);
        reply->body.code = CMDARG_STATUS_FAILED;
        reply->origin = origin;
        con_post_reply(reply);
        return;
    }
    const InstrCommandEntry *row = instr_find(kInstrTableA, INSTR_TABLE_A_ROWS, command->id);
    InstrHandler handler = row != nullptr ? row->handler : nullptr;
    if (row != nullptr && handler == nullptr) {
        handler = upper_handler(command->id);
    }
    if (handler == nullptr) {
        instr_post_to_cp(command, origin);
        return;
    }
    run_handler(handler, command, origin);
}

void instr_register_handler(u32 id, InstrHandler handler) {
    for (UpperHandler &u : g_upper) {
        if (u.handler == nullptr || u.id == id) {
            u = {id, handler};
            return;
        }
    }
    fatal(id, INSTR_UPPER_HANDLERS, SYS_HERE());  // the wiring registers more than it may
}

void instr_post_to_cp(const ParsedCommand *command, u8 origin) {
    if (command == nullptr) {
        evlog_record(INSTR_EVLOG_NO_COMMAND, __builtin_return_address(0), 0, 0);
        return;
    }
    auto *payload = static_cast<CpCommand *>(msg_alloc_call(TASK_CP, dispatch_call, sizeof(CpCommand)));
    std::memcpy(&payload->command, command, sizeof *command);
    payload->origin = origin;
    msg_post(TASK_CP);
}

void instr_dispatch(const ParsedCommand *command) {
    instr_dispatch_from(command, CON_ORIGIN_CONSOLE);
}

void instr_dispatch_from(const ParsedCommand *command, u8 origin) {
    if (command == nullptr) {
        evlog_record(INSTR_EVLOG_NO_COMMAND, __builtin_return_address(0), 0, 0);
        return;
    }
    task_check_current(TASK_CP);
    const InstrCommandEntry *row = instr_find(kInstrTableB, INSTR_TABLE_B_ROWS, command->id);
    InstrHandler handler = row != nullptr ? row->handler : nullptr;
    if (row != nullptr && handler == nullptr) {
        handler = upper_handler(command->id);  // a row whose handler lives above
    }
    run_handler(handler != nullptr ? handler : instr_not_implemented, command, origin);
}

void instr_set_gate(InstrGate gate) {
    if (gate != nullptr && g_gate != nullptr && gate != g_gate) {
        evlog_record(INSTR_EVLOG_GATE_REPLACED, __builtin_return_address(0), 0, 0);
    }
    g_gate = gate;
}

InstrGate instr_gate(void) { return g_gate; }

void instr_sys_not_implemented(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    default_answer(command, reply, DefaultTable::A, __builtin_return_address(0));
}

void instr_not_implemented(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    default_answer(command, reply, DefaultTable::B, __builtin_return_address(0));
}

// Functions 41 and 43 go to the CP task's engine as 0x1853 while an engine client is current.
void instr_input_hook(u32 function, u32 level, u32 p1, u32 p2) {
    eclient_send_code(function, static_cast<u8>(level));
}

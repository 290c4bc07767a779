// console/cmdarg.cpp
#include "console/cmdarg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "console/console.h"

static ConsoleCommandMessage *cmdarg_record_of(ConsoleCommandBody *body) {
    return reinterpret_cast<ConsoleCommandMessage *>(reinterpret_cast<u8 *>(body) -
                                                     offsetof(ConsoleCommandMessage, body));
}

// A wrong tag is recorded with the operation's line; the operation goes on.
static void cmdarg_expect(const CmdArg *obj, u32 tag, s32 line, const void *caller) {
    if (obj->tag != tag) {
        evlog_record(line, caller, obj->tag, tag);
    }
}

// Counts read from an object of another tag can be anything: reads and writes stay in bounds.
static u16 cmdarg_bounded(u16 count, u32 max) {
    return count > max ? static_cast<u16>(max) : count;
}

// An index at or past the count is the caller's error.
static bool cmdarg_index_ok(u32 i, u16 count, s32 line, const void *caller) {
    if (i < count) {
        return true;
    }
    evlog_record(line, caller, i, count);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Any tag.

void cmdarg_init(CmdArg *obj, u32 tag) {
    obj->tag = tag;
    switch (tag) {
    case CMDARG_TAG_INT:
    case CMDARG_TAG_WORD:
        obj->u.ints.count = 0;
        break;
    case CMDARG_TAG_BYTE:
        obj->u.bytes.count = 0;
        break;
    case CMDARG_TAG_TEXT:
        obj->u.text[0] = '\0';
        break;
    case CMDARG_TAG_SHORT:
        obj->u.shorts.key = CMDARG_UNSET;
        obj->u.shorts.count = 0;
        break;
    case CMDARG_TAG_PAIR:
        obj->u.pair.first = CMDARG_UNSET;
        obj->u.pair.second = CMDARG_UNSET;
        obj->u.pair.text[0] = '\0';
        break;
    case CMDARG_TAG_LINE:
        obj->u.line.count = 0;
        obj->u.line.text[0] = '\0';
        for (u32 &offset : obj->u.line.offsets) {
            offset = 0;  // the empty string at the start of the text area
        }
        break;
    case CMDARG_TAG_NONE:
    case CMDARG_TAG_EMPTY:
        break;
    default:
        evlog_record(CMDARG_EVLOG_INIT_TAG, __builtin_return_address(0), tag, CMDARG_TAG_LINE);
        break;
    }
}

u32 cmdarg_tag(const CmdArg *obj) { return obj->tag; }

int cmdarg_is_tag(const CmdArg *obj, u32 tag) { return obj->tag == tag ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Integer list.

u16 cmdarg_int_count(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_INT, CMDARG_EVLOG_INT_COUNT, __builtin_return_address(0));
    return cmdarg_bounded(obj->u.ints.count, CMDARG_LIST_MAX);
}

u16 cmdarg_int_free(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_INT, CMDARG_EVLOG_INT_FREE, __builtin_return_address(0));
    return static_cast<u16>(CMDARG_LIST_MAX - cmdarg_bounded(obj->u.ints.count, CMDARG_LIST_MAX));
}

s32 cmdarg_int_get(const CmdArg *obj, u32 i) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_INT, CMDARG_EVLOG_INT_GET, caller);
    const u16 count = cmdarg_bounded(obj->u.ints.count, CMDARG_LIST_MAX);
    if (!cmdarg_index_ok(i, count, CMDARG_EVLOG_INT_GET_INDEX, caller)) {
        return 0;
    }
    return obj->u.ints.values[i];
}

int cmdarg_int_append(CmdArg *obj, s32 value) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_INT, CMDARG_EVLOG_INT_APPEND, caller);
    const u16 count = cmdarg_bounded(obj->u.ints.count, CMDARG_LIST_MAX);
    if (count >= CMDARG_LIST_MAX) {
        evlog_record(CMDARG_EVLOG_INT_APPEND_FULL, caller, count, CMDARG_LIST_MAX);
        return 0;
    }
    obj->u.ints.values[count] = value;
    obj->u.ints.count = static_cast<u16>(count + 1);
    return 1;
}

int cmdarg_int_in_range(const CmdArg *obj, u32 i, s32 low, s32 high) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_INT, CMDARG_EVLOG_INT_IN_RANGE, caller);
    const u16 count = cmdarg_bounded(obj->u.ints.count, CMDARG_LIST_MAX);
    if (!cmdarg_index_ok(i, count, CMDARG_EVLOG_INT_IN_RANGE_INDEX, caller)) {
        return 0;
    }
    const s32 v = obj->u.ints.values[i];
    return low <= v && v <= high ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Word list.

u16 cmdarg_word_count(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_WORD, CMDARG_EVLOG_WORD_COUNT, __builtin_return_address(0));
    return cmdarg_bounded(obj->u.words.count, CMDARG_LIST_MAX);
}

u32 cmdarg_word_get(const CmdArg *obj, u32 i) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_WORD, CMDARG_EVLOG_WORD_GET, caller);
    const u16 count = cmdarg_bounded(obj->u.words.count, CMDARG_LIST_MAX);
    if (!cmdarg_index_ok(i, count, CMDARG_EVLOG_WORD_GET_INDEX, caller)) {
        return 0;
    }
    return obj->u.words.values[i];
}

int cmdarg_word_append(CmdArg *obj, u32 value) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_WORD, CMDARG_EVLOG_WORD_APPEND, caller);
    const u16 count = cmdarg_bounded(obj->u.words.count, CMDARG_LIST_MAX);
    if (count >= CMDARG_LIST_MAX) {
        evlog_record(CMDARG_EVLOG_WORD_APPEND_FULL, caller, count, CMDARG_LIST_MAX);
        return 0;
    }
    obj->u.words.values[count] = value;
    obj->u.words.count = static_cast<u16>(count + 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Byte list.

u16 cmdarg_byte_count(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_BYTE, CMDARG_EVLOG_BYTE_COUNT, __builtin_return_address(0));
    return cmdarg_bounded(obj->u.bytes.count, CMDARG_BYTES_MAX);
}

u8 cmdarg_byte_get(const CmdArg *obj, u32 i) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_BYTE, CMDARG_EVLOG_BYTE_GET, caller);
    const u16 count = cmdarg_bounded(obj->u.bytes.count, CMDARG_BYTES_MAX);
    if (!cmdarg_index_ok(i, count, CMDARG_EVLOG_BYTE_GET_INDEX, caller)) {
        return 0;
    }
    return obj->u.bytes.values[i];
}

static int cmdarg_byte_put(CmdArg *obj, u8 value, s32 line, const void *caller) {
    cmdarg_expect(obj, CMDARG_TAG_BYTE, line, caller);
    const u16 count = cmdarg_bounded(obj->u.bytes.count, CMDARG_BYTES_MAX);
    if (count >= CMDARG_BYTES_MAX) {
        return 0;
    }
    obj->u.bytes.values[count] = value;
    obj->u.bytes.count = static_cast<u16>(count + 1);
    return 1;
}

int cmdarg_byte_append(CmdArg *obj, u8 value) {
    return cmdarg_byte_put(obj, value, CMDARG_EVLOG_BYTE_APPEND, __builtin_return_address(0));
}

void cmdarg_byte_append_checked(CmdArg *obj, u8 value) {
    const void *caller = __builtin_return_address(0);
    if (cmdarg_byte_put(obj, value, CMDARG_EVLOG_BYTE_APPEND_CHECKED, caller) == 0) {
        fatal(obj->u.bytes.count, CMDARG_BYTES_MAX, caller);
    }
}

// ---------------------------------------------------------------------------------------------
// Text.

static u32 cmdarg_text_len(const CmdArg *obj) {
    return static_cast<u32>(strnlen(obj->u.text, CMDARG_TEXT_MAX));
}

int cmdarg_text_try_set(CmdArg *obj, const char *s, u32 *length) {
    obj->tag = CMDARG_TAG_TEXT;
    const size_t full = str_lcpy(obj->u.text, s, sizeof(obj->u.text));
    const u32 held = full > CMDARG_TEXT_MAX ? CMDARG_TEXT_MAX : static_cast<u32>(full);
    if (length != nullptr) {
        *length = held;
    }
    return full <= CMDARG_TEXT_MAX ? 1 : 0;
}

void cmdarg_text_set(CmdArg *obj, const char *s) {
    u32 length = 0;
    if (cmdarg_text_try_set(obj, s, &length) == 0) {
        fatal(static_cast<u32>(strlen(s)), CMDARG_TEXT_MAX, __builtin_return_address(0));
    }
}

u32 cmdarg_text_printf(CmdArg *obj, const char *format, ...) {
    obj->tag = CMDARG_TAG_TEXT;
    va_list args;
    va_start(args, format);
    // The text is cut at 339 characters.
    const int n = std::vsnprintf(obj->u.text, CMDARG_TEXT_MAX, format, args);
    va_end(args);
    if (n < 0) {
        obj->u.text[0] = '\0';
    }
    return cmdarg_text_len(obj);
}

int cmdarg_text_appendf(CmdArg *obj, const char *format, ...) {
    const void *caller = __builtin_return_address(0);
    if (obj->tag != CMDARG_TAG_TEXT) {
        fatal(obj->tag, CMDARG_TAG_TEXT, caller);
    }
    const u32 held = cmdarg_text_len(obj);
    char *end = obj->u.text + held;
    const char saved = *end;  // the terminator, which vsnprintf overwrites even when cutting
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(end, sizeof(obj->u.text) - held, format, args);
    va_end(args);
    if (n < 0 || held + static_cast<u32>(n) > CMDARG_TEXT_MAX) {
        *end = saved;
        return 0;
    }
    return 1;
}

void cmdarg_text_append_cut(CmdArg *obj, const char *s) {
    cmdarg_expect(obj, CMDARG_TAG_TEXT, CMDARG_EVLOG_TEXT_APPEND_CUT, __builtin_return_address(0));
    const u32 held = cmdarg_text_len(obj);
    str_lcpy(obj->u.text + held, s, sizeof(obj->u.text) - held);
}

int cmdarg_text_put_char(CmdArg *obj, char c) {
    cmdarg_expect(obj, CMDARG_TAG_TEXT, CMDARG_EVLOG_TEXT_PUT_CHAR, __builtin_return_address(0));
    const u32 held = cmdarg_text_len(obj);
    if (held >= CMDARG_TEXT_MAX) {
        return 1;
    }
    obj->u.text[held] = c;
    obj->u.text[held + 1] = '\0';
    return 0;
}

const char *cmdarg_text_get(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_TEXT, CMDARG_EVLOG_TEXT_GET, __builtin_return_address(0));
    return obj->u.text;
}

// ---------------------------------------------------------------------------------------------
// Keyed u16 list.

u16 cmdarg_short_key(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_SHORT, CMDARG_EVLOG_SHORT_KEY, __builtin_return_address(0));
    return obj->u.shorts.key;
}

void cmdarg_short_set_key(CmdArg *obj, u16 key) {
    cmdarg_expect(obj, CMDARG_TAG_SHORT, CMDARG_EVLOG_SHORT_SET_KEY, __builtin_return_address(0));
    obj->u.shorts.key = key;
}

u16 cmdarg_short_count(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_SHORT, CMDARG_EVLOG_SHORT_COUNT, __builtin_return_address(0));
    return cmdarg_bounded(obj->u.shorts.count, CMDARG_LIST_MAX);
}

u16 cmdarg_short_free(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_SHORT, CMDARG_EVLOG_SHORT_FREE, __builtin_return_address(0));
    return static_cast<u16>(CMDARG_LIST_MAX -
                            cmdarg_bounded(obj->u.shorts.count, CMDARG_LIST_MAX));
}

u16 cmdarg_short_get(const CmdArg *obj, u32 i) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_SHORT, CMDARG_EVLOG_SHORT_GET, caller);
    const u16 count = cmdarg_bounded(obj->u.shorts.count, CMDARG_LIST_MAX);
    if (!cmdarg_index_ok(i, count, CMDARG_EVLOG_SHORT_GET_INDEX, caller)) {
        return 0;
    }
    return obj->u.shorts.values[i];
}

int cmdarg_short_append(CmdArg *obj, u16 value) {
    const void *caller = __builtin_return_address(0);
    cmdarg_expect(obj, CMDARG_TAG_SHORT, CMDARG_EVLOG_SHORT_APPEND, caller);
    const u16 count = cmdarg_bounded(obj->u.shorts.count, CMDARG_LIST_MAX);
    if (count >= CMDARG_LIST_MAX) {
        evlog_record(CMDARG_EVLOG_SHORT_APPEND_FULL, caller, count, CMDARG_LIST_MAX);
        return 0;
    }
    obj->u.shorts.values[count] = value;
    obj->u.shorts.count = static_cast<u16>(count + 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Pair and text.

u16 cmdarg_pair_first(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_PAIR, CMDARG_EVLOG_PAIR_FIRST, __builtin_return_address(0));
    return obj->u.pair.first;
}

u16 cmdarg_pair_second(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_PAIR, CMDARG_EVLOG_PAIR_SECOND, __builtin_return_address(0));
    return obj->u.pair.second;
}

void cmdarg_pair_set_first(CmdArg *obj, u16 value) {
    cmdarg_expect(obj, CMDARG_TAG_PAIR, CMDARG_EVLOG_PAIR_SET_FIRST, __builtin_return_address(0));
    obj->u.pair.first = value;
}

void cmdarg_pair_set_second(CmdArg *obj, u16 value) {
    cmdarg_expect(obj, CMDARG_TAG_PAIR, CMDARG_EVLOG_PAIR_SET_SECOND, __builtin_return_address(0));
    obj->u.pair.second = value;
}

void cmdarg_pair_set_text(CmdArg *obj, const char *s, u32 length) {
    cmdarg_expect(obj, CMDARG_TAG_PAIR, CMDARG_EVLOG_PAIR_SET_TEXT, __builtin_return_address(0));
    const u32 n = static_cast<u32>(strnlen(s, length < CMDARG_PAIR_TEXT_MAX ? length
                                                                             : CMDARG_PAIR_TEXT_MAX));
    std::memcpy(obj->u.pair.text, s, n);
    obj->u.pair.text[n] = '\0';
}

const char *cmdarg_pair_text(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_PAIR, CMDARG_EVLOG_PAIR_TEXT, __builtin_return_address(0));
    return obj->u.pair.text;
}

// ---------------------------------------------------------------------------------------------
// Tokenized line.

int cmdarg_tokenize(CmdArg *obj, const char *line) {
    char *text = obj->u.line.text;
    const size_t full = str_lcpy(text, line, CMDARG_LINE_BYTES);
    u16 count = 0;
    int result = full <= CMDARG_LINE_BYTES ? 1 : 0;
    bool in_token = false;
    for (u32 i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ' ' || text[i] == '\t') {
            text[i] = '\0';
            in_token = false;
            continue;
        }
        if (in_token) {
            continue;
        }
        if (count == CMDARG_TOKENS_MAX) {
            result = 0;  // a 65th token would begin
            break;
        }
        obj->u.line.offsets[count++] = i;
        in_token = true;
    }
    obj->tag = CMDARG_TAG_LINE;
    obj->u.line.count = count;
    return result;
}

int cmdarg_parse_line(CmdArg *obj, const char *line) {
    cmdarg_init(obj, CMDARG_TAG_LINE);
    if (cmdarg_tokenize(obj, line) == 0) {
        obj->tag = CMDARG_TAG_NONE;
        return 0;
    }
    return 1;
}

u16 cmdarg_token_count(const CmdArg *obj) {
    cmdarg_expect(obj, CMDARG_TAG_LINE, CMDARG_EVLOG_TOKEN_COUNT, __builtin_return_address(0));
    return cmdarg_bounded(obj->u.line.count, CMDARG_TOKENS_MAX);
}

const char *cmdarg_token_get(const CmdArg *obj, u32 i) {
    cmdarg_expect(obj, CMDARG_TAG_LINE, CMDARG_EVLOG_TOKEN_GET, __builtin_return_address(0));
    if (i >= cmdarg_bounded(obj->u.line.count, CMDARG_TOKENS_MAX)) {
        return nullptr;
    }
    const u32 offset = obj->u.line.offsets[i];
    return offset < CMDARG_LINE_BYTES ? obj->u.line.text + offset : nullptr;
}

int cmdarg_token_find(const CmdArg *obj, const char *const *keywords) {
    cmdarg_expect(obj, CMDARG_TAG_LINE, CMDARG_EVLOG_TOKEN_FIND, __builtin_return_address(0));
    const char *first = cmdarg_token_get(obj, 0);
    if (first == nullptr) {
        return -1;
    }
    return str_list_index(first, keywords);
}

// ---------------------------------------------------------------------------------------------
// Replies.

namespace {
// Per task: the requester whose command the task's handler is running.
u8 g_reply_origin[TASK_COUNT] = {};
}  // namespace

void cmdarg_reply_origin_set(u8 origin) {
    const u32 task = task_current();
    if (task < TASK_COUNT) {
        g_reply_origin[task] = origin;
    }
}

void cmdarg_reply_init(ConsoleCommandBody *body, u32 command_id) {
    ConsoleCommandMessage *rec = cmdarg_record_of(body);
    const u32 task = task_current();
    rec->origin = task < TASK_COUNT ? g_reply_origin[task] : u8{CON_ORIGIN_CONSOLE};
    body->code = CMDARG_STATUS_DONE;
    cmdarg_init(&body->arg, CMDARG_TAG_EMPTY);
    rec->last_part = 1;
    rec->cont_task = 0;
    rec->cont_function = nullptr;
    rec->cont_context = nullptr;
    rec->reply_to = command_id;
}

ConsoleCommandMessage *cmdarg_reply_create(u32 command_id) {
    auto *rec = static_cast<ConsoleCommandMessage *>(mem_calloc(1, sizeof(ConsoleCommandMessage)));
    rec->head.length = sizeof(ConsoleCommandMessage);
    rec->head.id = 0;
    rec->head.kind = MSG_KIND_BUILT;
    cmdarg_reply_init(&rec->body, command_id);
    return rec;
}

void cmdarg_set_continuation(ConsoleCommandBody *body, CmdargContinuation function,
                             void *context) {
    ConsoleCommandMessage *rec = cmdarg_record_of(body);
    rec->last_part = 0;
    rec->cont_task = task_current();
    rec->cont_function = function;
    rec->cont_context = context;
}

void cmdarg_reply_text_flag(u32 command_id, const char *text, u8 last) {
    ConsoleCommandMessage *rec = cmdarg_reply_create(command_id);
    cmdarg_text_set(&rec->body.arg, text);
    rec->last_part = last;
    con_post_reply(rec);
}

void cmdarg_reply_text(u32 command_id, const char *text) {
    cmdarg_reply_text_flag(command_id, text, 0);
}

void cmdarg_reply_text_end(u32 command_id, const char *text) {
    cmdarg_reply_text_flag(command_id, text, 1);
}

void cmdarg_reply_int(u32 command_id, s32 value) {
    ConsoleCommandMessage *rec = cmdarg_reply_create(command_id);
    cmdarg_init(&rec->body.arg, CMDARG_TAG_INT);
    cmdarg_int_append(&rec->body.arg, value);
    rec->last_part = 0;
    con_post_reply(rec);
}

// The progress of the one multi-line answer under way.
struct CmdargLines {
    const char *const *lines;
    u32 index;
    u32 count;
};
static CmdargLines g_lines;

void cmdarg_cont_lines(ConsoleCommandBody *body, void *context) {
    auto *ctx = static_cast<CmdargLines *>(context);
    if (ctx->index >= ctx->count) {
        cmdarg_text_set(&body->arg, "");
        return;
    }
    cmdarg_text_set(&body->arg, ctx->lines[ctx->index]);
    cmdarg_text_put_char(&body->arg, '\r');
    ++ctx->index;
    if (ctx->index < ctx->count) {
        cmdarg_set_continuation(body, cmdarg_cont_lines, ctx);
    }
}

void cmdarg_lines_in(ConsoleCommandBody *body, const char *const *lines, u32 count) {
    g_lines = CmdargLines{lines, 0, count};
    cmdarg_cont_lines(body, &g_lines);
}

void cmdarg_reply_lines(u32 command_id, const char *const *lines, u32 count) {
    g_lines = CmdargLines{lines, 0, count};
    ConsoleCommandMessage *rec = cmdarg_reply_create(command_id);
    cmdarg_cont_lines(&rec->body, &g_lines);
    con_post_reply(rec);
}

void cmdarg_post_status_reply(u32 code, u32 status) {
    ConsoleCommandMessage *r = cmdarg_reply_create(code);
    if (r != nullptr) {
        r->body.code = status;
        r->last_part = 1;
        con_post_reply(r);
    }
}

bool cmdarg_post_text_reply(u32 code, const char *text) {
    ConsoleCommandMessage *reply = cmdarg_reply_create(code);
    cmdarg_text_set(&reply->body.arg, text);
    con_post_reply(reply);
    return true;
}

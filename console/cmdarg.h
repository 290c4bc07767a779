// console/cmdarg.h: console command records and their typed arguments.
//
// Commands typed on the command console, and the numbered instrumentation and system commands it
// carries, travel as ConsoleCommandMessage records built on the checked heap; the answer travels
// back in a record of the same shape, sent with con_post_reply (console/console.h) to the PERS
// task as message 0x2400, which takes the record (it is copied into the mailbox and freed).
//
// A record carries its arguments as one typed argument object, CmdArg: a u32 tag and the tag's
// payload. The layout is free of pointers (a tokenized line keeps token offsets into its own text
// area), so a record stays whole when it is copied.
//
// Answers in several parts: the handler fills its reply and, when more output follows, calls
// cmdarg_set_continuation(body, function, context) before sending it. Once the console has
// written that part it posts a deferred call to the task that armed the continuation; the call
// creates a fresh reply for the same command id (last part, no continuation), runs
// function(body, context) to fill it, and sends it. The function arms the continuation again
// while output remains; leaving it out makes its part the last.
//
// Failures: an operation on an object of another tag records an event (the operation's own line)
// and goes on within the object's bounds; an index at or past the count, or an append to a full
// integer, word or u16 list, is recorded and refused. cmdarg_byte_append_checked on a full list,
// cmdarg_text_set with a text of more than 340 characters and cmdarg_text_appendf on an object
// that is not a text call fatal.
//
// Calls: records are built in the handler's task and owned by the PERS task once sent. The
// continuation runs in the task that armed it. cmdarg_reply_lines keeps its progress in one
// static record: one multi-line answer at a time.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    CMDARG_TAG_NONE = 0,   // a line that failed to parse
    CMDARG_TAG_EMPTY = 1,  // a fresh reply
    CMDARG_TAG_INT = 2,    // integer list
    CMDARG_TAG_WORD = 3,   // word list
    CMDARG_TAG_BYTE = 4,   // byte list
    CMDARG_TAG_TEXT = 5,   // text
    CMDARG_TAG_SHORT = 6,  // keyed u16 list
    CMDARG_TAG_PAIR = 7,   // pair and text
    CMDARG_TAG_LINE = 8,   // tokenized line
};

constexpr u32 CMDARG_LIST_MAX = 32;        // integer, word and u16 lists
constexpr u32 CMDARG_BYTES_MAX = 128;      // byte list
constexpr u32 CMDARG_TEXT_MAX = 340;       // text characters (a NUL follows)
constexpr u32 CMDARG_PAIR_TEXT_MAX = 120;  // pair-and-text characters (a NUL follows)
constexpr u32 CMDARG_TOKENS_MAX = 64;      // tokens of a line
constexpr u32 CMDARG_LINE_BYTES = 341;     // text area of a tokenized line
constexpr u16 CMDARG_UNSET = 0xFFFF;       // key, first and second while unset

// Reply status.
enum : u32 {
    CMDARG_STATUS_DONE = 0,
    CMDARG_STATUS_BAD_PARAMETERS = 3,
    CMDARG_STATUS_FAILED = 4,
};

// Event lines, one per operation: a wrong tag (the object's tag, the expected tag); an index at
// or past the count (_INDEX: index, count); an append to a full list (_FULL: count, the list's
// room); cmdarg_init with an unknown tag (tag, the highest tag).
enum : s32 {
    CMDARG_EVLOG_INIT_TAG = 77,
    CMDARG_EVLOG_INT_COUNT = 90,
    CMDARG_EVLOG_INT_FREE = 95,
    CMDARG_EVLOG_INT_GET = 101,
    CMDARG_EVLOG_INT_GET_INDEX = 103,
    CMDARG_EVLOG_INT_APPEND = 108,
    CMDARG_EVLOG_INT_APPEND_FULL = 111,
    CMDARG_EVLOG_INT_IN_RANGE = 121,
    CMDARG_EVLOG_INT_IN_RANGE_INDEX = 123,
    CMDARG_EVLOG_WORD_COUNT = 134,
    CMDARG_EVLOG_WORD_GET = 140,
    CMDARG_EVLOG_WORD_GET_INDEX = 142,
    CMDARG_EVLOG_WORD_APPEND = 147,
    CMDARG_EVLOG_WORD_APPEND_FULL = 150,
    CMDARG_EVLOG_BYTE_COUNT = 162,
    CMDARG_EVLOG_BYTE_GET = 168,
    CMDARG_EVLOG_BYTE_GET_INDEX = 170,
    CMDARG_EVLOG_BYTE_APPEND = 185,
    CMDARG_EVLOG_BYTE_APPEND_CHECKED = 190,
    CMDARG_EVLOG_TEXT_APPEND_CUT = 252,
    CMDARG_EVLOG_TEXT_PUT_CHAR = 258,
    CMDARG_EVLOG_TEXT_GET = 269,
    CMDARG_EVLOG_SHORT_KEY = 277,
    CMDARG_EVLOG_SHORT_SET_KEY = 282,
    CMDARG_EVLOG_SHORT_COUNT = 287,
    CMDARG_EVLOG_SHORT_FREE = 292,
    CMDARG_EVLOG_SHORT_GET = 299,
    CMDARG_EVLOG_SHORT_GET_INDEX = 301,
    CMDARG_EVLOG_SHORT_APPEND = 306,
    CMDARG_EVLOG_SHORT_APPEND_FULL = 309,
    CMDARG_EVLOG_PAIR_FIRST = 321,
    CMDARG_EVLOG_PAIR_SECOND = 326,
    CMDARG_EVLOG_PAIR_SET_FIRST = 331,
    CMDARG_EVLOG_PAIR_SET_SECOND = 336,
    CMDARG_EVLOG_PAIR_SET_TEXT = 341,
    CMDARG_EVLOG_PAIR_TEXT = 349,
    CMDARG_EVLOG_TOKEN_COUNT = 393,
    CMDARG_EVLOG_TOKEN_GET = 398,
    CMDARG_EVLOG_TOKEN_FIND = 407,
};

struct CmdArg {
    u32 tag;  // CMDARG_TAG_...
    union {
        struct {
            u16 count;
            u16 spare;
            s32 values[CMDARG_LIST_MAX];
        } ints;
        struct {
            u16 count;
            u16 spare;
            u32 values[CMDARG_LIST_MAX];
        } words;
        struct {
            u16 count;
            u8 values[CMDARG_BYTES_MAX];
        } bytes;
        char text[CMDARG_TEXT_MAX + 1];
        struct {
            u16 key;
            u16 count;
            u16 values[CMDARG_LIST_MAX];
        } shorts;
        struct {
            u16 first;
            u16 second;
            char text[CMDARG_PAIR_TEXT_MAX + 1];
        } pair;
        struct {
            u16 count;
            u16 spare;
            u32 offsets[CMDARG_TOKENS_MAX];  // token i starts at text + offsets[i]
            char text[CMDARG_LINE_BYTES];    // the line, separators replaced by NUL
        } line;
        u8 raw[604];
    } u;
};
static_assert(sizeof(CmdArg) == 608);
static_assert(offsetof(CmdArg, u.line.text) == 264);

// The 612-byte body: the command id in a request, the status in a reply, then the arguments.
// A body always lives inside a ConsoleCommandMessage: cmdarg_reply_init and
// cmdarg_set_continuation also write the record's fields that follow it (last part, continuation,
// command id), so a body on its own must never be passed to them.
struct ConsoleCommandBody {
    u32 code;
    CmdArg arg;
};
static_assert(sizeof(ConsoleCommandBody) == 612);

// A continuation fills the fresh reply body of the next part.
using CmdargContinuation = void (*)(ConsoleCommandBody *body, void *context);

// The record. It holds a function pointer, so its host size exceeds the board's 640 bytes; the
// length field holds the host size. The pointer-free head keeps the board's offsets.
struct ConsoleCommandMessage {
    TaskMessage head;                  // length, id (set when sent), kind MSG_KIND_BUILT
    ConsoleCommandBody body;           // from byte 8
    u8 last_part;                      // 1: the last part of the answer; 0: more follows
    u8 origin;                         // the requester the reply answers (CON_ORIGIN_*)
    u8 spare[2];
    u32 cont_task;                     // the task that armed the continuation
    CmdargContinuation cont_function;  // null: none
    void *cont_context;
    u32 reply_to;                      // the command id this reply answers
};
static_assert(offsetof(ConsoleCommandMessage, body) == 8);
static_assert(offsetof(ConsoleCommandMessage, last_part) == 620);
static_assert(offsetof(ConsoleCommandMessage, cont_task) == 624);

// Who asked for the command a reply answers: the console's own line, or the serial command
// interface's instrumentation query. The console hands a reply to the requester it names.
enum : u8 { CON_ORIGIN_CONSOLE = 0, CON_ORIGIN_SCI = 1 };

// --- Replies.

// A reply record for command_id from the heap, initialised by cmdarg_reply_init.
ConsoleCommandMessage *cmdarg_reply_create(u32 command_id);
// A pending command's final reply with status as its code (nothing without a record), and a
// reply carrying text (true).
void cmdarg_post_status_reply(u32 code, u32 status);
bool cmdarg_post_text_reply(u32 code, const char *text);
// Status 0, argument tag 1, last part 1, no continuation, answering command_id (in the record
// that holds body), for the requester set in the calling task (cmdarg_reply_origin_set).
void cmdarg_reply_init(ConsoleCommandBody *body, u32 command_id);
// The requester that the replies the calling task makes from now on answer: the dispatcher sets
// it around a handler's run, so that the handler's replies go back to whoever asked; the console
// (CON_ORIGIN_CONSOLE) otherwise, and in any context that is not a task.
void cmdarg_reply_origin_set(u8 origin);
// A reply holding text (fatal above 340 characters) with the given last-part flag, sent.
void cmdarg_reply_text_flag(u32 command_id, const char *text, u8 last);
void cmdarg_reply_text(u32 command_id, const char *text);      // last part 0
void cmdarg_reply_text_end(u32 command_id, const char *text);  // last part 1
// A reply holding an integer list of one value, last part 0, sent.
void cmdarg_reply_int(u32 command_id, s32 value);
// Sends count lines (kept by the caller until the last part is out), one per record, each
// followed by CR; one such answer at a time.
void cmdarg_reply_lines(u32 command_id, const char *const *lines, u32 count);
// The same lines as the answer whose record holds body (a handler's final reply): the first line
// goes in body, the others follow by continuation, the last one ends the answer.
void cmdarg_lines_in(ConsoleCommandBody *body, const char *const *lines, u32 count);
// Marks the record that holds body as followed by more output: last part 0, continuation
// function and context, armed in the calling task (task_current).
void cmdarg_set_continuation(ConsoleCommandBody *body, CmdargContinuation function,
                             void *context);
// The continuation of cmdarg_reply_lines.
void cmdarg_cont_lines(ConsoleCommandBody *body, void *context);

// --- Any tag.

// Sets the tag and empties the object: count 0 (tags 2, 3, 4), empty text (5), key unset and
// count 0 (6), both values unset and empty text (7), count 0 and every token at an empty string
// (8). A tag above 8 is recorded and only the tag changes.
void cmdarg_init(CmdArg *obj, u32 tag);
u32 cmdarg_tag(const CmdArg *obj);
int cmdarg_is_tag(const CmdArg *obj, u32 tag);  // 1 or 0

// --- Integer list (tag 2).
u16 cmdarg_int_count(const CmdArg *obj);
u16 cmdarg_int_free(const CmdArg *obj);  // 32 less the count
s32 cmdarg_int_get(const CmdArg *obj, u32 i);
int cmdarg_int_append(CmdArg *obj, s32 value);  // 1, or 0 when full
int cmdarg_int_in_range(const CmdArg *obj, u32 i, s32 low, s32 high);  // 1 when low <= v <= high

// --- Word list (tag 3).
u16 cmdarg_word_count(const CmdArg *obj);
u32 cmdarg_word_get(const CmdArg *obj, u32 i);
int cmdarg_word_append(CmdArg *obj, u32 value);  // 1, or 0 when full

// --- Byte list (tag 4).
u16 cmdarg_byte_count(const CmdArg *obj);
u8 cmdarg_byte_get(const CmdArg *obj, u32 i);
int cmdarg_byte_append(CmdArg *obj, u8 value);  // 1, or 0 when the 128 bytes are used
void cmdarg_byte_append_checked(CmdArg *obj, u8 value);  // fatal when full

// --- Text (tag 5).

// Makes the object a text holding s: 1 when s fitted, else the first 340 characters and 0. The
// length held goes to *length when length is not null.
int cmdarg_text_try_set(CmdArg *obj, const char *s, u32 *length);
// The same; fatal when s does not fit.
void cmdarg_text_set(CmdArg *obj, const char *s);
// Makes the object a text holding the formatted text, cut at 339 characters; returns its length.
u32 cmdarg_text_printf(CmdArg *obj, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends the formatted text: 1, or 0 when the result would pass 340 characters (the text stays
// as it was). Fatal on an object that is not a text.
int cmdarg_text_appendf(CmdArg *obj, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends as much of s as fits.
void cmdarg_text_append_cut(CmdArg *obj, const char *s);
// Appends c: 0, or 1 (nothing appended) when the text already holds 340 characters.
int cmdarg_text_put_char(CmdArg *obj, char c);
const char *cmdarg_text_get(const CmdArg *obj);

// --- Keyed u16 list (tag 6).
u16 cmdarg_short_key(const CmdArg *obj);
void cmdarg_short_set_key(CmdArg *obj, u16 key);
u16 cmdarg_short_count(const CmdArg *obj);
u16 cmdarg_short_free(const CmdArg *obj);
u16 cmdarg_short_get(const CmdArg *obj, u32 i);
int cmdarg_short_append(CmdArg *obj, u16 value);  // 1, or 0 when full

// --- Pair and text (tag 7).
u16 cmdarg_pair_first(const CmdArg *obj);
u16 cmdarg_pair_second(const CmdArg *obj);
void cmdarg_pair_set_first(CmdArg *obj, u16 value);
void cmdarg_pair_set_second(CmdArg *obj, u16 value);
// Copies at most min(length, 120) characters of s and terminates.
void cmdarg_pair_set_text(CmdArg *obj, const char *s, u32 length);
const char *cmdarg_pair_text(const CmdArg *obj);

// --- Tokenized line (tag 8).

// Makes the object a tokenized line of line: 1 on success; on failure (a line longer than 341
// characters, or more than 64 tokens) 0, and the tag becomes 0 (the first 64 tokens are kept).
int cmdarg_parse_line(CmdArg *obj, const char *line);
// The tokenizer under cmdarg_parse_line: copies line (at most 340 characters), splits it at
// blanks and tabs, sets tag 8 and the count; 1, or 0 as above (the tag stays 8).
int cmdarg_tokenize(CmdArg *obj, const char *line);
u16 cmdarg_token_count(const CmdArg *obj);
const char *cmdarg_token_get(const CmdArg *obj, u32 i);  // null past the count
// The index of the first token in the null-terminated keyword list (exact comparison), or -1
// when there is no token or no match.
int cmdarg_token_find(const CmdArg *obj, const char *const *keywords);

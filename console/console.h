// console/console.h: the command console's transport: a line-oriented text console on one serial
// port, client 0 (service 0) of the port manager.
//
// Each typed line ends with CR. The line is parsed against the console grammar
// (console/console_tables.h) into a ParsedCommand and handed to the registered dispatcher (the
// instrumentation dispatcher, con_set_dispatcher); every answer comes back as a
// ConsoleCommandMessage posted with con_post_reply, which the console formats and writes to the
// port, ending with the prompt "\r-". A line that is not a command is answered "{C01}", arguments
// that fit none of the command's forms "{C02}", a line longer than 360 characters "{C03}", each
// followed by the prompt. Lines typed while a command runs are dropped (one event records how
// many when it ends); a command that allows it is interrupted by them. A handler's refusal that carries a text ("Invalid date/time string"
// with status 3) shows the text on a line of its own before the status string. The console echoes nothing; input while a command runs is discarded.
//
// Output the port has no room for (a peer holding the line with XOFF or CTS) waits in a queue
// behind the transmit-wait flag; nothing blocks the PERS task. Long output comes in pieces of at
// most 500 characters: a reply that names a continuation is
// written as it is, and the continuation is called (in the task that armed it) for the next piece
// once the port has 500 bytes of transmit space.
//
// Calls: con_post_reply from any task. con_port_attach and con_port_detach from the port
// manager's task: they post the work to the PERS task, where it is done in the order posted. con_parse_line, con_number_of_id
// and con_reply_status from any task (they keep no state). Every other function from the PERS
// task only.
#pragma once
#include <cstddef>

#include "console/cmdarg.h"
#include "ports/portmgr.h"
#include "platform/types.h"
#include "runtime/message.h"

struct PortHandle;

// The id of a console reply record on its way to the PERS task.
constexpr MessageId CON_MSG_REPLY = 0x2400;

constexpr u32 CON_SERVICE = 0;          // the console's port-manager service
constexpr u32 CON_NO_PORT = 16;         // port index while closed
constexpr u32 CON_LINE_MAX = 360;       // characters of a typed line
constexpr u32 CON_REPLY_MAX = 500;      // characters of one written piece
constexpr u32 CON_FORMAT_MAX = 497;     // characters a formatted reply body may hold
constexpr u32 CON_READ_MAX = 600;       // bytes read per receive notification
constexpr u16 CON_TX_ROOM = 500;        // transmit space wanted before a piece is written
constexpr u32 CON_NUMBER_MAX = 16383;   // the highest number looked up as a command number
constexpr u32 CON_STAR_COMMAND = 161;   // the id of a line that starts with "*"

// The prompt: CR, then "-".
constexpr char CON_PROMPT[] = "\r-";

// Reply statuses (the u32 at the start of a reply body).
enum : u32 {
    CON_STATUS_OUTPUT = 0,       // the argument object carries output
    CON_STATUS_UNSET = 1,        // preset by a dispatcher; never posted
    CON_STATUS_NOT_COMMAND = 2,  // "{C01}": the line is not a command
    CON_STATUS_NO_SYNTAX = 3,    // "{C02}": no argument form fits (or bad parameters)
    CON_STATUS_FAILED = 4,       // "{C03}": line too long, or the command failed or was refused
    CON_STATUS_C04 = 5,          // "{C04}" to "{C06}": the command handler's own meanings
    CON_STATUS_C05 = 6,
    CON_STATUS_C06 = 7,
};

// con_parse_line results.
enum : int {
    CON_PARSE_OK = 0,
    CON_PARSE_NOT_COMMAND = 2,  // no number of the table and no "*"
    CON_PARSE_NO_SYNTAX = 3,    // the command's forms all refuse the arguments
};

// A parsed line: the internal command id (1 to 245) and its typed arguments, whose tag is the
// argument type of the form that matched (1 none, 2 integer list, 4 byte list, 5 text, 6 u16
// list, 7 pair and text, 8 tokenized line). Built on its caller's stack; the same layout as
// the body of a ConsoleCommandMessage, so a dispatcher copies it into a record field by field.
struct ParsedCommand {
    u32 id;
    CmdArg arg;
};
static_assert(sizeof(ParsedCommand) == 612);

// The function that receives every console reply message (borrowed for the call; the PERS task
// releases the message afterwards).
using ConReplyHook = void (*)(ConsoleCommandMessage *reply);

// --- What the console hands upward: registered once by the start routine (system/) before the
// console can get a port; a test that runs the console without the start routine registers what
// it needs.

// Receives every parsed command (borrowed for the call) in the PERS task: the instrumentation
// dispatcher, which answers with con_post_reply. While none is registered a parsed command is
// recorded (CON_EVLOG_NO_DISPATCHER) and answered "{C03}", so the console takes input again.
using ConDispatchFn = void (*)(const ParsedCommand *command);
void con_set_dispatcher(ConDispatchFn fn);
// Asks for a power-down: the power-down feature's one-shot request. Called in the PERS task for
// every '^' read from the console port, after the loader's port character was set from the port.
// While none is registered a '^' only sets the port character.
using ConPowerDownFn = void (*)(void);
void con_set_power_down_request(ConPowerDownFn fn);

// Lets the running command be interrupted: fn is called once, in the PERS task, when a line
// (CR) or Ctrl-C is typed before the command ends; the command then ends its answer itself.
// Cleared when the command ends. Called in the PERS task while the command runs (ignored
// otherwise).
using ConInterruptFn = void (*)(void);
void con_set_interrupt(ConInterruptFn fn);

// --- The port manager's client operations of service 0.

// Attach (in the PERS task, posted there): resets the console (empty line, collecting), keeps
// the handle, writes the prompt on unit 0, installs the default reply writer, asks for a receive
// notification at 1 byte and sets the boot loader's port character from the port. Returns 0.
int con_port_attach(PortHandle *handle, u32 service);
// Detach (in the PERS task, posted there): forgets the port (port index 16) and the output it
// had not taken yet. Replies that arrive later are dropped.
void con_port_detach(PortHandle *handle);
// {con_port_attach, con_port_detach}: what the PERS task hands to portmgr_post_assign for
// service 0.
extern const PortClientOps CON_CLIENT_OPS;

// The console's port (null while closed); callers may write raw output to it.
PortHandle *con_get_port(void);
// Writes text to the console port while it is attached; nothing otherwise.
void con_write(const char *text, u32 length);

// --- Lines and replies.

// Parses line (NUL-terminated) into *out. CON_PARSE_OK with out filled; otherwise out->id is the
// looked-up id (0 for a line that is not a command) and out->arg is meaningless.
int con_parse_line(const char *line, ParsedCommand *out);
// The first console number whose row holds id, or 0.
u16 con_number_of_id(u32 id);
// The command id of a console number, or 0 when the table has no such number.
u32 con_id_of_number(u32 number);

// Installs hook as the receiver of every reply message in place of the default writer (until the
// next attach). A null hook puts the default writer back.
void con_set_reply_hook(ConReplyHook hook);

// Routes the replies that name origin (a requester other than the console, CON_ORIGIN_* of
// cmdarg.h, whose command ran through instr_sys_dispatch_from) to hook; the console's own replies
// go to its writer or installed hook, whatever command they answer. A null hook ends the route:
// a reply for that requester is then recorded (CON_EVLOG_UNROUTED_REPLY) and dropped. One route
// at a time (PERS task).
void con_route_replies(u8 origin, ConReplyHook hook);

// Sends the reply record (taken) to the PERS task as message CON_MSG_REPLY (msg_send copies it
// into the mailbox and frees it). The only way a reply reaches the console.
void con_post_reply(ConsoleCommandMessage *record);
// The PERS task's handler of message CON_MSG_REPLY: hands the reply to the installed hook, or
// formats and writes it (the default reply writer).
void con_on_2400(TaskMessage *message);

// Builds and writes a status reply at once: status 0 writes the prompt alone, 2 to 7 the status
// string and the prompt, and the console accepts input again.
void con_send_status(u32 status);
// Formats the reply body of status 0 into text (CON_FORMAT_MAX + 1 bytes at least): integer
// lists " %ld\r" per value, word lists " %lu\r", byte lists "%02hhX" per byte and one CR, texts
// with CR LF and a lone LF turned into CR. The length goes to *length.
void con_format_reply(const ConsoleCommandBody *body, u32 *length, char *text);
// Builds the status reply string of status 0 or 2 to 7 into text (8 bytes at least).
void con_reply_status(u32 status, u32 *length, char *text);

// The microseconds since stamp (a microsecond count of sys_time_us), as the low 32 bits of the
// difference; a clock that does not read later than the stamp is recorded.
u32 sys_elapsed_us(u64 stamp);

// Event lines recorded by the console.
enum : s32 {
    CON_EVLOG_CLOSED_INPUT = 101,   // the line editor met the closed state
    CON_EVLOG_OTHER_PORT = 102,     // a receive notification for a port that is not the console's
    CON_EVLOG_HEX_DIGIT = 103,      // the hexadecimal conversion got a character that is no digit
    CON_EVLOG_CLOCK = 104,          // sys_elapsed_us: the clock is not later than the stamp
    CON_EVLOG_CLOSED_REPLY = 105,   // a reply arrived while the console has no port
    CON_EVLOG_NO_DISPATCHER = 106,  // a parsed command while no dispatcher is registered (id)
    CON_EVLOG_UNROUTED_REPLY = 107, // a reply for a requester with no route (origin, command id)
    CON_EVLOG_WRITE_DROPPED = 356,  // the port took less than a whole reply (length, bytes taken)
    CON_EVLOG_DROPPED_LINES = 357,  // lines typed while a command ran, dropped (count)
};

// --- For tests.

enum class ConInputState : u8 { CLOSED, COLLECTING, BUSY, OVERFLOW };
ConInputState con_input_state_for_tests(void);

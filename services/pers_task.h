// services/pers_task.h: the PERS task (11): its start hook, its message handler and the
// dispatch by personality.
//
// Every message the task layer hands the PERS task goes, in this order:
//   1. to the radio features' UI pre-filter; a message it consumes goes nowhere else;
//   2. blocks 1, 7, 8, 9 and 11 (0x0400-0x07FF, 0x1C00-0x27FF, 0x2C00-0x2FFF) to the radio
//      state's pre-processing;
//   3. blocks 3, 5, 7, 10, 20 and 24 to the handler of the current personality;
//   4. every message (id 0 only here) to the application interface's event fan-out.
//
// Personalities: 0 start-up, 1 normal, 2 packet data (P25), 3 test, 4 halted after a start-up
// fault, 5 key loading, 6 power-down. The radio starts in 0, moves once into 1 to 5 as the
// start decision says (services/pers_state.h), and into 6 for good when the power-down begins.
//
// Calls: pers_init and pers_handle_message in the PERS task (the task layer); the queries and
// pers_post_personality_query from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Messages the PERS task sends itself and the start-up sends others.
constexpr MessageId PERS_MSG_START_REPORT = 0x2C2F;       // 20 bytes, see pers_post_start_report
constexpr MessageId PERS_MSG_PERSONALITY_REPORT = 0x2C30; // 24 bytes: u32 personality, u32 state
constexpr MessageId PERS_MSG_PERSONALITY_QUERY = 0x2C2D;  // 12 bytes: u32 personality at 8
constexpr MessageId PERS_MSG_AUDIO_ACTIVITY = 0x2C09;
constexpr MessageId PERS_MSG_SESSION_OPEN = 0x2C55;
constexpr MessageId PERS_MSG_SESSION_CLOSED = 0x2C56;
constexpr MessageId PERS_MSG_IOHI_ANSWER = 0x2C5D;
constexpr MessageId PERS_MSG_UI_STATUS = 0x1C65;
constexpr MessageId PERS_MSG_CLASS_CHANGE = 0x1D38;
constexpr MessageId PERS_MSG_EVALUATE_CLASS = 0x2839;     // start decisions, 12 bytes each
constexpr MessageId PERS_MSG_START_TEST = 0x283A;
constexpr MessageId PERS_MSG_START_HALTED = 0x283B;
constexpr MessageId PERS_MSG_START_KEYLOAD = 0x283C;
constexpr MessageId PERS_MSG_LATENCY_SAMPLE = 0x142E;
// From call control.
constexpr MessageId PERS_NOTE_CP_STARTED = 0x0C36;        // byte 8: call control started
// To call control.
constexpr MessageId PERS_CP_START_TEST = 0x1838;
constexpr MessageId PERS_CP_START_NORMAL = 0x1837;
constexpr MessageId PERS_CP_START_P25 = 0x1859;
constexpr MessageId PERS_CP_WORD_PAIR = 0x182E;
constexpr MessageId PERS_CP_WORD_PAIR_B = 0x182F;
// To IO_HI.
constexpr MessageId PERS_IOHI_WORKING = 0x9001;           // 8 bytes, no payload
constexpr MessageId PERS_IOHI_REQUEST = 0x9002;

enum : u32 {
    PERS_STARTUP = 0,
    PERS_NORMAL = 1,
    PERS_P25 = 2,
    PERS_TEST = 3,
    PERS_HALTED = 4,
    PERS_KEYLOAD = 5,
    PERS_POWER_DOWN = 6,
    PERS_PERSONALITIES = 7,
};

using PersHandler = void (*)(TaskMessage *message);
// The handlers in the order of the personality numbers.
extern const PersHandler kPersonalityTable[PERS_PERSONALITIES];

// What the PERS task reaches of the folders beside it (which reach the PERS task themselves),
// set once by system/ before the tasks start. An unset entry does nothing (the packet-data
// personality then behaves as the normal one).
struct PersHooks {
    PersHandler packet_data_handler;      // personality 2's handler
    void (*packet_data_start)(void);      // its start when the personality is entered
    PersHandler power_down_handler;       // personality 6's handler
    void (*api_dispatch_event)(const TaskMessage *message);  // the application interface's fan-out
    void (*api_start)(void);
    void (*location_init)(void);
    void (*location_start)(void);
    void (*net_start)(void);
    void (*net_set_ping_reply)(bool on);
    void (*serial_start)(void);
    void (*otap_show_startup_fault)(u32 fault);
    void (*otap_post_state_report)(void);
    void (*kmm_start_keyloading)(void);
    void (*otap_post_restart_indication)(u8 indication);
    // The tethered terminal's link came up (its report to the data clients), and the
    // over-the-air programming entity's start, once the start mode is known.
    void (*net_link_up)(void);
    void (*otap_entity_start)(void);
    // The activation engine's start-up check, before the start mode is chosen.
    void (*otap_start_check)(void);
    void (*svcclient_report_start)(u32 value);
    // Console replies of the test personality: a status reply to a test command, a text reply
    // (false when it could not be created).
    void (*con_post_status_reply)(u32 code, u32 status);
    bool (*con_post_text_reply)(u32 code, const char *text);
    // The test data-session bridge: the serial side's block transfers 0x2833 to 0x2835.
    PersHandler testlink_handler;
};
void pers_set_hooks(const PersHooks &hooks);
const PersHooks &pers_hooks(void);

// The start hook of task 11.
void pers_init(void);
// The message handler installed for task 11.
void pers_handle_message(TaskMessage *message);
// The start-up's last step: the radio services' start in the PERS task.
void pers_ui_start(void);
// The message handler of task 10: its work arrives only as deferred calls.
void pers_task10_nop_handler(TaskMessage *message);
// Personality 6 from now on; there is no way back.
void pers_enter_power_down(void);
// Sends 0x2C2D {personality} to the PERS task, then the feature's notice 0.
void pers_post_personality_query(void);
bool pers_false(void);
bool pers_false2(void);

// The node bytes of the PERS task's own messages: platform code and sub-address, as destination
// and as source.
void pers_put_node_bytes(u8 *at8);

// Event lines recorded by the PERS task.
enum : s32 {
    PERS_EVLOG_PERSONALITY = 7201,  // a personality out of range (value, id)
    PERS_EVLOG_PORT_SERVICE = 7205, // a port service without client operations (service, port)
    PERS_EVLOG_PORT_TAKEN = 7206,   // a second role on one port, left unassigned (port, holder
                                    // << 16 | service; holder 0 for a role of the same pass)
    PERS_EVLOG_PORT_OUTSIDE = 7207, // port roles asked outside personalities 1 and 2 (personality)
    PERS_EVLOG_BANDS = 7208,        // an RF band count other than 1 (count)
    PERS_EVLOG_START_WAIT = 7209,   // the start-up wait ran out (milliseconds waited)
    PERS_EVLOG_SELECTOR = 7210,     // an out-of-range selector word (id, value)
    PERS_EVLOG_FOREIGN_NODE = 7211, // a restart or power request from a foreign node (id, node)
    PERS_EVLOG_DIGITS = 7212,       // a digit reply could not be created (count)
};

// For tests: personality 0 and the task's state as at power-on.
void pers_task_test_reset(void);
void pers_set_personality_for_tests(u32 personality);

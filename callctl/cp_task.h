// callctl/cp_task.h: the CP task (6), where call control runs. Four operating states:
//   1 start-up        set by the start hook; waits for the radio services' start message
//   2 base operation  entered by 0x1837 in state 1
//   3 extended P25    entered by 0x1838 or 0x1859 in state 1 (the P25 stack starts)
//   4 powered down    entered by 0x184D in any state; left only by a restart
// At 0x184D every deferred NV writer (storage/nvdefer.h) writes what it holds back, in one save
// queued before the answer 0x0C3A goes to the radio services.
// The handler takes the messages every state handles, then state 1's start messages, then hands
// every message to the base map (state 2) or the extended map (state 3), which falls back to the
// base map. An id that the base map does not list ends in fatal(id, 0) (a start message that
// comes again after start-up is such an id). Listed ids whose receivers are not built yet are
// taken and dropped.
//
// The packet-data client registry's indications for clients of this task (0x1067, 0x1068) carry a
// handler id in place of the handler's address; the runner the system sets checks and runs it.
// The release of a received data unit (0x1066) frees it; a send request (0x1065) goes to the link
// control. The P25 channel
// parameters (0x185E set), the transmit and receive NACs (0x1867, 0x1868) and the own unit id
// (0x1869) are taken only in the test personality (boot mode '%'), each recorded as an event;
// elsewhere they are dropped and recorded.
//
// Calls: cp_get_state from any task (a plain read); everything else in the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : u16 { CP_STATE_STARTUP = 1, CP_STATE_BASE = 2, CP_STATE_P25 = 3, CP_STATE_DOWN = 4 };

// Message ids.
constexpr MessageId CP_MSG_TX_ABORT = 0x1805;
constexpr MessageId CP_MSG_START_BASE = 0x1837;
constexpr MessageId CP_MSG_START_P25 = 0x1838;
constexpr MessageId CP_MSG_IGNORED = 0x1849;
constexpr MessageId CP_MSG_POWER_DOWN = 0x184D;   // byte 8: erase the subaudible overrides
constexpr MessageId CP_MSG_START_P25_B = 0x1859;
constexpr MessageId CP_MSG_RF_START_SELECT = 0x105C;
constexpr MessageId CP_MSG_SAP_SEND = 0x1065;     // a packet-data client's send request
constexpr MessageId CP_MSG_SAP_RX_RELEASE = 0x1066;  // a pointer to the data unit at 8
constexpr MessageId CP_MSG_SAP_RX = 0x1067;      // a packet-data client's receive indication
constexpr MessageId CP_MSG_SAP_EVENT = 0x1068;   // a packet-data client's send result
constexpr MessageId CP_MSG_TX_NAC = 0x1867;
constexpr MessageId CP_MSG_RX_NAC = 0x1868;
constexpr MessageId CP_MSG_UNIT_ID = 0x1869;
constexpr MessageId CP_MSG_CHAN_PARAMS = 0x185E;
constexpr MessageId CP_MSG_TEST_OPTIONS = 0x185C;
constexpr MessageId CP_MSG_CLAIM_SESSION = 0x186B;
// To PERS.
constexpr MessageId CP_NOTE_TX_NONE = 0x0C06;     // no transmission is running
constexpr MessageId CP_NOTE_POWERED_DOWN = 0x0C3A;
constexpr MessageId CP_NOTE_0803 = 0x0C46;
constexpr MessageId CP_NOTE_0804 = 0x0C47;
constexpr MessageId CP_MSG_NODE_QUERY = 0x0805;  // answered with CP_NOTE_NODE
constexpr MessageId CP_NOTE_NODE = 0x1C8D;       // UI message: this board's node code at bytes 8 and 10
constexpr MessageId CP_NOTE_CHAN_PARAMS = 0x2C59; // the 36-byte parameter record

// The 36-byte P25 channel parameter record of 0x185E (and its answer 0x2C59), big-endian-free:
// it never leaves the process, so host order, with these offsets.
struct CpChanParamsMsg {
    TaskMessage head;
    u8 set;            // 8
    u8 pad9;
    u16 tx_nac;        // 10
    u16 rx_nac;        // 12
    u16 talkgroup;     // 14
    u32 target_unit;   // 16
    u32 own_unit;      // 20
    u16 mfid;          // 24
    u16 lsd;           // 26
    u16 tx_algid;      // 28
    u16 tx_keyid;      // 30
    u16 call_kind;     // 32
    u16 pad34;
};
static_assert(sizeof(CpChanParamsMsg) == 36);

u16 cp_get_state(void);
void cp_set_state(u16 state);
// The RF section's start (in the start hook) and its transmit VCO start (0x105C: the stored
// sensitivities when the start flag is set, else the calibration). The system's wiring sets them
// before the tasks start; a null operation is skipped (a task table without the radio).
struct CpRfOps {
    void (*rf_start)(void);
    void (*rf_stop)(void);  // at power-down, unless the task is still starting
    void (*vco_cal_load)(void);
    void (*vco_cal_start)(void);
};
void cp_set_rf_ops(const CpRfOps &ops);  // keeps a copy
const CpRfOps &cp_rf_ops(void);
// The message store's start, the start hook's last step; the wiring sets it (null: skipped).
void cp_set_store_start(void (*start)(void));
using CpStoreStart = void (*)(void);
CpStoreStart cp_store_start(void);
void cp_task_start(void);
void cp_task_handle_message(TaskMessage *message);
void cp_late_init(void);
void cp_base_handle_message(TaskMessage *message);
void cp_ext_handle_message(TaskMessage *message);
void cp_p25_start(void);
void cp_set_start_flag(u8 flag);
void cp_rf_start_select(TaskMessage *message);
u8 cp_is_busy(void);

// The packet-data side of this task: the link control takes the clients' send requests (0x1065);
// the client registry runs the handler an indication names (0x1067/0x1068) and frees a released
// data unit (0x1066); the link control's slots, timer, access and aborts reach it too. Set by
// the system's wiring; without them the messages are dropped.
struct CpSapOps {
    void (*send_request)(const TaskMessage *message);
    u32 (*run_indication)(const TaskMessage *message);
    void (*release_unit)(const TaskMessage *message);
    // The link control's own messages: 0x1062 to 0x1064, 0x1069 to 0x1070, 0x1874 and 0x1875.
    void (*link_message)(const TaskMessage *message);
};
void cp_set_sap_ops(const CpSapOps &ops);  // keeps a copy
const CpSapOps &cp_sap_ops(void);

enum : s32 {
    CP_EVLOG_STATE = 301,           // an impossible CP state (state, id)
    CP_EVLOG_SESSION = 242,         // 0x186B with a value above 2 (value)
    CP_EVLOG_TEST_ONLY = 3431,      // an identity or NAC change outside the test personality (id, 0)
    CP_EVLOG_TEST_SET = 3432,       // an identity or NAC change taken in the test personality (id, value)
};

// For tests: state 0, start flag 0.
void cp_task_reset(void);
u8 cp_start_flag(void);

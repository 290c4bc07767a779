// net/pers_p25.h: the PERS task's P25 personality (2): the packet-data, supplementary-service and
// talkgroup messages of call control and of the user interface, turned into calls of the radio
// services. Every id it does not take goes on to the normal personality's handler.
//
// 0x1C88 codes 5 and 6 (the P25 emergency request) are taken here, before the normal handler
// sees the message; every other code goes on to it.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The personality-2 entry of the PERS task's personality table.
void pers_p25_handle_message(TaskMessage *message);
// Entering the P25 personality: starts the P25 services when the channel context is usable;
// answers whether it was.
bool pers_p25_enter(void);
// The start of the personality, run by the personality manager when personality 2 is entered.
void pers_p25_start(void);
// The capability report, once per start (a deferred call in the PERS task).
bool pers_p25_capability_reported(void);

// Messages to call control.
constexpr MessageId PERS_P25_CP_PDATA_BASE = 0x186C;  // 0x186C, 0x186F, 0x186D, 0x186E by code
constexpr MessageId PERS_P25_CP_PDATA_FLAG = 0x1870;
constexpr MessageId PERS_P25_CP_SUPPL_ON = 0x1876;
constexpr MessageId PERS_P25_CP_SUPPL_OFF = 0x1877;

// What the personality reaches of the PERS task (services/, which reaches net/ itself), set once by
// system/ at start: the normal personality's handler and start, the source-node check of
// requests, the PERS task's node bytes, the P25 application's handler of call processing's
// notices 0x0C4F..0x0C52; the supplementary services' start (once, when the personality is
// entered) and their request handler (0x1435, 0x1C19, 0x1C49, 0x2802, 0x2806, 0x2807; answers 1
// when it took the message).
struct PersP25Links {
    void (*normal_handler)(TaskMessage *message);
    void (*start_normal)(void);
    bool (*node_trusted)(u8 node);
    void (*put_node_bytes)(u8 *at8);
    void (*cp_notice)(MessageId id);
    void (*supplementary_start)(void);
    u32 (*supplementary)(const TaskMessage *message);
    // 0x1C88 with code 5 (on) or 6 (off): the P25 emergency's state request.
    void (*emergency_request)(const TaskMessage *message);
    // The start report of the capability report: the radio services' start-up message 0x2C2D
    // to the PERS task (once per start).
    void (*start_report)(void);
    // 0x1CBE's key-management values: 0 the user's rekey request; 8 and 9 local key loading
    // (flag 1 for 9, the faster port rate).
    void (*rekey_request)(void);
    void (*local_keyload)(u8 flag);
    // The receive-audio gate's client that shows the ID history view while a call is heard.
    void (*history_gate_start)(void);
};
void pers_p25_set_links(const PersP25Links &links);

enum : s32 {
    PERS_P25_EVLOG_VALUE = 686,         // 0x1CDA with a value above 5 (value)
    PERS_P25_EVLOG_FOREIGN_NODE = 7211, // a key request from a foreign node (id, node)
};

// For tests.
void pers_p25_test_reset(void);

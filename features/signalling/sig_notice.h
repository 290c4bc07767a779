// features/signalling/sig_notice.h: SignallingNotice, message 0x0C37 to the PERS task, by which
// every analogue signalling class reports a received call. 72 bytes, host order (it never leaves
// the radio), built on the heap and sent with msg_send.
//
// The first field carries text: ASCII characters (an MDC unit id as five decimal digits), ended
// with NUL; every reader decodes it as ASCII. Sources: 0 class-1 sequential tones, 2 the
// tone-sequence sequencer, 3 MDC-1200. Status: 1 a call; 6 a class-1 status report.
#pragma once
#include <cstddef>
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId SIG_NOTICE_ID = 0x0C37;

struct SignallingNotice {
    TaskMessage head;        // 0: length 72, id 0x0C37, kind 0x7E
    u32 channel;             // 8
    u16 table_network;       // 12
    u8 pad14[2];
    u32 source;              // 16
    u32 status;              // 20
    u32 qualifier;           // 24
    u8 status_symbols[2];    // 28
    char first[13];          // 30: ASCII, NUL-ended
    char second[13];         // 43
    u8 status_symbol_count;  // 56
    u8 first_count;          // 57
    u8 second_count;         // 58
    u8 pad59;
    u32 word60;              // 60
    u32 word64;              // 64
    u32 category;            // 68
};
static_assert(sizeof(SignallingNotice) == 72);
static_assert(offsetof(SignallingNotice, channel) == 8 &&
              offsetof(SignallingNotice, table_network) == 12 &&
              offsetof(SignallingNotice, source) == 16 && offsetof(SignallingNotice, status) == 20 &&
              offsetof(SignallingNotice, qualifier) == 24 &&
              offsetof(SignallingNotice, status_symbols) == 28 &&
              offsetof(SignallingNotice, first) == 30 && offsetof(SignallingNotice, second) == 43 &&
              offsetof(SignallingNotice, status_symbol_count) == 56 &&
              offsetof(SignallingNotice, first_count) == 57 &&
              offsetof(SignallingNotice, second_count) == 58 &&
              offsetof(SignallingNotice, word60) == 60 && offsetof(SignallingNotice, category) == 68);

enum : u32 {
    SIG_SOURCE_CLASS1 = 0,
    SIG_SOURCE_TONESEQ = 2,
    SIG_SOURCE_MDC = 3,
};
enum : u32 {
    SIG_STATUS_CALL = 1,
    SIG_STATUS_CLASS1_STATUS = 6,
};

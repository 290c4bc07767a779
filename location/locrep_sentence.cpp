// location/locrep_sentence.cpp
#include "location/locrep_sentence.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/gps_request.h"
#include "location/locrep.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

// The sentence type and destination are plain ASCII whatever the C library's locale.
bool ascii_letter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

enum : u32 { EV_START = 0, EV_READY = 1, EV_REQUEST_DONE = 2, EV_ABANDON = 3 };
constexpr u8 FLAG_SENTENCE = 0x01;
constexpr u8 FLAG_DELAY = 0x02;
constexpr u32 kTypeChars = 5;
constexpr u32 kDestinationChars = 8;
constexpr u16 kWithDestination = 14;

struct State {
    u32 state;
    u8 active;
    u8 use_default;
    u8 flags;
    u8 tag;
    char type[kTypeChars + 1];
    char destination[kDestinationChars + 1];
    u16 sentence_length;
    char *sentence;
    Timer *delay;
    Timer *timeout;
    u32 forward_id;
    u8 (*gate)(void);
};
State g{0, 0, 1, 0, 1, {}, {}, 0, nullptr, nullptr, nullptr, 0, nullptr};

u8 taken(void) {
    if (g.gate != nullptr) {
        return g.gate();
    }
    return locrep_service_enabled() != 0 && gps_is_enabled() != 0 ? 1 : 0;
}

void cancel_forward(void) { msg_send_byte(TASK_PERS, GPS_MSG_2408, 0); }

void reset(void) {
    g.state = LOCREP_SENTENCE_IDLE;
    if (g.timeout != nullptr) {
        cancel_forward();
    }
    if (g.sentence != nullptr) {
        mem_free(g.sentence);
        g.sentence = nullptr;
    }
    g.sentence_length = 0;
    if (g.delay != nullptr) {
        tmr_delete(&g.delay);
    }
    if (g.timeout != nullptr) {
        tmr_delete(&g.timeout);
    }
    g.flags = 0;
    g.active = 0;
}

void send_forward_request(void) {
    if (g.forward_id == 0) {
        g.forward_id = nmea_forward_callback_register(locrep_sentence_on_forward);
    }
    auto *m = static_cast<TaskMessage *>(mem_calloc(1, NMEA_FORWARD_REQUEST_BYTES));
    m->length = NMEA_FORWARD_REQUEST_BYTES;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    b[8] = '$';
    std::memcpy(b + 9, g.type, kTypeChars);
    b[14] = '*';
    b[15] = 1;
    b[16] = kTypeChars;
    b[18] = g.use_default;  // echoed back: 1 sends under the report header
    std::memcpy(b + 20, &g.forward_id, sizeof g.forward_id);
    msg_send(TASK_PERS, GPS_MSG_2407, m);
}

void start(void) {
    g.state = LOCREP_SENTENCE_WAITING;
    send_forward_request();
    g.active = 0;
    const u32 delay = locrep_answer_delay();
    if (delay == 0) {
        msg_send_byte(TASK_PERS, LOCREP_MSG_SENTENCE_DELAY, 0);
    } else {
        if (g.delay == nullptr) {
            g.delay = tmr_create_message_to(LOCREP_MSG_SENTENCE_DELAY, TASK_PERS);
        }
        tmr_start(g.delay, delay);
    }
    if (g.timeout != nullptr) {
        evlog_record(LOCREP_EVLOG_SENTENCE_TIMER, SYS_HERE(), 0, 0);
    } else {
        g.timeout = tmr_create_message_to(LOCREP_MSG_SENTENCE_TIMEOUT, TASK_PERS);
    }
    // A delay this long would outlast the usual timeout: the sentence still gets its chance.
    tmr_start(g.timeout, delay >= LOCREP_SENTENCE_TIMEOUT_MS ? delay + 5 : LOCREP_SENTENCE_TIMEOUT_MS);
    g.flags = 0;
}

void submit(void) {
    g.state = LOCREP_SENTENCE_SUBMITTED;
    if (g.timeout != nullptr) {
        tmr_delete(&g.timeout);
    }
    cancel_forward();
    u8 data[LOCREP_SUBMIT_MAX] = {};
    const char *header = g.tag == 1 ? locrep_report_header() : g.destination;
    std::memcpy(data, header, LOCREP_HEADER_CHARS);
    const u16 n = g.sentence_length < LOCREP_SENTENCE_CHARS ? g.sentence_length : LOCREP_SENTENCE_CHARS;
    if (g.sentence != nullptr) {
        std::memcpy(data + LOCREP_HEADER_CHARS, g.sentence, n);
    }
    u8 none = 0;
    LocrepRequest request{};
    request.channel = locrep_report_channel(&none);
    request.timing = locrep_timing();
    request.length = static_cast<u16>(LOCREP_HEADER_CHARS + n);
    request.data = data;
    request.header = header;
    request.one = 1;
    request.kind = LOCREP_SENTENCE_KIND;
    if (locrep_submit_record(&request, LocrepJobHandle{LOCREP_SENTENCE_SLOT}) == 0) {
        reset();  // refused at once: nothing will follow
    }
}

void deliver(u32 event) {
    switch (g.state) {
    case LOCREP_SENTENCE_IDLE:
        if (event == EV_START) {
            start();
        }
        return;
    case LOCREP_SENTENCE_WAITING:
        if (event == EV_READY && (g.flags & (FLAG_SENTENCE | FLAG_DELAY)) == (FLAG_SENTENCE | FLAG_DELAY)) {
            submit();
        } else if (event == EV_ABANDON) {
            reset();
        }
        return;
    case LOCREP_SENTENCE_SUBMITTED:
        if (event == EV_READY) {
            evlog_record(LOCREP_EVLOG_SENTENCE_STRAY, SYS_HERE(), g.state, 0);
        } else {
            reset();
        }
        return;
    default:
        evlog_record(LOCREP_EVLOG_SENTENCE_STATE, SYS_HERE(), g.state, event);
        return;
    }
}

}  // namespace

void locrep_sentence_on_request(const u8 *text, u16 length) {
    if (taken() == 0) {
        return;
    }
    g.use_default = 1;
    if (text == nullptr || length <= 4 || g.active != 0 || g.state != LOCREP_SENTENCE_IDLE) {
        return;
    }
    if (length < kTypeChars) {
        return;
    }
    for (u32 i = 0; i < kTypeChars; ++i) {
        if (!ascii_letter(text[i])) {
            return;
        }
    }
    char destination[kDestinationChars + 1] = {};
    if (length == kWithDestination) {
        if (text[kTypeChars] != ',') {
            return;
        }
        for (u32 i = 0; i < kDestinationChars; ++i) {
            const u8 c = text[kTypeChars + 1 + i];
            if (!ascii_letter(c) && (c < '0' || c > '9')) {
                return;
            }
            destination[i] = static_cast<char>(c);
        }
        g.use_default = 0;
    }
    std::memcpy(g.type, text, kTypeChars);
    g.type[kTypeChars] = '\0';
    std::memcpy(g.destination, destination, sizeof g.destination);
    g.active = 1;
    deliver(EV_START);
}

void locrep_sentence_on_forward(const NmeaForwarded *forwarded) {
    if (forwarded == nullptr || g.state != LOCREP_SENTENCE_WAITING) {
        return;
    }
    if (g.sentence == nullptr) {
        g.sentence = static_cast<char *>(mem_calloc(1, LOCREP_SENTENCE_CHARS));
    }
    const size_t n = strnlen(forwarded->text, sizeof forwarded->text);
    g.sentence_length = static_cast<u16>(n < LOCREP_SENTENCE_CHARS ? n : LOCREP_SENTENCE_CHARS - 1);
    std::memcpy(g.sentence, forwarded->text, g.sentence_length);
    g.sentence[g.sentence_length] = '\0';
    g.tag = forwarded->tag;
    msg_send_byte(TASK_PERS, LOCREP_MSG_SENTENCE_KEPT, 0);
}

void locrep_sentence_handle_message(const TaskMessage *message) {
    switch (message->id) {
    case LOCREP_MSG_SENTENCE_KEPT:
        g.flags |= FLAG_SENTENCE;
        deliver(EV_READY);
        return;
    case LOCREP_MSG_SENTENCE_DELAY:
        g.flags |= FLAG_DELAY;
        deliver(EV_READY);
        return;
    case LOCREP_MSG_SENTENCE_TIMEOUT:
        deliver(EV_ABANDON);
        return;
    default:
        return;
    }
}

void locrep_sentence_on_request_event(u32 event) {
    switch (event) {
    case LOCREP_EV_TRANSMITTED:
        return;  // the delivery or the failure follows
    case LOCREP_EV_DELIVERED:
        deliver(EV_REQUEST_DONE);
        return;
    default:
        deliver(EV_ABANDON);  // failed or cancelled
        return;
    }
}

LocrepSentenceView locrep_sentence_view(void) {
    LocrepSentenceView v{};
    v.state = g.state;
    v.active = g.active;
    v.use_default = g.use_default;
    v.flags = g.flags;
    std::memcpy(v.type, g.type, sizeof v.type);
    std::memcpy(v.destination, g.destination, sizeof v.destination);
    return v;
}

void locrep_sentence_reset_for_tests(u8 (*gate)(void)) {
    if (g.sentence != nullptr) {
        mem_free(g.sentence);
    }
    if (g.delay != nullptr) {
        tmr_delete(&g.delay);
    }
    if (g.timeout != nullptr) {
        tmr_delete(&g.timeout);
    }
    const u32 id = g.forward_id;  // the receiver keeps its registrations
    g = State{0, 0, 1, 0, 1, {}, {}, 0, nullptr, nullptr, nullptr, id, gate};
}

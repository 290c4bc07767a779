// services/grpmon.cpp
#include "services/grpmon.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/dreq_queue.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct State {
    u32 state;
    u16 value = GRPMON_NONE;
    u16 network_value = GRPMON_NONE;
    u8 usable;
};
State g;

void monitor(u8 on) { msg_send_byte(TASK_CP, GRPMON_MSG_CP, on); }
void announce(MessageId id) { msg_send_byte(TASK_PERS, id, 0); }

void stop(void) {
    announce(GRPMON_MSG_ACTIVE);
    monitor(0);
    g.value = GRPMON_NONE;
    g.state = 1;
}

u32 entry_flag(u16 index) {
    if (!db_initialised() || !db_is_open(1) || !db_has_instance(nullptr, 0x10521, index)) {
        return 0;
    }
    return db_read_field(nullptr, 0x10521, index, 0, 8, false, false) != 0 ? 1 : 0;
}

}  // namespace

void grpmon_notify(u16 value, u32 flag) {
    switch (g.state) {
    case 0:
        if (flag != 1 && value != GRPMON_NONE) {
            if (value == g.value) {
                monitor(1);
                g.state = 3;
                announce(GRPMON_MSG_END);
            } else {
                g.value = GRPMON_NONE;
                g.state = 1;
            }
        }
        break;
    case 1:
        if (flag != 0) {
            g.state = 0;
        }
        break;
    case 2:
        if (flag != 0) {
            announce(GRPMON_MSG_ACTIVE);
            g.state = 0;
        } else {
            stop();
        }
        break;
    case 3:
        if (flag != 0) {
            g.state = 0;
        } else {
            stop();
        }
        break;
    default:
        break;
    }
    g.usable = 0;
    DataRequestStatus s{};
    if (sreq_get_data_status(&s) != 0 && s.target_state == 0) {
        g.usable = static_cast<u8>(entry_flag(s.target));
    }
}

void grpmon_event(const TaskMessage *message) {
    if (message->length < 16) {
        evlog_record_input(GRPMON_EVLOG_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    u32 event = 0;
    u32 value = 0;
    std::memcpy(&event, reinterpret_cast<const u8 *>(message) + 8, sizeof event);
    std::memcpy(&value, reinterpret_cast<const u8 *>(message) + 12, sizeof value);
    if (event > 2) {
        evlog_record_input(GRPMON_EVLOG_SHORT, SYS_HERE(), message->length, event);
        return;
    }
    switch (g.state) {
    case 0:
        if (event == 0) {
            monitor(1);
        } else if (event == 2) {
            monitor(0);
        }
        break;
    case 1:
        if (event == 0) {
            monitor(1);
            announce(GRPMON_MSG_END);
            announce(GRPMON_MSG_START);
            g.value = static_cast<u16>(value);
            g.state = 2;
        }
        break;
    case 2:
        if (event == 0) {
            monitor(1);
            announce(GRPMON_MSG_END);
        } else if (event == 1) {
            announce(GRPMON_MSG_ACTIVE);
            g.state = 3;
        } else {
            stop();
        }
        break;
    case 3:
        if (event == 0) {
            monitor(1);
            announce(GRPMON_MSG_END);
        } else if (event == 2) {
            monitor(0);
            g.value = GRPMON_NONE;
            g.state = 1;
        }
        break;
    default:
        break;
    }
}

u32 grpmon_matches(u16 value) { return g.usable != 0 && value == g.network_value ? 1 : 0; }

u32 grpmon_entry_flag(u16 channel) { return channel != 0xFFFF ? entry_flag(channel) : 0; }

void grpmon_reset(void) {
    g.state = 0;
    g.value = GRPMON_NONE;
}

void grpmon_set_network_group(u16 value) { g.network_value = value; }

u32 grpmon_state(void) { return g.state; }
u16 grpmon_value(void) { return g.value; }

// tests/support/trunk_boot.h: the booted radio on the default configuration's trunked network
// (channel 2, network 2), as the booted tests drive it: the board among the air's trunked sites,
// the channel's selection, the registration machine's state, the air log, and the PERS task's
// handled messages.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/svc_glue.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

inline constexpr u16 kTrunkedChannel = 2;

// A board among the air's trunked sites (sim/air/scenarios/trunk_sites.air), programmed with a
// configuration's images (the default one unless given). Call in ASSERT_NO_FATAL_FAILURE or as a
// fixture's set-up's last step.
inline void trunk_sites_board(std::optional<sim::Board> &board,
                              const codeplug::Images &images = codeplug::default_images()) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
    board.emplace(o);
    ASSERT_EQ(codeplug::program(*board, images).ended, sim::Ended::RETURNED);
}

// The air log's lines (the board's state folder's air-log) that contain all the words, in order.
inline std::vector<std::string> air_log_lines_with(const sim::Board &board,
                                                   std::initializer_list<const char *> words) {
    std::vector<std::string> out;
    std::ifstream log(board.state_dir() + "/air-log");
    for (std::string line; std::getline(log, line);) {
        bool all = true;
        for (const char *w : words) {
            all = all && line.find(w) != std::string::npos;
        }
        if (all) {
            out.push_back(line);
        }
    }
    return out;
}

// The conventional home channel is released first (as a change through the radio services
// would), then the trunked channel selected.
inline void select_trunked_channel(void) {
    ChanSelectMsg r{};
    r.head = TaskMessage{sizeof r, CP_MSG_CHAN_RELEASE, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &r.head);
    kthread_delay(100);
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = kTrunkedChannel;
    msg_send_copy(TASK_CP, &m.head);
}

// Call control's registration machine, read in the CP task.
inline u32 reg_state(void) {
    return in_task(TASK_CP, [] { return cp_reg_state(); });
}
inline bool affiliated(void) {
    const u32 s = reg_state();
    return s == AFFILIATED || s == AFFILIATED_QUIET;
}

// The trunked channel selected and the radio affiliated there within 40 s.
inline bool affiliate_on_trunked_channel(void) {
    select_trunked_channel();
    return wait_for(affiliated, 40'000);
}

// The trunked channel's list entry (record 7's instance 3) selected as the radio's own selection
// selects it: the home selection's request runs the channel-change procedure, whose observers (the
// packet-data activation among them) learn that the conventional network was left; then the
// radio affiliated there within 40 s.
inline constexpr u16 kTrunkedEntry = 3;
inline bool affiliate_through_selection(void) {
    in_task(TASK_PERS, [] { sreq_hold_selection(kTrunkedEntry); });
    return wait_for(affiliated, 40'000);
}

// Whether the task handled a message of this id since the raw time (the message history keeps
// the last handled messages: the caller looks often).
inline bool handled_by(u32 task, MessageId id, u64 since_raw) {
    const Mailbox *box = task_mailbox(task);
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        if (r != nullptr && r->mailbox == box && r->id == id && r->header.reserved_raw >= since_raw) {
            return true;
        }
    }
    return false;
}
inline bool pers_handled(MessageId id, u64 since_raw) { return handled_by(TASK_PERS, id, since_raw); }

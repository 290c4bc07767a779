// tests/system/svc_boot_test.cpp: the supplementary services of a booted radio on the default
// configuration's trunked network (channel 2, network 2, unit id 1001) against the air's trunked
// sites (sim/air/scenarios/trunk_sites.air):
// - a call alert the site sends to the radio is answered with ACK_RSP_U (ISP 0x20) for service
//   0x1F naming the caller;
// - a status update goes out as STS_UPDT_REQ (ISP 0x18) and the site's acknowledge ends it with
//   result 0; the status the user chose from the list (0x2806) goes out when the user asks for
//   an update (0x1C49), and the site's acknowledge reaches the user as call event {1, 10}; the
//   site's status query and radio check are answered (STS_Q_RSP, EXT_FNCT_RSP
//   0x0080), a message update from another unit is acknowledged (ACK_RSP_U for service 0x1C)
//   and shown: its programmed text is stored in the received text list, which tells the panel
//   (0x1D5C);
//   with the authorised list required, an inhibit (EXT_FNCT_CMD 0x007F) from an unlisted
//   unit is refused and one from a listed unit obeyed (call control told 0x182F, then 0x182E)
//   and answered (0x00FF);
// - an emergency alarm goes out as EMRG_ALRM_REQ (ISP 0x27) with the talkgroup in use and the own
//   id, and the site's acknowledge ends it with result 0; a site that does not answer hears the
//   request repeated.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "callctl/sess.h"
#include "features/feat_inhibit.h"
#include "net/txtmsg.h"
#include "p25sig/services/svc_alert.h"
#include "p25sig/services/svc_extfn.h"
#include "p25sig/services/svc_status.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "ui/engine/uimsg_head.h"
#include "tests/support/config_record.h"
#include "tests/support/handled.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 KEEP = 32;

struct Shared {
    u32 step;
    u32 site_index;
    s32 alarm_result;
    u32 inhibited;
    // The call events the PERS task was sent (0x1C0F: kind, code and the requester's sub-address).
    u32 events[KEEP][3];
    u32 event_count;
    // What call control handled of the inhibit's messages.
    handled::Seen cp[KEEP];
    u32 cp_count;
    // The received message update: 0x1D5C reached the panel (1), the received list's first record.
    u32 panel_seen;
    u32 received_count;
    char received_text[32];
    u32 received_source;
    u32 received_destination;
    u8 received_group;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Boots onto the trunked channel and waits for the affiliation; the serving site's index.
int on_trunked_site(void) {
    Shared &s = *shared();
    s.alarm_result = -1;
    if (!boot_settled()) {
        return 1;
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    s.site_index = in_task(TASK_CP, [] { return u32{trunk_get_site_id()}; }) - 1;
    kthread_delay(100);
    return 0;
}

int page_the_radio(void) {
    if (const int r = on_trunked_site(); r != 0) {
        return r;
    }
    Shared &s = *shared();
    s.step = 1;
    std::string reply;
    if (!sim::air::command("site alert " + std::to_string(s.site_index) + " 2002 1001", &reply)) {
        return 3;
    }
    kthread_delay(300);  // 3 s
    s.step = 2;
    return 0;
}

int raise_alarm(bool mute) {
    if (const int r = on_trunked_site(); r != 0) {
        return r;
    }
    Shared &s = *shared();
    std::string reply;
    if (mute && !sim::air::command("site alarm " + std::to_string(s.site_index) + " mute", &reply)) {
        return 3;
    }
    s.step = 1;
    in_task(TASK_PERS, [] {
        return svc_send_callalert(1, 0, [](int result) { shared()->alarm_result = result; });
    });
    kthread_delay(1500);  // 15 s
    s.step = 2;
    return 0;
}

int send_status(void) {
    if (const int r = on_trunked_site(); r != 0) {
        return r;
    }
    Shared &s = *shared();
    s.step = 1;
    in_task(TASK_PERS, [] {
        svc_send_status_update(P25Address{2002, 0, 0}, 5, 0, 0, 0,
                               [](int result) { shared()->alarm_result = result; });
        return 0;
    });
    kthread_delay(500);  // 5 s
    s.step = 2;
    return 0;
}

// The user picks status entry 0 from the list (0x2806) and asks for a status update to unit 2002
// (0x1C49, action 8 without a value: the chosen status).
int send_chosen_status(void) {
    if (const int r = on_trunked_site(); r != 0) {
        return r;
    }
    Shared &s = *shared();
    s.step = 1;
    in_task(TASK_PERS, [] {
        alignas(8) u8 choose[SVC_STATUS_SELECT_BYTES] = {};
        *reinterpret_cast<TaskMessage *>(choose) = TaskMessage{SVC_STATUS_SELECT_BYTES, 0x2806, 0};
        choose[8] = choose[10] = board_local_platform();
        be16_put(choose + SVC_STATUS_SELECT_ENTRY_AT, 0);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(choose));
        alignas(8) u8 ask[36] = {};
        *reinterpret_cast<TaskMessage *>(ask) = TaskMessage{sizeof ask, 0x1C49, 0};
        ask[8] = ask[10] = board_local_platform();
        ask[9] = ask[11] = 2;
        be32_put(ask + 16, 8);     // action 8: status update
        be32_put(ask + 24, 2002);  // the target
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(ask));
        return 0;
    });
    kthread_delay(500);  // 5 s
    s.step = 2;
    return 0;
}

// An inhibit from unit 3003 (not listed), then from unit 2002 (listed).
int inhibit_from_the_site(void) {
    if (const int r = on_trunked_site(); r != 0) {
        return r;
    }
    Shared &s = *shared();
    s.step = 1;
    const std::string i = std::to_string(s.site_index);
    std::string reply;
    if (!sim::air::command("site extfn " + i + " 1001 0x007F 3003", &reply)) {
        return 3;
    }
    kthread_delay(300);
    s.alarm_result = in_task(TASK_PERS, [] { return u32{feat_inhibit_active() ? 1u : 0u}; }) != 0 ? 1 : 0;
    handled::History cp({{TASK_CP, SVC_MSG_CP_INHIBIT_A, SVC_MSG_CP_INHIBIT_B}});
    cp.mark();
    if (!sim::air::command("site extfn " + i + " 1001 0x007F 2002", &reply)) {
        return 4;
    }
    cp.watch(3'000);
    s.cp_count = cp.publish(s.cp);
    s.inhibited = in_task(TASK_PERS, [] { return u32{feat_inhibit_active() ? 1u : 0u}; });
    s.step = 2;
    return 0;
}

int query_and_check(void) {
    if (const int r = on_trunked_site(); r != 0) {
        return r;
    }
    Shared &s = *shared();
    s.step = 1;
    const std::string i = std::to_string(s.site_index);
    std::string reply;
    if (!sim::air::command("site stsq " + i + " 2002 1001", &reply)) {
        return 3;
    }
    kthread_delay(300);
    handled::History history({{TASK_UIMMI_ENGINE, uimsg_1d5c::ID, uimsg_1d5c::ID}});
    history.mark();
    if (!sim::air::command("site msg " + i + " 2002 1001 42", &reply)) {
        return 5;
    }
    for (u32 waited = 0; waited < 5'000 && s.panel_seen == 0; waited += 100) {
        history.watch(100);
        handled::Seen seen[4];
        s.panel_seen = history.publish(seen) != 0 ? 1 : 0;
    }
    s.received_count = in_task(TASK_PERS, [&s] {
        u32 length = 0;
        txtmsg_read_received(0, sizeof s.received_text, s.received_text, &length,
                             &s.received_source, &s.received_destination, &s.received_group,
                             nullptr, nullptr, nullptr, nullptr);
        return u32{txtmsg_received_count()};
    });
    if (!sim::air::command("site extfn " + i + " 1001 0x0000 2002", &reply)) {
        return 4;
    }
    kthread_delay(300);
    s.step = 2;
    return 0;
}

// The default configuration with network 2's status service on: status updates sent (0x11547),
// other units' queries answered (0x1C802) and radio checks answered (0x11558).
codeplug::Images with_status_service() {
    std::string cfg = codeplug::default_text();
    const auto insert_after = [&cfg](const std::string &anchor, const std::string &text) {
        const size_t at = cfg.find(anchor);
        if (at != std::string::npos) {
            cfg.insert(at + anchor.size(), text);
        }
    };
    const size_t net2 = cfg.find("  instance 2                    # network 2: P25 trunked\n");
    const size_t at86 = cfg.find("    86 = 1", net2);
    cfg.insert(at86, "    71 = 1\n    77 = 7\n");
    const size_t at90 = cfg.find("    90 = 1", net2);
    cfg.insert(at90, "    88 = 1\n");
    // Inhibits are taken (0x1155D), from the units of list 1 only (0x1C811 = 1; the network's
    // list id 0x11526 is 1): unit 2002.
    const size_t at91 = cfg.find("    91 = 10", net2);
    const size_t after91 = cfg.find('\n', at91) + 1;
    // Message updates are taken (0x11569) from message list 3 (0x1156A).
    cfg.insert(after91, "    93 = 1\n    105 = 1\n    106 = 3\n");
    insert_after("  instance 2                    # P25 trunked\n    0 = 3\n    1 = 1001\n",
                 "    2 = 1\n");
    const size_t net2_record200 = cfg.find("  instance 2                    # P25 trunked\n");
    cfg.insert(cfg.find("    24 = 2000", net2_record200), "    17 = 1\n");
    // Message 42 of list 3 is shown (kind 1) with the text of list item 148.
    const size_t after_items = cfg.find("record 76 ");
    cfg.insert(after_items, "  instance 148\n    0 = \"Return to base\"\n\n"
                            "record 206\n  fields 5\n  fields 0-4 bits 16\n  instance 0\n"
                            "    0 = 42\n    1 = 3\n    2 = 148\n    3 = 0\n    4 = 1\n\n");
    // Network 2's status entries (its key 7): entry 0 is status 5. The authorised units.
    cfg = config_without_record(cfg, 1, 208);
    const size_t db2 = cfg.find("database 2");
    const size_t line = cfg.rfind("\n#", db2);
    cfg.insert(line + 1, "record 208\n  fields 3\n  fields 0-2 bits 16\n  instance 0\n"
                         "    0 = 5\n    1 = 7\n\n"
                         "record 209\n  fields 2\n  field 0 bits 16\n  field 1 bits 32\n"
                         "  instance 0\n    0 = 1\n    1 = 2002\n\n");
    return codeplug::images_of(cfg);
}

}  // namespace

// The PERS task's handler is wrapped (tests/system/CMakeLists.txt) to keep the call events.
extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = *shared();
    if (message->id == 0x1C0F && s.event_count < KEEP) {
        const u8 *b = reinterpret_cast<const u8 *>(message);
        s.events[s.event_count][0] = be32_get(b + 12);
        s.events[s.event_count][1] = be32_get(b + 16);
        s.events[s.event_count][2] = b[9];
        ++s.event_count;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

bool call_event_seen(u32 kind, u32 code, u8 sub) {
    const Shared &s = *shared();
    for (u32 i = 0; i < s.event_count; ++i) {
        if (s.events[i][0] == kind && s.events[i][1] == code && s.events[i][2] == sub) {
            return true;
        }
    }
    return false;
}

class SvcBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        trunk_sites_board(board, with_status_service());
    }

    std::vector<std::string> lines_with(std::initializer_list<const char *> words) {
        return air_log_lines_with(*board, words);
    }
};

}  // namespace

TEST_F(SvcBoot, ACallAlertFromTheSiteIsAnsweredWithAUnitAcknowledge) {
    const sim::Boot r = board->boot(page_the_radio);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_FALSE(lines_with({"> CALL_ALRT target=1001 source=2002"}).empty());
    EXPECT_FALSE(lines_with({"< ACK_RSP_U svc=1F target=2002 unit=1001"}).empty());
}

TEST_F(SvcBoot, AnEmergencyAlarmIsSentAndAcknowledged) {
    const sim::Boot r = board->boot([] { return raise_alarm(false); });
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    const auto sent = lines_with({"< EMRG_ALRM_REQ", "unit=1001"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find("tg=0"), std::string::npos) << sent[0];
    EXPECT_FALSE(lines_with({"> ACK_RSP_FNE svc=27 unit=1001"}).empty());
    EXPECT_EQ(shared()->alarm_result, 0);
}

TEST_F(SvcBoot, AnUnansweredEmergencyAlarmIsRepeated) {
    const sim::Boot r = board->boot([] { return raise_alarm(true); });
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_GT(lines_with({"< EMRG_ALRM_REQ", "unit=1001"}).size(), 1u);
    EXPECT_EQ(shared()->alarm_result, 1);  // given up after the retries
}

TEST_F(SvcBoot, AStatusUpdateIsSentAndAcknowledged) {
    const sim::Boot r = board->boot(send_status);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_EQ(lines_with({"< STS_UPDT_REQ status=0500 target=2002 unit=1001"}).size(), 1u);
    EXPECT_FALSE(lines_with({"> ACK_RSP_FNE svc=18 unit=1001"}).empty());
    EXPECT_EQ(shared()->alarm_result, 0);
}

TEST_F(SvcBoot, TheSitesStatusQueryAndRadioCheckAreAnswered) {
    const sim::Boot r = board->boot(query_and_check);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_FALSE(lines_with({"> STS_Q target=1001 source=2002"}).empty());
    EXPECT_FALSE(lines_with({"< STS_Q_RSP", "target=2002 unit=1001"}).empty());
    EXPECT_FALSE(lines_with({"> EXT_FNCT_CMD fn=0000 arg=0007D2 target=1001"}).empty());
    EXPECT_FALSE(lines_with({"< EXT_FNCT_RSP fn=0080"}).empty());
    EXPECT_FALSE(lines_with({"> MSG_UPDT msg=42 target=1001 source=2002"}).empty());
    EXPECT_FALSE(lines_with({"< ACK_RSP_U svc=1C target=2002 unit=1001"}).empty());
    // The message is shown: stored with its programmed text and sender, the panel told.
    const Shared &s = *shared();
    EXPECT_EQ(s.panel_seen, 1u) << "0x1D5C reached the panel";
    EXPECT_EQ(s.received_count, 1u);
    EXPECT_STREQ(s.received_text, "Return to base");
    EXPECT_EQ(s.received_source, 2002u);
    EXPECT_EQ(s.received_destination, 1001u);
    EXPECT_EQ(s.received_group, 0u);
}

TEST_F(SvcBoot, TheChosenStatusGoesOutOnTheUsersRequest) {
    const sim::Boot r = board->boot(send_chosen_status);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_EQ(lines_with({"< STS_UPDT_REQ status=0500 target=2002 unit=1001"}).size(), 1u);
    EXPECT_FALSE(lines_with({"> ACK_RSP_FNE svc=18 unit=1001"}).empty());
    // The acknowledge reaches the requester (sub-address 2) as call event {1, 10}.
    EXPECT_TRUE(call_event_seen(1, 10, 2));
}

TEST_F(SvcBoot, AnInhibitIsObeyedOnlyFromAListedUnit) {
    const sim::Boot r = board->boot(inhibit_from_the_site);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    EXPECT_EQ(shared()->alarm_result, 0) << "the unlisted unit's inhibit was obeyed";
    EXPECT_EQ(lines_with({"< EXT_FNCT_RSP fn=00FF"}).size(), 1u);
    EXPECT_EQ(lines_with({"< EXT_FNCT_RSP fn=00FF arg=0007D2"}).size(), 1u) << "answered to 2002";
    EXPECT_EQ(shared()->inhibited, 1u);
    // Call control is told 0x182F and then 0x182E.
    EXPECT_EQ(handled::ids_of(shared()->cp, shared()->cp_count, TASK_CP),
              (std::vector<u16>{SVC_MSG_CP_INHIBIT_B, SVC_MSG_CP_INHIBIT_A}));
}

// tests/services/rsvc_reply_boot_test.cpp: the replies to the UI's member-list details and group
// information requests, built in the booted firmware over the default programming (list 0 "Zone
// 1" of type 1, groups 0 "Fire Main" and 1 "Fire Tac" with values 101 and 102), byte by byte.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "services/pers_ui.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"

namespace {

constexpr u8 NODE = 9;
constexpr u8 SUB = 2;

struct Shared {
    u8 details[2][RSVC_LIST_DETAILS_BYTES];
    u8 info[4][RSVC_GROUP_INFO_BYTES];
    u8 sent[4];
    u8 own;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

// A request: the head, the node bytes, big-endian words at 12 on.
struct Request {
    alignas(8) u8 b[28] = {};
    Request(MessageId id, u16 a, u16 b16 = 0, u16 c = 0) {
        const TaskMessage head{sizeof this->b, id, MSG_KIND_INLINE};
        std::memcpy(b, &head, sizeof head);
        b[8] = NODE;
        b[9] = SUB;
        be16_put(b + 12, a);
        be16_put(b + 14, b16);
        be16_put(b + 16, c);
    }
    const TaskMessage *msg() const { return reinterpret_cast<const TaskMessage *>(b); }
};

int build_replies() {
    for (u32 t = 0; t < 2000 && !db_is_open(1); ++t) {
        kthread_delay(1);
    }
    Shared &s = *shared();
    s.own = board_local_platform();
    const Request details[] = {Request(0x2C16, 0, 0, 1), Request(0x2C16, 1, 0xFFFF, 0)};
    for (u32 i = 0; i < 2; ++i) {
        UiMessageBuf<RSVC_LIST_DETAILS_BYTES> m(RSVC_MSG_LIST_DETAILS);
        rsvc_list_details_reply(details[i].msg(), m);
        std::memcpy(s.details[i], m.b, sizeof m.b);
    }
    Request by_info(0x2C19, 1);
    be32_put(by_info.b + 16, 0x11);
    be32_put(by_info.b + 20, 0x22);
    by_info.b[24] = 3;
    const Request info[] = {Request(0x2C19, 0xFFFF), by_info, Request(0x2C1B, 0), Request(0x2C1C, 0xFFFF)};
    for (u32 i = 0; i < 4; ++i) {
        UiMessageBuf<RSVC_GROUP_INFO_BYTES> m(RSVC_MSG_GROUP_INFO);
        s.sent[i] = rsvc_group_info_reply(info[i].msg(), m) ? 1 : 0;
        std::memcpy(s.info[i], m.b, sizeof m.b);
    }
    return 0;
}

u16 head16(const u8 *p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
std::string text(const u8 *p, u8 length) { return std::string(reinterpret_cast<const char *>(p), length); }

// A name block at b: value at 100, length at 104, text at 105 with its NUL.
void expect_name(const u8 *b, u32 value, const std::string &name, const char *what) {
    EXPECT_EQ(be32_get(b + 100), value) << what;
    EXPECT_EQ(b[104], name.size()) << what;
    EXPECT_EQ(text(b + 105, b[104]), name) << what;
    EXPECT_EQ(b[105 + name.size()], 0) << what;
}

}  // namespace

TEST(RsvcReplyBoot, ListDetailsAndGroupInformationOverTheDefaultProgramming) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(build_replies);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << "code " << r.code;
    const Shared &s = *shared();

    // List 0, members 0 and 1.
    const u8 *d = s.details[0];
    EXPECT_EQ(head16(d), RSVC_LIST_DETAILS_BYTES);
    EXPECT_EQ(head16(d + 2), RSVC_MSG_LIST_DETAILS);
    EXPECT_EQ(d[8], NODE);
    EXPECT_EQ(d[9], SUB);
    EXPECT_EQ(d[10], s.own);
    EXPECT_EQ(d[11], 0);
    EXPECT_EQ(be16_get(d + 12), 0);
    EXPECT_EQ(be32_get(d + 16), 0u) << "list mode code";
    EXPECT_EQ(be32_get(d + 20), 1u) << "a list of type 1";
    EXPECT_EQ(be32_get(d + 24), 0u);
    expect_name(d + 32, 1, "North", "the list's name block (value 16.32, name 16.31)");
    expect_name(d + 172, 101, "Fire Main", "member A");
    expect_name(d + 312, 102, "Fire Tac", "member B");
    EXPECT_EQ(d[452], 0) << "a type-1 list is not searched for member B";
    EXPECT_EQ(text(d + 457, d[456]), "Zone 1") << "the list's own item";
    EXPECT_EQ(d[598], 1) << "asked from sub-address 2";
    EXPECT_EQ(be16_get(d + 600), 0);

    // List 1 (type 2, mode 4), member A none.
    d = s.details[1];
    EXPECT_EQ(be32_get(d + 20), 0u);
    EXPECT_EQ(d[28], 4) << "the list's mode";
    expect_name(d + 172, 0, "", "no member A");
    EXPECT_EQ(be16_get(d + 600), 0xFFFF);

    EXPECT_EQ(s.sent[0], 0) << "0x2C19 for no group has no reply";
    ASSERT_EQ(s.sent[1], 1);
    const u8 *g = s.info[1];
    EXPECT_EQ(head16(g), RSVC_GROUP_INFO_BYTES);
    EXPECT_EQ(head16(g + 2), RSVC_MSG_GROUP_INFO);
    EXPECT_EQ(be32_get(g + 12), 1u);
    expect_name(g + 16, 102, "Fire Tac", "group 1");
    EXPECT_EQ(text(g + 156 + 105, g[156 + 104]), "Zone 1") << "the group's list name";
    EXPECT_EQ(be32_get(g + 296), 0x11u);
    EXPECT_EQ(be32_get(g + 300), 0x22u);
    EXPECT_EQ(be16_get(g + 304), 3);
    const struct {
        u32 index;
        u32 kind;
        u16 last;
        const char *name;
    } rows[] = {{2, 2, 0, "Fire Main"}, {3, 5, 0xFFFF, ""}};
    for (const auto &row : rows) {
        g = s.info[row.index];
        EXPECT_EQ(s.sent[row.index], 1) << row.kind;
        EXPECT_EQ(be32_get(g + 12), row.kind);
        EXPECT_EQ(text(g + 16 + 105, g[16 + 104]), row.name) << row.kind;
        EXPECT_EQ(be32_get(g + 296), 4u) << row.kind;
        EXPECT_EQ(be32_get(g + 300), 2u) << row.kind;
        EXPECT_EQ(be16_get(g + 304), row.last) << row.kind;
    }
}

// tests/ui/uimsg_dispatch_test.cpp: the UI message dispatcher over every id, against the three
// lists of ids as the dispatcher's contract gives them: no reaction, forward only, reaction. The
// active screen is a recorder here; the reactions' own services are their minimal bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "runtime/message.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/uimsg_dispatch.h"
#include "ui/screens/scr_manager.h"

namespace {

std::vector<MessageId> g_forwarded;

}  // namespace

// The active screen: records what it is handed.
void scr_forward_to_active(const TaskMessage *msg) { g_forwarded.push_back(msg->id); }

namespace {

struct Range {
    MessageId first;
    MessageId last;
};

// No reaction: result 0, nothing reaches the screen.
const std::vector<Range> kNoReaction = {
    {0x1C05, 0x1C0A}, {0x1C0C, 0x1C0E}, {0x1C10, 0x1C10}, {0x1C15, 0x1C16}, {0x1C19, 0x1C1A},
    {0x1C1E, 0x1C1E}, {0x1C24, 0x1C24}, {0x1C27, 0x1C28}, {0x1C2C, 0x1C3C}, {0x1C3E, 0x1C3E},
    {0x1C41, 0x1C41}, {0x1C43, 0x1C45}, {0x1C49, 0x1C49}, {0x1C4D, 0x1C50}, {0x1C52, 0x1C52},
    {0x1C54, 0x1C54}, {0x1C56, 0x1C57}, {0x1C59, 0x1C59}, {0x1C5B, 0x1C5B}, {0x1C5D, 0x1C5F},
    {0x1C61, 0x1C61}, {0x1C64, 0x1C64}, {0x1C66, 0x1C67}, {0x1C69, 0x1C6B}, {0x1C6D, 0x1C6E},
    {0x1C71, 0x1C71}, {0x1C73, 0x1C73}, {0x1C76, 0x1C78}, {0x1C7C, 0x1C7E}, {0x1C88, 0x1C88},
    {0x1C8B, 0x1C93}, {0x1C95, 0x1C99}, {0x1C9C, 0x1C9C}, {0x1C9F, 0x1CA0}, {0x1CA3, 0x1CA7},
    {0x1CA9, 0x1CA9}, {0x1CAC, 0x1CAC}, {0x1CB1, 0x1CBA}, {0x1CBE, 0x1CBF}, {0x1CC1, 0x1CC9},
    {0x1CCC, 0x1CCD}, {0x1CD0, 0x1CD1}, {0x1CD4, 0x1CD6}, {0x1CDA, 0x1CDA}, {0x1CDC, 0x1CDF},
    {0x1CE1, 0x1CE5}, {0x1CE7, 0x1CE7}, {0x1CEB, 0x1CEB}, {0x1CED, 0x1CF4}, {0x1CF6, 0x1CF6},
    {0x1CF8, 0x1D02}, {0x1D04, 0x1D04}, {0x1D06, 0x1D06}, {0x1D08, 0x1D08}, {0x1D0A, 0x1D0A},
    {0x1D0C, 0x1D0D}, {0x1D0F, 0x1D0F}, {0x1D12, 0x1D18}, {0x1D1A, 0x1D1A}, {0x1D1E, 0x1D21},
    {0x1D23, 0x1D25}, {0x1D27, 0x1D37}, {0x1D39, 0x1D3A}, {0x1D3C, 0x1D41}, {0x1D43, 0x1D46},
    {0x1D48, 0x1D4A}, {0x1D4D, 0x1D50}, {0x1D52, 0x1D52}, {0x1D54, 0x1D55}, {0x1D58, 0x1D58},
    {0x1D5A, 0x1D5A}, {0x1D5E, 0x1D5E}, {0x1D60, 0x1D60}, {0x1D62, 0x1D64}, {0x1D66, 0x1D67},
    {0x1D69, 0x1D7B}, {0x1D7D, 0x1D7E}, {0x1D81, 0x1D86}, {0x1D88, 0x1D8F},
};

// Forward only: result 1, the message reaches the screen once.
const std::vector<MessageId> kForwardOnly = {
    0x1C18, 0x1C1F, 0x1C22, 0x1C26, 0x1C2A, 0x1C3D, 0x1C3F, 0x1C40, 0x1C46, 0x1C4A,
    0x1C4C, 0x1C51, 0x1C53, 0x1C55, 0x1C58, 0x1C5A, 0x1C74, 0x1C75, 0x1C7A, 0x1C85,
    0x1C94, 0x1CAD, 0x1CAF, 0x1CBC, 0x1CD9, 0x1CE6, 0x1CE8, 0x1CE9, 0x1CEA, 0x1D0E,
    0x1D10, 0x1D11, 0x1D38, 0x1D3B, 0x1D4B, 0x1D56, 0x1D57, 0x1D59, 0x1D5B, 0x1D87,
};

// Reactions, and whether the message then reaches the screen (with the services answering as
// their minimal bodies do: nothing consumed, operating state not 1, no gate set). Result 1.
const std::map<MessageId, bool> kReactions = {
    {0x1C04, true},  {0x1C0B, false}, {0x1C0F, false}, {0x1C11, false}, {0x1C12, false},
    {0x1C13, false}, {0x1C14, true},  {0x1C17, true},  {0x1C1B, false}, {0x1C1C, false},
    {0x1C1D, true}, {0x1C20, false}, {0x1C21, true},  {0x1C23, false}, {0x1C25, false},
    {0x1C29, false}, {0x1C2B, false}, {0x1C42, true},  {0x1C47, true},  {0x1C48, true},
    {0x1C4B, true},  {0x1C5C, true},  {0x1C60, false}, {0x1C62, true},  {0x1C63, false},
    {0x1C65, false}, {0x1C68, false}, {0x1C6C, false}, {0x1C6F, false}, {0x1C70, true},
    {0x1C72, true},  {0x1C79, false}, {0x1C7B, false}, {0x1C7F, true}, {0x1C80, true},
    {0x1C81, true},  {0x1C82, false}, {0x1C83, false}, {0x1C84, false}, {0x1C86, false},
    {0x1C87, false}, {0x1C89, true},  {0x1C8A, true},  {0x1C9A, false}, {0x1C9B, false},
    {0x1C9D, false}, {0x1C9E, false}, {0x1CA1, false}, {0x1CA2, true},  {0x1CA8, false},
    {0x1CAA, true}, {0x1CAB, true},  {0x1CAE, true}, {0x1CB0, true},  {0x1CBB, true},
    {0x1CBD, false}, {0x1CC0, false}, {0x1CCA, false}, {0x1CCB, false}, {0x1CCE, false},
    {0x1CCF, false}, {0x1CD2, true},  {0x1CD3, false}, {0x1CD7, false}, {0x1CD8, false},
    {0x1CDB, false}, {0x1CE0, false}, {0x1CEC, false}, {0x1CF5, true},  {0x1CF7, false},
    {0x1D03, false}, {0x1D05, true},  {0x1D07, false}, {0x1D09, false}, {0x1D0B, true},
    {0x1D19, false}, {0x1D1B, false}, {0x1D1C, false}, {0x1D1D, false}, {0x1D22, false},
    {0x1D26, false}, {0x1D42, false}, {0x1D47, true},  {0x1D4C, false}, {0x1D51, false},
    {0x1D53, false}, {0x1D5C, false}, {0x1D5D, false}, {0x1D5F, false}, {0x1D61, false},
    {0x1D65, false}, {0x1D68, false}, {0x1D7C, true},  {0x1D7F, false}, {0x1D80, false},
    {0x1D90, false},
};

TEST(UiMessageDispatcher, TheThreeListsAreDisjointAndCoverTheRangeExactly) {
    std::multiset<MessageId> all;
    for (const Range &r : kNoReaction) {
        for (u32 id = r.first; id <= r.last; ++id) {
            all.insert(static_cast<MessageId>(id));
        }
    }
    EXPECT_EQ(all.size(), 261u);
    all.insert(kForwardOnly.begin(), kForwardOnly.end());
    for (const auto &[id, forwards] : kReactions) {
        all.insert(id);
    }
    EXPECT_EQ(kForwardOnly.size(), 40u);
    EXPECT_EQ(kReactions.size(), 96u);
    ASSERT_EQ(all.size(), UIMSG_DISPATCH_ENTRIES);
    MessageId expect = UIMSG_DISPATCH_FIRST;
    for (MessageId id : all) {
        ASSERT_EQ(id, expect) << "listed twice or missing";
        ++expect;
    }
}

TEST(UiMessageDispatcher, EveryIdGivesItsResultAndReachesTheScreenAsListed) {
    std::set<MessageId> none;
    for (const Range &r : kNoReaction) {
        for (u32 id = r.first; id <= r.last; ++id) {
            none.insert(static_cast<MessageId>(id));
        }
    }
    const std::set<MessageId> forward_only(kForwardOnly.begin(), kForwardOnly.end());
    ui_sinks::up_once({});  // reactions post to the engine's task: a sink here
    // The ids around the range are never dispatched.
    for (u32 id = 0x1C00; id <= 0x1DA0; ++id) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        alignas(8) u8 m[32] = {};
        const TaskMessage head{sizeof m, static_cast<MessageId>(id), MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 8;
        m[10] = 3;  // no control head
        g_forwarded.clear();
        const u8 result = UiMessageDispatcher(reinterpret_cast<const TaskMessage *>(m));
        const auto reaction = kReactions.find(static_cast<MessageId>(id));
        bool screen = false;
        u8 want = 0;
        if (id == 0x1C86 || id == 0x1C0B) {
            // Their reactions' own answers: 0x1C86's byte 16 at 0 is no report (0), 0x1C0B's type
            // 0 has no reaction (0); nothing for the screen.
        } else if (forward_only.count(static_cast<MessageId>(id)) != 0) {
            want = 1;
            screen = true;
        } else if (reaction != kReactions.end()) {
            want = 1;
            screen = reaction->second;
        } else {
            EXPECT_TRUE(none.count(static_cast<MessageId>(id)) != 0 || id < UIMSG_DISPATCH_FIRST ||
                        id > UIMSG_DISPATCH_LAST);
        }
        EXPECT_EQ(result, want);
        EXPECT_EQ(g_forwarded, screen ? std::vector<MessageId>{static_cast<MessageId>(id)}
                                      : std::vector<MessageId>{});
    }
}

}  // namespace

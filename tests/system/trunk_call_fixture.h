// tests/system/trunk_call_fixture.h: what the booted call tests on the trunked sites share (the
// group, unit-to-unit and interconnect calls): the radio locks on site 2, whose traffic channel is
// channel 25 of identifier 1; whether it is on that control channel, the receiver's frequency, the
// radio's own registration on the site, the air's text with the captures, the default
// configuration with one line added to a record, and the fixture's board.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/sess.h"
#include "p25sig/trunking/trunk_link.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/trunk_boot.h"

namespace trunk_call {

inline constexpr u32 kSite2Hz = 851'068'750;                 // identifier 1, channel 5
inline constexpr u32 kTrafficHz = 851'006'250 + 25 * 12'500;  // channel 5 + 20

// Two frequencies the same within the receiver's tolerance.
inline bool near(u32 a, u32 b) { return (a > b ? a - b : b - a) <= 500; }

// The receiver's frequency, read in the CP task.
inline u32 rx_hz(void) {
    u32 rx = 0;
    in_task(TASK_CP, [&rx] { rx = sess_get_rx_frequency(); });
    return rx;
}

// Trunking on its control channel, the receiver on site 2's.
inline bool on_control(void) {
    u32 link = 0;
    u32 rx = 0;
    in_task(TASK_CP, [&] {
        link = trunk_get_link_state();
        rx = sess_get_rx_frequency();
    });
    return link == TRUNK_LINK_ON_CONTROL && near(rx, kSite2Hz);
}

// The boot settled, the trunked channel selected and the radio on site 2's control channel within
// 30 s: 0, else the scenario's return (1: the boot never settled, 2: never on the control channel).
inline int lock_on_site(void) {
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    if (!wait_for(on_control, 30'000)) {
        return 2;
    }
    return 0;
}

// The radio registered and affiliated on its site by itself (call control's registration
// machine) and the P25 application services told of it, within 40 s. Until its registration starts
// a trunked radio answers to no unit id of its own: a grant naming it as the source is not its own.
inline bool register_on_site(void) {
    return wait_for(affiliated, 40'000) &&
           wait_for([] { return in_task(TASK_PERS, [] { return p25app_registration_valid(); }); }, 5000);
}

// The air log's lines followed by the captures' texts.
inline std::vector<std::string> air_text(void) {
    std::vector<std::string> text = sim::air::log_lines();
    for (const sim::air::AirCapture &c : sim::air::captures()) {
        text.push_back(c.text);
    }
    return text;
}

// The default configuration's images with a line added after the anchor (the trunked network's
// record); the default images, and a failure, where the anchor moved.
inline codeplug::Images default_images_with(const std::string &anchor, const char *line) {
    std::string cfg = codeplug::default_text();
    const size_t at = cfg.find(anchor);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the trunked network's record moved in the default configuration";
        return codeplug::default_images();
    }
    cfg.insert(at + anchor.size(), line);
    return codeplug::images_of(cfg);
}

// A booted call test's fixture: the scenario's shared page cleared, the board among the trunked
// sites, programmed with the images.
template <typename Shared>
class SitesBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void set_up_board(const codeplug::Images &images = codeplug::default_images()) {
        std::memset(shared_page<Shared>(), 0, sizeof(Shared));
        trunk_sites_board(board, images);
    }
};

}  // namespace trunk_call

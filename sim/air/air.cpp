// sim/air/air.cpp
#include "sim/air/air.h"

namespace sim::air {

// MINIMAL BODY until the air is built: no channels, nothing heard, nothing captured.
bool load(std::string_view, std::string *) { return true; }
bool load_file(const std::string &, std::string *) { return true; }
void attach(void) {}
void detach(void) {}
void set_log_file(const std::string &) {}
std::string check_command(std::string_view) { return "the air takes no commands yet"; }
bool command(std::string_view, std::string *reply) {
    if (reply != nullptr) {
        *reply = "the air takes no commands yet";
    }
    return false;
}
bool is_read_command(std::string_view) { return false; }
void channel(u32, s16, u16) {}
void carrier(u32, bool) {}
void play(u32, std::vector<AirUnit>, u64) {}
std::vector<AirUnit> call_units(const AirCall &, u16) { return {}; }
void inject(AirFault) {}
void set_tuned_override(u32) {}
u32 tuned_hz(void) { return 0; }
void repeater(const AirRepeater &) {}
const std::vector<AirCapture> &captures(void) {
    static const std::vector<AirCapture> none;
    return none;
}
std::vector<std::string> log_lines(void) { return {}; }

}  // namespace sim::air

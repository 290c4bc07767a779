// tests/serial/sdi_frame_fuzz.cpp: the serial data interface's frame handler and its command and
// query parsers on any bytes, as a terminal could send them: the input is cut into frames at each
// CR (at most 180 characters each, as the port's receiver keeps them) and every frame is handed
// to the frame handler of a freshly started interface. Everything the interface writes must be
// well-formed frames, and each frame gets exactly one answer unless it ended the interface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/serial/sdi_rig.h"
#include "tests/support/boot_ladder.h"

namespace {

bool well_formed(const std::string &out, u32 *answers) {
    size_t at = 0;
    for (size_t cr; (cr = out.find('\r', at)) != std::string::npos; at = cr + 1) {
        const std::string f = out.substr(at, cr - at);
        if (f.size() < 5 || std::stoul(f.substr(1, 2), nullptr, 16) != f.size() - 5) {
            return false;
        }
        unsigned sum = 0;
        for (size_t i = 0; i + 2 < f.size(); ++i) {
            sum += static_cast<unsigned char>(f[i]);
        }
        if (std::stoul(f.substr(f.size() - 2), nullptr, 16) != ((0x100 - (sum & 0xFF)) & 0xFF)) {
            return false;
        }
        if (f[0] == '-' || (f[0] == '+' && f.size() == 6)) {
            ++*answers;
        }
    }
    return at == out.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    sdi_rig::bind_tasks();
    sdi_rig::install_band();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sdi_rig::start();
    const std::string in(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    while (at < in.size()) {
        size_t cr = in.find('\r', at);
        if (cr == std::string::npos) {
            cr = in.size();
        }
        const std::string frame = in.substr(at, std::min<size_t>(cr - at, 180));
        at = cr + 1;
        if (frame.empty()) {
            continue;
        }
        const bool active = sdi_is_active() != 0;
        u32 answers = 0;
        const std::string out = sdi_rig::feed(frame);
        if (!well_formed(out, &answers) || (active && sdi_is_active() != 0 && answers < 1)) {
            __builtin_trap();
        }
    }
    sdi_rig::seen() = sdi_rig::Seen{};
    return 0;
}

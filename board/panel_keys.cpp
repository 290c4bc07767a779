// board/panel_keys.cpp
#include "board/panel_keys.h"

#include <cstring>

namespace {

// Keys 1..20 and 23 are the panel's own; keys 21, 22, 26 and 27 of the status word come from the
// GPS side and the lines, not from a key.
constexpr BoardPanelKey kKeys[] = {
    {"1", 1, BOARD_KEY_NO_LINE, 0},   {"2", 2, BOARD_KEY_NO_LINE, 0},
    {"3", 3, BOARD_KEY_NO_LINE, 0},   {"4", 4, BOARD_KEY_NO_LINE, 0},
    {"5", 5, BOARD_KEY_NO_LINE, 0},   {"6", 6, BOARD_KEY_NO_LINE, 0},
    {"7", 7, BOARD_KEY_NO_LINE, 0},   {"8", 8, BOARD_KEY_NO_LINE, 0},
    {"9", 9, BOARD_KEY_NO_LINE, 0},   {"10", 10, BOARD_KEY_NO_LINE, 0},
    {"11", 11, BOARD_KEY_NO_LINE, 0}, {"12", 12, BOARD_KEY_NO_LINE, 0},
    {"13", 13, BOARD_KEY_NO_LINE, 0}, {"14", 14, BOARD_KEY_NO_LINE, 0},
    {"15", 15, BOARD_KEY_NO_LINE, 0}, {"16", 16, BOARD_KEY_NO_LINE, 0},
    {"17", 17, BOARD_KEY_NO_LINE, 0}, {"18", 18, BOARD_KEY_NO_LINE, 0},
    {"19", 19, BOARD_KEY_NO_LINE, 0}, {"20", 20, BOARD_KEY_NO_LINE, 0},
    {"23", 23, BOARD_KEY_NO_LINE, 0},
    {"EMERGENCY", BOARD_KEY_NO_INPUT, 4, 1},
    {"PTT", BOARD_KEY_NO_INPUT, 5, 1},
};

}  // namespace

std::span<const BoardPanelKey> board_panel_keys(void) { return kKeys; }

const BoardPanelKey *board_panel_key(const char *name) {
    for (const BoardPanelKey &k : kKeys) {
        if (std::strcmp(k.name, name) == 0) {
            return &k;
        }
    }
    return nullptr;
}

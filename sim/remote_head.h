// sim/remote_head.h: a remote colour control head on the radio's head link, beside the front
// panel's model (sim/panel.h). It sits on its own node at the far end of the PERS task's head link
// (services/head_link.h) and does what a colour head does for a main unit that has no display of
// its own:
// - it announces its description 0x1CB2 (a colour display of the options' size, one backlight
//   step, square pixels) when the link comes up, and answers a display inquiry 0x1CB1 with it,
//   so a main unit without a display of its own lays its screens out for it and describes every
//   drawing operation to it;
// - it draws each drawing command 0x1D79 (ops 2 text, 3 outline, 6 line, 7 fill, 8 filled
//   circle, 10 wedge; 0 and 1 frame a refresh) and each text list 0x1D7B (single glyphs) into
//   its own picture, in the pen colour the command carries, clipped to the command's clip
//   bounds and to the glass, with the fonts of the display profile its size selects;
// - after each refresh that changed the picture, a host thread writes it as remote-head.png
//   (2 image pixels a screen pixel, RGB) into the folder it was given, at most once every 100 ms
//   of wall time, written beside and renamed into place.
// Its other requests (LED, key and selector inventories, controls, brightness tables) are taken
// and not answered: the main unit then acts on its own panel for them.
//
// The glass starts white (the palette's white), the colour a monochrome display's clear pixel
// shows as; the head never clears it on its own.
//
// Calls: attach and detach from the boot's child set-up and end, before the firmware starts and
// after it stopped; the carrier runs in the PERS task; the readers from any thread.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

namespace sim::remote_head {

struct Options {
    u16 width = 128;
    u16 height = 60;
    u8 node = 7;  // the head's node on the link (a head node, 7..11)
};

struct Rgb {
    u8 r, g, b;
    bool operator==(const Rgb &) const = default;
};

// The head on the link; dir (may be empty: the picture is kept in memory only) gets its PNG.
void attach(const Options &options, const std::string &dir);
// Off the link; the last picture is written.
void detach(void);
bool attached(void);

// The picture as drawn so far, row by row (width x height).
std::vector<Rgb> picture(void);
// Refreshes drawn (op 1 received) since attach.
u32 refreshes(void);
// Drawing commands and text lists taken since attach, and those it could not draw (an unknown op).
u32 commands(void);
u32 unknown_ops(void);
// The picture into the PNG at path now; false when not attached or not written.
bool write_png(const std::string &path);

}  // namespace sim::remote_head

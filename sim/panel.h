// sim/panel.h: the front panel's keys and knobs as a person or a test works them, in the boot's
// child process, on the board's models: a key of the panel sets its bit of the front panel's
// status word while pressed, a side key drives the input
// GPIO of its logical line, a knob turns through the panel model. Keys are named as the board
// description's key map names them (board/panel_keys.h): the key id ("15") or the side key
// ("EMERGENCY").
//
// The control endpoint takes the same operations as text lines on a TCP port of 127.0.0.1 (up to
// eight connections at once; a ninth is told so and closed; a line is at most 4096 bytes, a
// longer one is answered with an error and dropped), each answered with one line, "ok" or
// "error: ...":
//   press K        release K        hold K MS (press now, release MS ms of radio time later)
//   knob N STEPS   (N 0 or 1, STEPS signed: positive turns up)
//   snap NAME      (the display as it is now into NAME.png beside display.png; NAME of letters,
//                  digits, '-' and '_')
//   display        (a read command: the display as it is now into display.png, then its path
//                  and the number of the change it shows, then "ok")
// It also carries the air's lines (sim/air/air.h), forwarded to the air of the boot: "air
// COMMAND" for any of them, and "play ..." as it stands ("play call tg=1 src=1234 for 3 s").
// "inject LINE" is a line of the traffic injector (sim/inject.h), run in the kernel's context.
// The read commands ("air log 50", "air captures", "air channels", "air trace 40" for the DSP
// trace, "air tuning 10" for the RF tuning log) answer their lines and then "ok".
//
// Calls: the operations from a scenario's kernel thread or from the kernel's controller (host
// work posted with khost_post); the endpoint's start and stop from the child's set-up.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/lcd_model.h"
#include "platform/types.h"

namespace sim::panel {

enum class Result : u8 {
    OK,
    UNKNOWN_KEY,    // no key of that name in the key map
    NOT_FITTED,     // the key has no input on this board
    BAD_KNOB,       // a knob other than 0 and 1
    BAD_COMMAND,    // a control line that is no operation
    NOT_WRITTEN,    // a picture that could not be written (a full disk)
};
const char *result_text(Result r);

Result press(std::string_view key);
Result release(std::string_view key);
// Presses now and releases ms of virtual time later (a later press or release of the key in
// between does not cancel the release).
Result hold(std::string_view key, u32 ms);
Result knob(u32 n, int steps);

// A control line, checked: what it would do is valid. Runs nothing.
Result check_command(std::string_view line);
// A control line, checked and run.
Result run_command(std::string_view line);

// The endpoint: listens on 127.0.0.1:port (0 takes a free one) and returns the port; 0 when the
// port is taken (the panel then takes no commands).
u16 control_start(u16 port);
void control_stop(void);
u16 control_port(void);  // 0 while the endpoint is not running

// The display follows the firmware's pictures into dir/display.png (4 image pixels a screen
// pixel, in colour, with the LED strip below the glass: LEDs 0..9 as dots, then the lamps of
// programmable keys 0..3, and the glass shaded by the panel's light (display_light); written
// beside and renamed into place, so a reader never sees half a file): every push of a whole
// picture (and every command frame, and every change of an LED or of the light)
// copies the display model's frame and the LEDs into memory,
// and a host thread writes the copy when it changed, at most once every 100 ms of wall time, so
// the file is at most 100 ms behind the glass. snap writes there too. An empty dir stops it,
// after writing the last picture. Calls: from the child's set-up and end.
void display_follow(const std::string &dir);

// The picture as last pushed, into display.png now; *change (when given) the number of its
// change since the display was followed. false when not followed or not written.
bool display_write(u64 *change = nullptr);
// The picture as last pushed, with its LED strip, into the PNG at path (as display.png would
// get it). false when not followed or not written.
bool display_write_to(const std::string &path);
// The LED strip of the picture as last pushed: bit n lit for LED n (0..9), bit 10 + k for the
// lamp of programmable key k (0..3).
u16 display_strip(void);
// The panel's light as the picture shows it: the keypad backlight's duty (0 dark .. 255 full),
// which shades the glass (at 0 its greys keep 3/8 of their brightness). The display's own
// backlight has no line of its own on this board: it follows the panel's power.
u8 display_light(void);
// The boot ends: display.png gets the last picture if the writer has not written it yet.
void display_end(void);
// The picture as last pushed, and its change number (0 until the first change). false (frame
// unchanged) when the display is not followed.
u64 display_changes(void);
bool display_frame(LcdModelFrame *out);

// The LED timeline: every change of the panel's LEDs (ids 0..9; this board drives LEDs 7 and 8,
// from outputs 2 and 1 of the output expander's port 0) with its virtual time, oldest first, as
// far back as the expander model keeps them. A test reads it from a scenario.
struct LedChange {
    u64 at_ms;  // virtual time since power-on
    u32 led;
    bool on;
};
std::vector<LedChange> led_timeline(void);
bool led_lit(u32 led);  // now; false for an LED the board does not drive

}  // namespace sim::panel

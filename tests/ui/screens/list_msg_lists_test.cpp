// tests/ui/screens/list_msg_lists_test.cpp: the mark at the end of a message list item, as a
// table: the part after a newline gets the mark's text before it, long texts are cut to 68 bytes
// on a whole character before the byte 0x13 and the glyph, and a glyph that does not encode
// leaves the mark off. The mark's UI text is whatever the configuration gives (none here).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/screens/list_msg_lists.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_text.h"

namespace {

class ListMarkTest : public UiEngineTest {};

std::string text_of(u32 id) {
    char t[LIST_ITEM_TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(id), t, sizeof t);
    return t;
}

TEST_F(ListMarkTest, MarksCutsAndInsertsAfterTheNewline) {
    const std::string x68(68, 'x');
    const std::string e3 = "\xC3\xA9";  // a two-byte character
    struct Row {
        std::string text;
        u32 text_id;
        u32 glyph;
        std::string want;  // "%T" stands for the mark's UI text
        u32 answer;
        const char *why;
    };
    const Row rows[] = {
        {"Alpha\nBeta", 1002, ']', "Alpha\n%T Beta\x13]", 1, "two words: text and space after the newline"},
        {"Hello", 935, 'v', "Hello\x13v", 1, "no newline: only the mark"},
        {std::string(71, 'y'), 935, '^', std::string(68, 'y') + "\x13^", 1, "cut to 68 bytes"},
        {x68.substr(0, 67) + e3, 935, '^', x68.substr(0, 67) + "\x13^", 1,
         "a character across the cut goes whole"},
        {"Hi", 935, 0x2713, "Hi\x13\xE2\x9C\x93", 1, "a glyph of three bytes"},
        {"Hi", 935, 0xD800, "Hi", 0, "a glyph that does not encode: no mark"},
    };
    for (const Row &r : rows) {
        char text[LIST_ITEM_TEXT_BYTES] = {};
        std::snprintf(text, sizeof text, "%s", r.text.c_str());
        std::string want = r.want;
        if (const size_t at = want.find("%T"); at != std::string::npos) {
            want.replace(at, 2, text_of(r.text_id));
        }
        if (want.size() > LIST_MARK_TEXT_MAX) {
            continue;  // the configuration's text too long for this row's oracle
        }
        EXPECT_EQ(list_item_add_mark(text, r.text_id, r.glyph), r.answer) << r.why;
        EXPECT_EQ(std::string(text), want) << r.why;
        EXPECT_LE(std::string(text).size(), LIST_MARK_TEXT_MAX) << r.why;
    }
}

}  // namespace

// sim/codeplug/codeplug.cpp
#include "sim/codeplug/codeplug.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "BaseLibrary/text_codec.h"

#ifndef CODEPLUG_SOURCE_DIR
#error "CODEPLUG_SOURCE_DIR names the folder of default.cfg"
#endif

namespace codeplug {

namespace {

constexpr u32 MAX_FIELDS = 255;   // field numbers 0 to 254
constexpr u32 MAX_PREFIX = 63;
constexpr u32 MAX_INSTANCE_BITS = 4095;

u32 field_bits(const Group &g) { return g.length_bytes * 8u + u32{g.count} * g.width; }
u32 fields_defined(const Record &r) {
    return r.groups.empty() ? 0 : r.groups.back().first + r.groups.back().n;
}
u32 fields_end_bits(const Record &r) {
    u32 bits = 0;
    for (const Group &g : r.groups) {
        bits += g.n * field_bits(g);
    }
    return bits;
}
const Group *group_of(const Record &r, u32 field) {
    for (const Group &g : r.groups) {
        if (field >= g.first && field < g.first + g.n) {
            return &g;
        }
    }
    return nullptr;
}
u32 width_mask(u32 width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
// The text encoding of a field's elements, or none for widths that hold no characters.
std::optional<u32> text_encoding(u32 width) {
    switch (width) {
    case 7: return TEXT_ASCII;
    case 8: return TEXT_CODE_PAGE;
    case 16: return TEXT_UTF16;
    default: return std::nullopt;
    }
}

// ---- parsing ---------------------------------------------------------------------------------

struct Parser {
    Description *out;
    std::string error;
    u32 line = 0;
    Database *db = nullptr;
    u32 db_number = 0;
    bool highest_given = false;
    Record *record = nullptr;
    bool fields_given = false, size_given = false, prefix_given = false, instances_given = false;
    u32 instances_declared = 0;
    std::map<u8, std::vector<u32>> *instance = nullptr;

    bool fail(const std::string &what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }
};

// A word of the description as an error shows it: at most 40 characters.
std::string cut(const std::string &word) {
    constexpr size_t SHOWN = 40;
    return word.size() <= SHOWN ? word : word.substr(0, SHOWN) + "... (" +
                                             std::to_string(word.size()) + " characters)";
}

bool parse_number(const std::string &word, long long lo, long long hi, long long *value) {
    if (word.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *value = v;
    return true;
}

std::vector<std::string> split_words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Removes a comment: '#' outside a quoted text.
std::string strip_comment(const std::string &line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && line[i] == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

// Ends the record being described: the defaults, then the checks of the format's limits.
bool finish_record(Parser &p) {
    Record *r = p.record;
    if (r == nullptr) {
        return true;
    }
    p.record = nullptr;
    p.instance = nullptr;
    const u32 defined = fields_defined(*r);
    if (!p.fields_given) {
        r->field_count = static_cast<u8>(defined);
    } else if (r->field_count < defined) {
        return p.fail("record " + std::to_string(r->number) + ": fields " +
                      std::to_string(r->field_count) + " is below the " +
                      std::to_string(defined) + " defined");
    }
    const u32 end = fields_end_bits(*r);
    if (!p.size_given) {
        if (end > MAX_INSTANCE_BITS) {
            return p.fail("record " + std::to_string(r->number) + ": its fields take " +
                          std::to_string(end) + " bits, more than 4095");
        }
        r->instance_bits = static_cast<u16>(end);
    } else if (r->instance_bits < end) {
        return p.fail("record " + std::to_string(r->number) + ": size " +
                      std::to_string(r->instance_bits) + " is below its fields' " +
                      std::to_string(end) + " bits");
    }
    if (!p.prefix_given) {
        r->prefix_bytes = static_cast<u8>(r->groups.size());
    } else if (r->prefix_bytes < r->groups.size()) {
        return p.fail("record " + std::to_string(r->number) + ": prefix " +
                      std::to_string(r->prefix_bytes) + " is below its " +
                      std::to_string(r->groups.size()) + " field groups");
    }
    if (!p.instances_given) {
        p.instances_declared = static_cast<u32>(r->instances.size());
    } else if (r->instances.size() > p.instances_declared) {
        return p.fail("record " + std::to_string(r->number) + ": values for " +
                      std::to_string(r->instances.size()) + " instances, " +
                      std::to_string(p.instances_declared) + " declared");
    }
    r->instances.resize(p.instances_declared);
    return true;
}

// Appends the elements of a text to out, encoded for the field's element width.
bool encode_text(Parser &p, const std::string &text, const Group &g, std::vector<u32> *out) {
    const std::optional<u32> encoding = text_encoding(g.width);
    if (!encoding) {
        return p.fail("a text needs 7-, 8- or 16-bit elements, not " + std::to_string(g.width));
    }
    const u8 *src = reinterpret_cast<const u8 *>(text.data());
    u32 pos = 0;
    while (pos < text.size()) {
        u32 cp = 0;
        if (str_utf8_decode(&cp, &pos, src, static_cast<u32>(text.size() - pos)) != STR_OK) {
            return p.fail("the text is not valid UTF-8");
        }
        u8 buf[4];
        u32 n = 0;
        if (str_encode_char(buf, &n, *encoding, cp, sizeof buf) != STR_OK ||
            (*encoding == TEXT_ASCII && cp > 0x7E) ||
            (*encoding == TEXT_CODE_PAGE && buf[0] == STR_REPLACEMENT_BYTE && cp != 0x7F)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", cp);
            return p.fail(std::string(code) + " has no " + std::to_string(g.width) +
                          "-bit character");
        }
        if (*encoding == TEXT_UTF16) {
            for (u32 i = 0; i + 1 < n; i += 2) {
                out->push_back((u32{buf[i]} << 8) | buf[i + 1]);
            }
        } else {
            out->push_back(buf[0]);
        }
    }
    return true;
}

// "F = v, v, "text", ..." inside an instance.
bool parse_values(Parser &p, const std::string &line, size_t eq) {
    const std::vector<std::string> left = split_words(line.substr(0, eq));
    long long field = 0;
    if (left.size() != 1 || !parse_number(left[0], 0, MAX_FIELDS - 1, &field)) {
        return p.fail("expected 'FIELD = values'");
    }
    const Group *g = group_of(*p.record, static_cast<u32>(field));
    if (g == nullptr) {
        return p.fail("field " + std::to_string(field) + " is not defined");
    }
    if (p.instance->count(static_cast<u8>(field)) != 0) {
        return p.fail("field " + std::to_string(field) + " given twice");
    }
    std::vector<u32> values;
    size_t i = eq + 1;
    while (true) {
        u32 commas = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) {
            commas += line[i] == ',' ? 1 : 0;
            ++i;
        }
        // One comma at most between values: none before the first, none after the last.
        if (commas > (values.empty() ? 0u : 1u)) {
            return p.fail("an empty value");
        }
        if (i >= line.size()) {
            if (commas != 0) {
                return p.fail("the values end with a comma");
            }
            break;
        }
        if (line[i] == '"') {
            std::string text;
            ++i;
            for (; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    text += line[i] == 'n' ? '\n' : line[i];
                } else {
                    text += line[i];
                }
            }
            if (i >= line.size()) {
                return p.fail("a text without its closing quote");
            }
            ++i;
            if (!encode_text(p, text, *g, &values)) {
                return false;
            }
            continue;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',') {
            ++j;
        }
        const std::string word = line.substr(i, j - i);
        i = j;
        long long v = 0;
        const long long lo = g->width >= 32 ? -(1ll << 31) : -(1ll << (g->width - 1));
        if (!parse_number(word, lo, static_cast<long long>(width_mask(g->width)), &v)) {
            return p.fail("'" + cut(word) + "' is not a number of " + std::to_string(g->width) +
                          " bits");
        }
        values.push_back(static_cast<u32>(v) & width_mask(g->width));
    }
    if (values.size() > g->count) {
        return p.fail("field " + std::to_string(field) + " holds at most " +
                      std::to_string(g->count) + " elements, " + std::to_string(values.size()) +
                      " given");
    }
    (*p.instance)[static_cast<u8>(field)] = std::move(values);
    return true;
}

// "field N bits W [count C] [length L]" or "fields A-B bits W ...": one field group.
bool parse_group(Parser &p, const std::vector<std::string> &w) {
    Record &r = *p.record;
    if (!r.instances.empty()) {
        return p.fail("fields are defined before the first instance");
    }
    long long first = 0, last = 0;
    const std::string &range = w[1];
    const size_t dash = range.find('-');
    if (dash == std::string::npos) {
        if (!parse_number(range, 0, MAX_FIELDS - 1, &first)) {
            return p.fail("bad field number '" + cut(range) + "'");
        }
        last = first;
    } else if (!parse_number(range.substr(0, dash), 0, MAX_FIELDS - 1, &first) ||
               !parse_number(range.substr(dash + 1), first, MAX_FIELDS - 1, &last)) {
        return p.fail("bad field range '" + cut(range) + "'");
    }
    if (static_cast<u32>(first) != fields_defined(r)) {
        return p.fail("the next field group starts at field " +
                      std::to_string(fields_defined(r)) + ", not " + std::to_string(first));
    }
    if (last - first + 1 > DB_GROUP_FIELDS_MAX) {
        return p.fail("a field group holds at most " + std::to_string(DB_GROUP_FIELDS_MAX) +
                      " fields (its prefix byte holds the count, and 255 ends the groups)");
    }
    Group g;
    g.first = static_cast<u8>(first);
    g.n = static_cast<u8>(last - first + 1);
    bool width_given = false, count_given = false;
    for (size_t i = 2; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) {
            return p.fail("'" + cut(w[i]) + "' needs a value");
        }
        long long v = 0;
        if (w[i] == "bits" && parse_number(w[i + 1], 1, 32, &v)) {
            g.width = static_cast<u8>(v);
            width_given = true;
        } else if (w[i] == "count" && parse_number(w[i + 1], 0, 255, &v)) {
            g.count = static_cast<u16>(v);
            count_given = true;
        } else if (w[i] == "length" && parse_number(w[i + 1], 1, 3, &v)) {
            g.length_bytes = static_cast<u8>(v);
        } else {
            return p.fail("bad '" + cut(w[i]) + " " + cut(w[i + 1]) +
                          "' (bits 1-32, count 0-255, length 1-3)");
        }
    }
    if (!width_given) {
        return p.fail("a field group needs 'bits'");
    }
    if (g.length_bytes != 0 && !count_given) {
        return p.fail("a length-prefixed field needs 'count', its largest element count");
    }
    if (r.groups.size() >= MAX_PREFIX) {
        return p.fail("a record holds at most 63 field groups");
    }
    r.groups.push_back(g);
    return true;
}

bool parse_line(Parser &p, const std::string &raw) {
    const std::string line = strip_comment(raw);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
        if (p.instance == nullptr) {
            return p.fail("values belong in an instance");
        }
        return parse_values(p, line, eq);
    }
    const std::vector<std::string> w = split_words(line);
    if (w.empty()) {
        return true;
    }
    const std::string &key = w[0];
    long long v = 0;
    const auto one = [&](long long lo, long long hi) {
        if (w.size() != 2 || !parse_number(w[1], lo, hi, &v)) {
            return p.fail("'" + cut(key) + "' takes one number from " + std::to_string(lo) + " to " +
                          std::to_string(hi));
        }
        return true;
    };
    const auto in_record = [&]() {
        return p.record != nullptr || p.fail("'" + cut(key) + "' belongs in a record");
    };
    if (key == "database") {
        if (!finish_record(p) || !one(0, DB_COUNT - 1)) {
            return false;
        }
        p.db = &(*p.out)[v];
        if (p.db->present) {
            return p.fail("database " + std::to_string(v) + " is described twice");
        }
        p.db->present = true;
        p.db_number = static_cast<u32>(v);
        return true;
    }
    if (p.db == nullptr) {
        return p.fail("a description starts with 'database N'");
    }
    if (key == "highest") {
        if (!finish_record(p) || !one(1, 255)) {
            return false;
        }
        p.db->highest = static_cast<u8>(v);
        return true;
    }
    if (key == "record") {
        if (!finish_record(p) || !one(0, 255)) {
            return false;
        }
        for (const Record &r : p.db->records) {
            if (r.number == v) {
                return p.fail("record " + std::to_string(v) + " is described twice");
            }
        }
        p.db->records.emplace_back();
        p.record = &p.db->records.back();
        p.record->number = static_cast<u8>(v);
        p.fields_given = p.size_given = p.prefix_given = p.instances_given = false;
        p.instances_declared = 0;
        return true;
    }
    if (!in_record()) {
        return false;
    }
    if ((key == "field" || key == "fields") && w.size() >= 3) {
        return parse_group(p, w);
    }
    if (key == "fields") {
        if (!one(0, MAX_FIELDS)) {
            return false;
        }
        p.record->field_count = static_cast<u8>(v);
        p.fields_given = true;
        return true;
    }
    if (key == "instances") {
        if (!one(0, 0xFFFF)) {
            return false;
        }
        p.instances_declared = static_cast<u32>(v);
        p.instances_given = true;
        return true;
    }
    if (key == "size") {
        if (!one(0, MAX_INSTANCE_BITS)) {
            return false;
        }
        p.record->instance_bits = static_cast<u16>(v);
        p.size_given = true;
        return true;
    }
    if (key == "prefix") {
        if (!one(0, MAX_PREFIX)) {
            return false;
        }
        p.record->prefix_bytes = static_cast<u8>(v);
        p.prefix_given = true;
        return true;
    }
    if (key == "instance") {
        if (!one(0, 0xFFFE)) {
            return false;
        }
        if (static_cast<size_t>(v) < p.record->instances.size()) {
            return p.fail("instances come in order: the next is " +
                          std::to_string(p.record->instances.size()) + " or above");
        }
        p.record->instances.resize(static_cast<size_t>(v) + 1);
        p.instance = &p.record->instances.back();
        return true;
    }
    return p.fail("unknown statement '" + cut(key) + "'");
}

// ---- formatting ------------------------------------------------------------------------------

// The elements as a quoted text, when they are printable characters of the field's encoding
// (a fixed-count field may end in zeros, which the text leaves out).
std::optional<std::string> as_text(const Group &g, std::vector<u32> elements) {
    const std::optional<u32> encoding = text_encoding(g.width);
    if (!encoding || (g.length_bytes == 0 && g.count < 2)) {
        return std::nullopt;
    }
    if (g.length_bytes == 0) {
        while (!elements.empty() && elements.back() == 0) {
            elements.pop_back();
        }
    }
    if (elements.empty()) {
        return std::nullopt;
    }
    std::vector<u8> bytes;
    for (u32 e : elements) {
        if (*encoding == TEXT_UTF16) {
            bytes.push_back(static_cast<u8>(e >> 8));
        }
        bytes.push_back(static_cast<u8>(e));
    }
    std::string text = "\"";
    u32 pos = 0;
    while (pos < bytes.size()) {
        u32 cp = 0;
        if (str_decode_char(&cp, &pos, *encoding, bytes.data(), static_cast<u32>(bytes.size())) !=
                STR_OK ||
            cp < 0x20 || cp == 0x7F || cp == STR_REPLACEMENT_CHAR) {
            return std::nullopt;
        }
        // The text must come back as the same elements.
        u8 again[4];
        u32 n = 0;
        if (str_encode_char(again, &n, *encoding, cp, sizeof again) != STR_OK) {
            return std::nullopt;
        }
        if (cp == '"' || cp == '\\') {
            text += '\\';
        }
        char utf8[4];
        u32 m = 0;
        str_utf8_encode(reinterpret_cast<u8 *>(utf8), &m, cp, sizeof utf8);
        text.append(utf8, m);
    }
    return text + "\"";
}

void format_record(std::ostringstream &o, const Record &r) {
    o << "\nrecord " << u32{r.number} << "\n";
    if (r.field_count != fields_defined(r)) {
        o << "  fields " << u32{r.field_count} << "    # fields from "
          << fields_defined(r) << " on are absent\n";
    }
    o << "  instances " << r.instances.size() << "\n";
    if (r.instance_bits != fields_end_bits(r)) {
        o << "  size " << r.instance_bits << "\n";
    }
    if (r.prefix_bytes != r.groups.size()) {
        o << "  prefix " << u32{r.prefix_bytes} << "\n";
    }
    for (const Group &g : r.groups) {
        if (g.n == 1) {
            o << "  field " << u32{g.first};
        } else {
            o << "  fields " << u32{g.first} << "-" << (g.first + g.n - 1);
        }
        o << " bits " << u32{g.width};
        if (g.count != 1 || g.length_bytes != 0) {
            o << " count " << g.count;
        }
        if (g.length_bytes != 0) {
            o << " length " << u32{g.length_bytes};
        }
        o << "\n";
    }
    // Values of 0 (and empty length-prefixed fields) are left out, as are instances that hold
    // nothing else: they read back the same.
    const auto shown = [&r](u8 field, const std::vector<u32> &elements) {
        const Group *g = group_of(r, field);
        const bool zero = std::all_of(elements.begin(), elements.end(),
                                      [](u32 e) { return e == 0; });
        return g != nullptr && !(zero && (g->length_bytes == 0 || elements.empty()));
    };
    for (size_t k = 0; k < r.instances.size(); ++k) {
        if (std::none_of(r.instances[k].begin(), r.instances[k].end(),
                         [&](const auto &v) { return shown(v.first, v.second); })) {
            continue;
        }
        o << "  instance " << k << "\n";
        for (const auto &[field, elements] : r.instances[k]) {
            if (!shown(field, elements)) {
                continue;
            }
            const Group *g = group_of(r, field);
            o << "    " << u32{field} << " =";
            if (const auto text = as_text(*g, elements)) {
                o << " " << *text << "\n";
                continue;
            }
            for (size_t e = 0; e < elements.size(); ++e) {
                o << (e == 0 ? " " : ", ") << elements[e];
            }
            o << "\n";
        }
    }
}

bool mem_read(const void *context, u32 offset, u32 length, void *dest) {
    const auto *image = static_cast<const std::span<const u8> *>(context);
    if (offset > image->size() || length > image->size() - offset) {
        return false;
    }
    std::copy_n(image->data() + offset, length, static_cast<u8 *>(dest));
    return true;
}

}  // namespace

bool parse(const std::string &text, Description *out, std::string *error) {
    *out = Description{};
    Parser p{out, {}};
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++p.line;
        if (!parse_line(p, line)) {
            *error = p.error;
            return false;
        }
    }
    if (!finish_record(p)) {
        *error = p.error;
        return false;
    }
    if (std::none_of(out->begin(), out->end(), [](const Database &db) { return db.present; })) {
        *error = "the description describes no database ('database N' and its records)";
        return false;
    }
    for (Database &db : *out) {
        for (const Record &r : db.records) {
            if (db.highest != 0 && r.number > db.highest) {
                *error = "record " + std::to_string(r.number) + " is above highest " +
                         std::to_string(db.highest);
                return false;
            }
        }
        if (db.highest == 0) {
            for (const Record &r : db.records) {
                db.highest = std::max(db.highest, r.number);
            }
        }
    }
    return true;
}

bool parse_file(const std::string &path, Description *out, std::string *error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *error = path + " is a folder, not a description";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool build(const Database &db, u32 n, std::vector<u8> *image, std::string *error) {
    if (n >= DB_COUNT) {
        *error = "no database " + std::to_string(n);
        return false;
    }
    if (db.highest == 0) {
        *error = "database " + std::to_string(n) + " has no record above 0";
        return false;
    }
    image->assign(DB_VOLUME_BLOCKS[n] * DB_BLOCK_BYTES, 0xFF);
    DbMemImage mem{image->data(), static_cast<u32>(image->size()), 0, 0};
    db_mem_begin(&mem, db.highest);
    const auto refused = [&](const Record &r, const std::string &what) {
        *error = "database " + std::to_string(n) + " record " + std::to_string(r.number) + ": " +
                 what;
        return false;
    };
    for (const Record &r : db.records) {
        const DbRecordDef def{r.instance_bits, static_cast<u16>(r.instances.size()),
                              r.prefix_bytes, r.field_count};
        if (db_mem_add_record(&mem, r.number, def) != 0) {
            return refused(r, "does not fit in the volume of " +
                                  std::to_string(DB_VOLUME_BLOCKS[n]) + " blocks");
        }
        for (size_t gi = 0; gi < r.groups.size(); ++gi) {
            const Group &g = r.groups[gi];
            const DbFieldShape shape{g.width, g.length_bytes, g.count};
            if (db_mem_add_fields(&mem, r.number, static_cast<u8>(gi), g.first, g.n, shape) != 0) {
                return refused(r, "field group " + std::to_string(gi) + " is refused");
            }
        }
    }
    for (const Record &r : db.records) {
        for (size_t k = 0; k < r.instances.size(); ++k) {
            for (const Group &g : r.groups) {
                for (u32 f = g.first; f < u32{g.first} + g.n; ++f) {
                    const u32 id = db_field_id(n, r.number, f);
                    const auto it = r.instances[k].find(static_cast<u8>(f));
                    const std::vector<u32> none;
                    const std::vector<u32> &values = it == r.instances[k].end() ? none : it->second;
                    const u32 count = g.length_bytes != 0 ? static_cast<u32>(values.size())
                                                          : g.count;
                    if (g.length_bytes != 0 &&
                        db_mem_write_count(&mem, id, static_cast<u16>(k), count) != 0) {
                        return refused(r, "the count of field " + std::to_string(f) +
                                              " is refused");
                    }
                    for (u32 e = 0; e < count; ++e) {
                        const u32 value = e < values.size() ? values[e] : 0;
                        if (db_mem_write_field(&mem, id, static_cast<u16>(k),
                                               static_cast<u16>(e), value) != 0) {
                            return refused(r, "field " + std::to_string(f) + " is refused");
                        }
                    }
                }
            }
        }
    }
    db_mem_finish(&mem);
    return true;
}

bool build_all(const Description &description, Images *images, std::string *error) {
    for (u32 n = 0; n < DB_COUNT; ++n) {
        (*images)[n].clear();
        if (description[n].present && !build(description[n], n, &(*images)[n], error)) {
            return false;
        }
    }
    return true;
}

bool read(std::span<const u8> image, u32 n, Database *out, std::string *error) {
    *out = Database{};
    if (n >= DB_COUNT || image.size() < 12) {
        *error = "not an image of database " + std::to_string(n);
        return false;
    }
    std::vector<u8> copy(image.begin(), image.end());
    const DbMemImage mem{copy.data(), static_cast<u32>(copy.size()), 0, 0};
    const u8 highest = db_mem_check(&mem);
    if (highest == 0) {
        *error = "database " + std::to_string(n) +
                 ": the image check fails (format word, check word or highest record)";
        return false;
    }
    const DbSource source{mem_read, &image};
    DbLookupCache cache{};
    if (!db_cache_start(source, &cache)) {
        *error = "database " + std::to_string(n) + ": unreadable";
        return false;
    }
    out->present = true;
    out->highest = highest;
    std::vector<std::pair<u32, Record>> placed;
    for (u32 rn = 0; rn <= highest; ++rn) {
        const std::string where = "database " + std::to_string(n) + " record " + std::to_string(rn);
        u32 offset = 0;
        DbRecordHeader header{};
        const u32 found = db_cache_lookup(source, &cache, db_field_id(n, rn, 0xFF), &offset,
                                          &header, nullptr);
        if (found == DB_RECORD_ABSENT) {
            continue;
        }
        if (found != DB_LOOKUP_OK) {
            *error = where + ": lookup result " + std::to_string(found);
            return false;
        }
        Record r;
        r.number = static_cast<u8>(rn);
        r.field_count = header.field_count;
        r.instance_bits = header.instance_bits;
        r.prefix_bytes = header.prefix_bytes;
        // The field groups from the prefix bytes: group g holds the next prefix-byte-g fields.
        u32 next_field = 0, next_bit = 0;
        std::vector<DbDescriptorWord> descriptors;  // of the fields in groups, by field
        bool groups_done = false;
        for (u32 g = 0; g < header.prefix_bytes; ++g) {
            u32 count = 0;
            if (!db_source_bits(source, offset + 8, g * 8, 8, &count)) {
                *error = where + ": unreadable prefix byte";
                return false;
            }
            if (count == 0xFF) {
                groups_done = true;
                continue;
            }
            if (groups_done || count == 0 || next_field + count > header.field_count) {
                *error = where + ": prefix byte " + std::to_string(g) + " (" +
                         std::to_string(count) + ") is not a field group of the writer's layout";
                return false;
            }
            Group group;
            for (u32 f = next_field; f < next_field + count; ++f) {
                DbDescriptorWord d{};
                if (db_cache_lookup(source, &cache, db_field_id(n, rn, f), &offset, &header, &d) !=
                        DB_LOOKUP_OK ||
                    d.bit_offset != next_bit || d.width < 1 || d.width > 32 || d.prefix_size > 3) {
                    *error = where + " field " + std::to_string(f) +
                             ": not laid out by the writer's rule";
                    return false;
                }
                if (f == next_field) {
                    group = Group{static_cast<u8>(f), static_cast<u8>(count), d.width,
                                  d.prefix_size, d.count};
                } else if (d.width != group.width || d.prefix_size != group.length_bytes ||
                           d.count != group.count) {
                    *error = where + " field " + std::to_string(f) +
                             ": its shape differs from its group's";
                    return false;
                }
                next_bit += field_bits(group);
                descriptors.push_back(d);
            }
            r.groups.push_back(group);
            next_field += count;
        }
        for (u32 f = next_field; f < header.field_count; ++f) {
            DbDescriptorWord d{};
            if (db_cache_lookup(source, &cache, db_field_id(n, rn, f), &offset, &header, &d) !=
                    DB_LOOKUP_OK ||
                d.bit_offset != DB_FIELD_ABSENT) {
                *error = where + " field " + std::to_string(f) + ": present but in no field group";
                return false;
            }
        }
        if (next_bit > header.instance_bits) {
            *error = where + ": its fields pass the instance size";
            return false;
        }
        // An instance keeps only the fields that hold something: a fixed-count field of zeros
        // and a length-prefixed field without elements are what a field left out is written
        // as, so they read back the same, and a small image of many empty fields stays small.
        r.instances.resize(header.instance_count);
        for (const Group &g : r.groups) {
            if (g.length_bytes == 0 && g.count == 0) {
                continue;  // no bits in any instance
            }
            for (u32 f = g.first; f < u32{g.first} + g.n; ++f) {
                const DbDescriptorWord &d = descriptors[f];
                for (u32 k = 0; k < header.instance_count; ++k) {
                    DbElementPlace place{};
                    if (!db_element_place(source, offset, header, d, k, &place) ||
                        place.count > g.count) {
                        *error = where + " field " + std::to_string(f) + " instance " +
                                 std::to_string(k) + ": bad element count";
                        return false;
                    }
                    std::vector<u32> values(place.count);
                    bool zero = true;
                    for (u32 e = 0; e < place.count; ++e) {
                        if (!db_source_bits(source, place.base, place.position + e * g.width,
                                            g.width, &values[e])) {
                            *error = where + ": unreadable value";
                            return false;
                        }
                        zero = zero && values[e] == 0;
                    }
                    if (!(zero && (g.length_bytes == 0 || values.empty()))) {
                        r.instances[k][static_cast<u8>(f)] = std::move(values);
                    }
                }
            }
        }
        placed.emplace_back(offset, std::move(r));
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[offset, r] : placed) {
        out->records.push_back(std::move(r));
    }
    return true;
}

std::string format(const Description &description) {
    std::ostringstream o;
    o << "# Configuration databases, as the codeplug tool reads them back.\n";
    for (u32 n = 0; n < DB_COUNT; ++n) {
        const Database &db = description[n];
        if (!db.present) {
            continue;
        }
        o << "\ndatabase " << n << "\n";
        u8 largest = 0;
        for (const Record &r : db.records) {
            largest = std::max(largest, r.number);
        }
        if (db.highest != largest) {
            o << "highest " << u32{db.highest} << "\n";
        }
        for (const Record &r : db.records) {
            format_record(o, r);
        }
    }
    return o.str();
}

std::string default_path() { return std::string(CODEPLUG_SOURCE_DIR) + "/default.cfg"; }

Images default_images() { return images_of(default_text()); }

std::string default_text() {
    std::ifstream in(default_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Images images_of(const std::string &text) {
    Description description;
    Images images;
    std::string error;
    if (!parse(text, &description, &error) || !build_all(description, &images, &error)) {
        throw std::runtime_error("codeplug: " + error);
    }
    return images;
}

}  // namespace codeplug

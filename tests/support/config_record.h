// tests/support/config_record.h: a test that brings its own version of a record of the default
// configuration takes the default's version out first (a record appears once in a database), or
// puts its own in the default's place.
#pragma once
#include <string>
#include <utility>

// Where "record N" of database `database` stands in the configuration text: {from, to}, or
// {npos, the end of the database's header line} when the database has no such record ({npos,
// npos} without the database).
inline std::pair<size_t, size_t> config_record_span(const std::string &text, unsigned database,
                                                    unsigned record) {
    const std::string db = "\ndatabase " + std::to_string(database);
    size_t from = text.find(db + " ");
    if (from == std::string::npos) from = text.find(db + "\n");
    if (from == std::string::npos) return {std::string::npos, std::string::npos};
    size_t db_end = text.find("\ndatabase ", from + db.size());
    if (db_end == std::string::npos) db_end = text.size();
    const std::string head = "\nrecord " + std::to_string(record);
    size_t at = from;
    while ((at = text.find(head, at)) != std::string::npos && at < db_end) {
        const char next = at + head.size() < text.size() ? text[at + head.size()] : '\n';
        if (next == ' ' || next == '\n') break;
        at += head.size();
    }
    if (at == std::string::npos || at >= db_end) {
        const size_t line_end = text.find('\n', from + db.size());
        return {std::string::npos, line_end == std::string::npos ? text.size() : line_end};
    }
    size_t end = db_end;
    for (const char *stop : {"\nrecord ", "\n# ---"}) {
        const size_t s = text.find(stop, at + head.size());
        if (s != std::string::npos && s < end) end = s;
    }
    return {at, end};
}

// The configuration text without "record N" of database `database` (unchanged when it has none).
inline std::string config_without_record(std::string text, unsigned database, unsigned record) {
    const auto [at, end] = config_record_span(text, database, record);
    if (at != std::string::npos) text.erase(at, end - at);
    return text;
}

// The configuration text with `record_text` (a whole "record N" block, ending with a newline) in
// place of the default's record N of database `database`, or first in that database when the
// default has none (the order of records does not matter).
inline std::string config_with_record(std::string text, unsigned database, unsigned record,
                                      const std::string &record_text) {
    const auto [at, end] = config_record_span(text, database, record);
    if (end == std::string::npos) return text;
    const std::string block = "\n" + record_text;
    if (at != std::string::npos) {
        text.replace(at, end - at, block);
    } else {
        text.insert(end, block);
    }
    return text;
}

// tests/radio_hw/sigseq_test.cpp: the signalling pattern search against a brute-force
// overlapping search on random strings of the symbols 1 and 2, self-overlapping patterns, the
// caller's capacity and the patterns that match nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "radio_hw/sigseq.h"

namespace {

std::vector<u32> brute_force(const std::string &pattern, const std::string &data, size_t cap) {
    std::vector<u32> found;
    for (size_t s = 0; s + pattern.size() <= data.size() && found.size() < cap; ++s) {
        if (data.compare(s, pattern.size(), pattern) == 0) {
            found.push_back(static_cast<u32>(s));
        }
    }
    return found;
}

std::vector<u32> find_all(const std::string &pattern, const std::string &data, u32 cap) {
    std::vector<u32> positions(cap + 1, 0xDEADBEEF);
    SigseqResult r{77, positions.data(), cap};
    const int any = sigseq_find(reinterpret_cast<const u8 *>(pattern.c_str()),
                                reinterpret_cast<const u8 *>(data.c_str()), &r);
    EXPECT_EQ(any, r.count != 0 ? 1 : 0);
    EXPECT_EQ(positions[cap], 0xDEADBEEFu) << "written past the capacity";
    return std::vector<u32>(positions.begin(), positions.begin() + r.count);
}

std::string symbols(std::mt19937 &rng, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(1 + (rng() & 1)));
    }
    return s;
}

std::string of(const char *digits) {  // "1212" -> the symbols
    std::string s(digits);
    for (char &c : s) c = static_cast<char>(c - '0');
    return s;
}

}  // namespace

TEST(SigseqFind, AgreesWithABruteForceSearchOnRandomStrings) {
    std::mt19937 rng(20261216);
    for (int round = 0; round < 4000; ++round) {
        const std::string data = symbols(rng, 1 + rng() % 120);
        // Short patterns over a two-symbol alphabet overlap themselves and match often.
        const std::string pattern = symbols(rng, 1 + rng() % (round % 4 == 0 ? 50 : 6));
        const u32 cap = round % 3 == 0 ? 1 + rng() % 4 : 24;
        ASSERT_EQ(find_all(pattern, data, cap), brute_force(pattern, data, cap))
            << "round " << round << " pattern length " << pattern.size();
    }
}

TEST(SigseqFind, SelfOverlappingPatternsShiftByThePeriod) {
    struct Case {
        const char *pattern, *data;
        std::vector<u32> positions;
    } cases[] = {
        {"11", "11111", {0, 1, 2, 3}},
        {"121", "1212121", {0, 2, 4}},
        {"1121", "11211121121", {0, 4, 7}},
        {"2", "1112", {3}},
        {"12", "2221", {}},
        {"1212", "121", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(find_all(of(c.pattern), of(c.data), 24), c.positions) << c.pattern << " in " << c.data;
    }
}

TEST(SigseqFind, TheCallersCapacityBoundsTheResult) {
    const std::string data(200, '\1');
    EXPECT_EQ(find_all(of("1"), data, 24).size(), 24u);
    EXPECT_EQ(find_all(of("11"), data, 3), (std::vector<u32>{0, 1, 2}));
}

TEST(SigseqFind, PatternsOutsideTheTablesAndNoArrayMatchNothing) {
    const std::string data(120, '\1');
    EXPECT_EQ(find_all(std::string(50, '\1'), data, 100).size(), 71u) << "50 symbols is the limit";
    EXPECT_TRUE(find_all(std::string(51, '\1'), data, 100).empty());
    EXPECT_TRUE(find_all("", data, 24).empty());
    EXPECT_TRUE(find_all("\1\3", "\1\3\1\3", 24).empty()) << "a symbol above 2";
    EXPECT_EQ(find_all(of("12"), "\1\2\7\1\2", 24), (std::vector<u32>{0, 3})) << "a foreign data byte";
    SigseqResult none{5, nullptr, 24};
    EXPECT_EQ(sigseq_find(reinterpret_cast<const u8 *>("\1"), reinterpret_cast<const u8 *>("\1"), &none), 0);
    EXPECT_EQ(none.count, 0u);
}

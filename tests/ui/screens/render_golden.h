// tests/ui/screens/render_golden.h: the booted screen tests' pictures: where a test writes a
// frame (RENDER_OUT_DIR) and ImageMagick's count of differing pixels against its golden image
// (RENDER_GOLDEN_DIR; "0" when equal). With RENDER_GOLDEN_UPDATE=1 the golden image is written
// instead.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The frame's path; the folder is made on first use (a test may be the first of its tree to write).
inline std::string out_path(const char *name) {
    std::error_code ignored;
    std::filesystem::create_directories(RENDER_OUT_DIR, ignored);
    return std::string(RENDER_OUT_DIR) + "/" + name;
}

inline std::string compare_with_golden(const char *name) {
    const std::string golden = std::string(RENDER_GOLDEN_DIR) + "/" + name;
    const char *update = std::getenv("RENDER_GOLDEN_UPDATE");
    if (update != nullptr && std::string(update) == "1") {
        std::system(("cp '" + out_path(name) + "' '" + golden + "'").c_str());
        return "0";
    }
    FILE *p = popen(("compare -metric AE '" + golden + "' '" + out_path(name) + "' null: 2>&1").c_str(), "r");
    char buf[128] = {};
    const size_t n = p != nullptr ? std::fread(buf, 1, sizeof buf - 1, p) : 0;
    if (p != nullptr) pclose(p);
    return std::string(buf, n);
}


// sim/codeplug/codeplug_main.cpp: the `codeplug` program, the programming tool on this PC.
//
//   codeplug build DESCRIPTION DIR   writes DIR/db0.img to DIR/db3.img, one for each database
//                                    the description holds (each the whole volume)
//   codeplug read DIR                prints the description of the images found in DIR
//   codeplug check DESCRIPTION       parses and builds, and says what it holds
//
// The radio program takes a description itself (radio --config FILE) and programs it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "sim/codeplug/codeplug.h"

namespace {

std::string image_path(const std::string &dir, u32 n) {
    return (std::filesystem::path(dir) / ("db" + std::to_string(n) + ".img")).string();
}

int usage() {
    std::fprintf(stderr,
                 "usage: codeplug build DESCRIPTION DIR\n"
                 "       codeplug read DIR\n"
                 "       codeplug check DESCRIPTION\n");
    return 2;
}

int fail(const std::string &what) {
    std::fprintf(stderr, "codeplug: %s\n", what.c_str());
    return 1;
}

// Writes image n into dir (made when missing); false with the reason.
bool write_image(const std::string &dir, u32 n, const std::vector<u8> &image, std::string *error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        *error = dir + " is a file, not a folder";
        return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
        *error = "cannot make the folder " + dir + ": " + ec.message();
        return false;
    }
    const std::string path = image_path(dir, n);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

int run(int argc, char **argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string command = argv[1];
    std::string error;
    if ((command == "build" && argc == 4) || (command == "check" && argc == 3)) {
        codeplug::Description description;
        codeplug::Images images;
        if (!codeplug::parse_file(argv[2], &description, &error) ||
            !codeplug::build_all(description, &images, &error)) {
            return fail(error);
        }
        for (u32 n = 0; n < DB_COUNT; ++n) {
            if (images[n].empty()) {
                continue;
            }
            if (command == "check") {
                std::printf("database %u: %zu records, highest %u\n", n,
                            description[n].records.size(), description[n].highest);
                continue;
            }
            if (!write_image(argv[3], n, images[n], &error)) {
                return fail(error);
            }
        }
        return 0;
    }
    if (command == "read" && argc == 3) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::is_directory(argv[2], ec)) {
            return fail(std::string(argv[2]) + " is no folder of images");
        }
        codeplug::Description description;
        bool any = false;
        for (u32 n = 0; n < DB_COUNT; ++n) {
            const std::string path = image_path(argv[2], n);
            if (!fs::exists(path, ec)) {
                continue;
            }
            if (!fs::is_regular_file(path, ec)) {
                return fail(path + " is no image file");
            }
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                return fail("cannot read " + path);
            }
            const std::vector<u8> image{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
            if (!codeplug::read(image, n, &description[n], &error)) {
                return fail(path + ": " + error);
            }
            any = true;
        }
        if (!any) {
            return fail(std::string("no db0.img to db3.img in ") + argv[2]);
        }
        std::cout << codeplug::format(description);
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char **argv) {
    // Every failure is one line and a non-zero exit, whatever the host's file calls throw.
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

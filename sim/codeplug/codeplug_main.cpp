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

}  // namespace

int main(int argc, char **argv) {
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
            std::filesystem::create_directories(argv[3]);
            std::ofstream out(image_path(argv[3], n), std::ios::binary);
            out.write(reinterpret_cast<const char *>(images[n].data()),
                      static_cast<std::streamsize>(images[n].size()));
            if (!out) {
                return fail("cannot write " + image_path(argv[3], n));
            }
        }
        return 0;
    }
    if (command == "read" && argc == 3) {
        codeplug::Description description;
        bool any = false;
        for (u32 n = 0; n < DB_COUNT; ++n) {
            std::ifstream in(image_path(argv[2], n), std::ios::binary);
            if (!in) {
                continue;
            }
            const std::vector<u8> image{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
            if (!codeplug::read(image, n, &description[n], &error)) {
                return fail(image_path(argv[2], n) + ": " + error);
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

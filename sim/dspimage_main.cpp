// sim/dspimage_main.cpp: `dspimage FLASH_FILE [large|small]` writes the DSP program image into
// region 8 of a board's flash image file (the state folder's flash.img).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hw/cfi_flash_model.h"
#include "sim/dspimage.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: dspimage FLASH_FILE [large|small]\n");
        return 2;
    }
    const std::string variant = argc == 3 ? argv[2] : "large";
    if (variant != "large" && variant != "small") {
        std::fprintf(stderr, "dspimage: the variant is large or small, not %s\n", variant.c_str());
        return 2;
    }
    const int fd = open(argv[1], O_RDWR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < CFI_FLASH_BYTES) {
        std::fprintf(stderr, "dspimage: %s is not a flash image: %s\n", argv[1],
                     fd < 0 ? std::strerror(errno) : "too small");
        return 1;
    }
    void *map = mmap(nullptr, CFI_FLASH_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("dspimage: mmap");
        return 1;
    }
    dspimage::write({static_cast<u8 *>(map), CFI_FLASH_BYTES},
                    variant == "large" ? dspimage::Variant::LARGE : dspimage::Variant::SMALL);
    munmap(map, CFI_FLASH_BYTES);
    close(fd);
    std::printf("dspimage: wrote the %s image (%s) into region 8 of %s\n", variant.c_str(),
                dspimage::version_text(variant == "large" ? dspimage::Variant::LARGE
                                                          : dspimage::Variant::SMALL)
                    .c_str(),
                argv[1]);
    return 0;
}

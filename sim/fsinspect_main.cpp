// sim/fsinspect_main.cpp: the `fsinspect` program: the flash file system of a radio's state
// folder, listed and read without booting the radio, and its event log exported.
//
//   fsinspect state/flash.img ls [PREFIX]
//   fsinspect state/flash.img cat PATH
//   fsinspect state/flash.img evlog
#include "sim/fsinspect.h"

int main(int argc, char **argv) { return fsinspect::run(argc, argv); }

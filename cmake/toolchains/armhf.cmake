# Cross build for 32-bit ARM with hardware floating point (armhf) with Debian's
# arm-linux-gnueabihf cross compilers, on a Debian system that has the armhf libraries
# installed as a second architecture (Debian multiarch: /usr/lib/arm-linux-gnueabihf).
# The programs built run through qemu-arm-static, which finds the armhf loader and
# libraries in their usual places; nothing is registered with the kernel (binfmt).
# scripts/test-armhf.sh uses this inside the private root of scripts/armhf-root.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Only notes that the argument passing of some types differs from GCC before 7.1.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

find_program(OSTREL_QEMU_ARM qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_QEMU_ARM})

# pkg-config reads the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Programs from the build machine, libraries and headers of the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

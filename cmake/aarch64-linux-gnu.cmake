# Cross build for 64-bit ARM Linux with Debian's cross toolchain and the
# arm64 libraries installed beside the amd64 ones (multiarch, no sysroot);
# scripts/setup-arm64.sh installs both.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")

# GCC notes on every std::experimental::simd split in the engine that GCC 10.1
# changed how such arrays are passed; everything here is built by one GCC.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# pkg-config answers for the arm64 .pc files in /usr/lib/aarch64-linux-gnu.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# The build runs some of its own output (JUCE's LV2 and VST3 helpers).
# Debian 12's qemu-user registers no binfmt handler, so each such run goes
# through the emulator. Its loader and libc must come from one glibc build:
# those of the arm64 packages (libc6:arm64, under / by multiarch), which every
# arm64 library here depends on. The cross toolchain's own copy in
# /usr/aarch64-linux-gnu is another glibc build, and its loader with the
# multiarch libc (which it finds through /etc/ld.so.cache) hangs in the first
# pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

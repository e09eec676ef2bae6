# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 multiarch packages of the dependencies (libsqlite3-dev:arm64, ...).
# scripts/cross-arm64 installs both and drives a build with this file.
#
# Libraries come from /usr/lib/aarch64-linux-gnu (multiarch) and the cross
# compiler's own C and C++ runtime from /usr/aarch64-linux-gnu. No find root
# path is set: multiarch packages live in the normal prefix /usr, and with
# CMAKE_LIBRARY_ARCHITECTURE the searches look in lib/aarch64-linux-gnu, never
# in the build machine's lib/x86_64-linux-gnu. Programs (protoc, javac) are
# the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config (libb2, OpenSSL) must read the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# ctest runs each test executable through user-mode QEMU. -L is the sysroot
# with the arm64 dynamic loader (the same as QEMU_LD_PREFIX). That loader
# belongs to the cross compiler's C library, which can be an older build than
# the multiarch libc6:arm64 the dependencies pull in; the loader and libc
# share private interfaces (a mismatched pair hangs in pthread_create), so
# the C and C++ runtime are taken from the same sysroot first.
set(KVOLT_ARM64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L ${KVOLT_ARM64_SYSROOT} -E LD_LIBRARY_PATH=${KVOLT_ARM64_SYSROOT}/lib)

# Cross build for aarch64-linux-gnu (Debian's g++-aarch64-linux-gnu), run under qemu user-mode
# emulation: CTest starts every test binary through qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The preload comes from the foreign umockdev package, unpacked into the build
# tree; the guest's loader finds it and the foreign libraries through
# LD_LIBRARY_PATH, and children started through binfmt find their libc
# through QEMU_LD_PREFIX. The randomised tests run fewer rounds under
# emulation.
set(KIVTS_FOREIGN_ROOT "${CMAKE_BINARY_DIR}/foreign")
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64-static -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=${KIVTS_FOREIGN_ROOT}/usr/lib/aarch64-linux-gnu
    -E QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
    -E KIVTS_UNDER_EMULATION=1)

# Cross build for arm-linux-gnueabihf (Debian's g++-arm-linux-gnueabihf), run under qemu user-mode
# emulation: CTest starts every test binary through qemu-arm-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# The preload comes from the foreign umockdev package, unpacked into the build
# tree; the guest's loader finds it and the foreign libraries through
# LD_LIBRARY_PATH, and children started through binfmt find their libc
# through QEMU_LD_PREFIX. The randomised tests run fewer rounds under
# emulation.
set(KIVTS_FOREIGN_ROOT "${CMAKE_BINARY_DIR}/foreign")
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-arm-static -L /usr/arm-linux-gnueabihf
    -E LD_LIBRARY_PATH=${KIVTS_FOREIGN_ROOT}/usr/lib/arm-linux-gnueabihf
    -E QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf
    -E KIVTS_UNDER_EMULATION=1)

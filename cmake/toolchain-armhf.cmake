# Cross build for 32-bit ARM (hard float) with Debian's cross compiler; the
# tests run under qemu user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(FABRIC_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${FABRIC_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FABRIC_ARM_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${FABRIC_ARM_TRIPLE})

# Target headers and libraries come from the cross sysroot only; programs
# (python3, qemu) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FABRIC_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and test discovery run every ARM executable through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${FABRIC_ARM_TRIPLE})

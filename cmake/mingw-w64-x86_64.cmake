# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which the standard library's threads and filesystem need).
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CARD_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CARD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CARD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CARD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CARD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthread) linked in, so that the
# executables run on a bare Windows or under Wine without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

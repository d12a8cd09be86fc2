# Cross build of the Windows host with mingw-w64 (posix threads); the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables (no libstdc++/winpthread DLLs beside them) with
# wWinMain / wmain as entry points.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -municode")
set(CMAKE_CXX_FLAGS_INIT "-municode")
# The compiler checks link no entry point of their own.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(BILLING_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BILLING_WINE})

# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
# The posix thread model is the one whose C++ runtime has std::thread and std::mutex; the win32
# one lacks them in GCC 12.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PEBBLE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PEBBLE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PEBBLE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PEBBLE_MINGW_TRIPLE}-windres)

# Headers, libraries and CMake packages come from the MinGW tree (and from the trees a build adds
# to CMAKE_FIND_ROOT_PATH, such as Qt for Windows); programs run during the build are the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PEBBLE_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross build for Windows with Debian's mingw-w64 (x86_64), posix thread model
# (std::thread, std::mutex and the pthread calls of the work memory come from
# winpthreads, linked statically).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NX_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${NX_MINGW_TRIPLET}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${NX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

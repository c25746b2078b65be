# The Windows build (mingw-w64 cross compilers; scripts/build-windows.sh).
#
# NxPDF417Decode.dll and NxImageRW.dll export their functions by name and by
# the ordinals of their .def files. The decoder binds the page reader when it
# is loaded, by ordinal (7, 1, 2, 6 and the later ones): its import library is
# made from the page reader's .def with every name marked NONAME. The page
# reader reads pictures with the Windows Imaging Component, not Leptonica.
# Everything links the C and C++ runtimes and winpthreads statically, so the
# folder runs on a bare Windows. NXPDF417_WINDOWS_DLLS_ONLY builds the two
# DLLs alone (the 32-bit build, checked statically); NXPDF417_BUILD_TESTS adds
# the programs the Wine tests run.
option(NXPDF417_WINDOWS_DLLS_ONLY "Build only the two DLLs" OFF)

find_program(NX_DLLTOOL NAMES ${CMAKE_DLLTOOL} ${NX_MINGW_TRIPLET}-dlltool REQUIRED)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# GCC keeps 16-byte stack alignment on Windows, so spilled 32-byte AVX values
# may sit unaligned: the assembler writes every aligned vector move as an
# unaligned one (same speed on aligned data).
add_compile_options(-Wa,-muse-unaligned-vector-move)
add_link_options(-static -static-libgcc -static-libstdc++)
# The C runtime names what glibc calls malloc_usable_size _msize; M_PI
# needs _USE_MATH_DEFINES.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 _USE_MATH_DEFINES
  malloc_usable_size=_msize)

set(NX_WIN_DIR ${PROJECT_SOURCE_DIR}/cmake/windows)

# An import library that binds the DLL's functions by ordinal: the .def with
# every export marked NONAME.
function(nx_ordinal_import_library target dll def)
  file(STRINGS ${def} lines)
  set(noname "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z0-9_]+)[ \t]+@([0-9]+)")
      string(APPEND noname "  ${CMAKE_MATCH_1} @${CMAKE_MATCH_2} NONAME\n")
    elseif(line MATCHES "^(LIBRARY|EXPORTS)")
      string(APPEND noname "${line}\n")
    endif()
  endforeach()
  set(out_def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(WRITE ${out_def} "${noname}")
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/lib${target}.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${NX_DLLTOOL} -d ${out_def} -D ${dll} -l ${lib}
    DEPENDS ${out_def} ${def} VERBATIM)
  add_custom_target(${target}_implib DEPENDS ${lib})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_implib)
  target_link_libraries(${target} INTERFACE ${lib})
endfunction()

# --- NxImageRW.dll: the page reader on the Windows Imaging Component.
set(NX_IMAGERW_DEF ${PROJECT_SOURCE_DIR}/imagerw/wic/NxImageRW.def)
add_library(NxImageRW SHARED ${PROJECT_SOURCE_DIR}/imagerw/wic/wic_page_reader.cpp
  ${PROJECT_SOURCE_DIR}/imagerw/file_budget.cpp ${NX_IMAGERW_DEF})
target_include_directories(NxImageRW PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(NxImageRW PRIVATE NXIMAGERW_BUILDING_LIBRARY)
target_link_libraries(NxImageRW PRIVATE windowscodecs ole32 uuid)
set_target_properties(NxImageRW PROPERTIES PREFIX "" OUTPUT_NAME NxImageRW)
nx_ordinal_import_library(NxImageRW_byordinal NxImageRW.dll ${NX_IMAGERW_DEF})

# --- NxPDF417Decode.dll. Ordinal 7 (the grey-plane entry) is exported once
# the public header declares it.
# Every source of the decoder's folders (decoder/CMakeLists.txt names them
# one by one; a new folder is taken here without a change).
file(GLOB NXPDF417_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/decoder/*/*.cpp)
file(READ ${PROJECT_SOURCE_DIR}/decoder/NxPDF417Decode.def NX_DECODER_DEF_TEXT)
file(READ ${PROJECT_SOURCE_DIR}/include/NxPDF417Decode.h NX_PUBLIC_HEADER)
if(NX_PUBLIC_HEADER MATCHES "NxPDF417DecodeGray[ \t\r\n]*\\(")
  string(REPLACE "; NxPDF417DecodeGray @7" "  NxPDF417DecodeGray @7" NX_DECODER_DEF_TEXT "${NX_DECODER_DEF_TEXT}")
endif()
set(NX_DECODER_DEF ${CMAKE_CURRENT_BINARY_DIR}/NxPDF417Decode.def)
file(WRITE ${NX_DECODER_DEF} "${NX_DECODER_DEF_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/decoder/NxPDF417Decode.def ${PROJECT_SOURCE_DIR}/include/NxPDF417Decode.h)

add_library(nxpdf417_objects OBJECT ${NXPDF417_SOURCES})
target_include_directories(nxpdf417_objects PUBLIC
  ${PROJECT_SOURCE_DIR}/decoder ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(nxpdf417_objects PUBLIC NXPDF417_BUILDING_LIBRARY)

add_library(NxPDF417Decode SHARED $<TARGET_OBJECTS:nxpdf417_objects> ${NX_DECODER_DEF})
target_link_libraries(NxPDF417Decode PRIVATE NxImageRW_byordinal)
target_include_directories(NxPDF417Decode PUBLIC ${PROJECT_SOURCE_DIR}/include)
set_target_properties(NxPDF417Decode PROPERTIES PREFIX "" OUTPUT_NAME NxPDF417Decode
  IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
target_link_options(NxPDF417Decode PRIVATE -Wl,--no-undefined)
add_dependencies(NxPDF417Decode NxImageRW)
nx_ordinal_import_library(NxPDF417Decode_byordinal NxPDF417Decode.dll ${NX_DECODER_DEF})

if(NXPDF417_WINDOWS_DLLS_ONLY)
  return()
endif()

# --- pdf417decode.exe: the command-line tool's sources; iconv is served by
# Windows' code pages, and the standard streams are binary (lines end in LF,
# --raw writes the bytes as they are).
file(GLOB NX_CLI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cli/*.cpp)
add_executable(pdf417decode ${NX_CLI_SOURCES} ${PROJECT_SOURCE_DIR}/cli/windows/iconv_code_pages.cpp
  ${PROJECT_SOURCE_DIR}/cli/windows/binary_streams.cpp)
target_include_directories(pdf417decode PRIVATE ${PROJECT_SOURCE_DIR}/cli/windows ${PROJECT_SOURCE_DIR}/cli)
# Windows has no FIFOs to guard against and no descriptors to keep from
# child processes: the open flags for them are nothing there.
target_compile_definitions(pdf417decode PRIVATE PDF417DECODE_VERSION="${PROJECT_VERSION}"
  O_NONBLOCK=0 O_CLOEXEC=0)
target_link_libraries(pdf417decode PRIVATE NxPDF417Decode NxImageRW)

# --- DecodeDemo.exe: the one-window form on the plain Win32 API; it binds
# the decoder's functions by ordinal when it is loaded.
add_executable(DecodeDemo WIN32 ${PROJECT_SOURCE_DIR}/demo/button1_click.cpp
  ${PROJECT_SOURCE_DIR}/demo/memo_text.cpp ${PROJECT_SOURCE_DIR}/demo/win32/decode_demo_win32.cpp)
target_include_directories(DecodeDemo PRIVATE ${PROJECT_SOURCE_DIR}/demo ${PROJECT_SOURCE_DIR}/cli
  ${PROJECT_SOURCE_DIR}/include)
target_sources(DecodeDemo PRIVATE ${PROJECT_SOURCE_DIR}/cli/byte_text.cpp)
target_link_libraries(DecodeDemo PRIVATE NxPDF417Decode_byordinal comdlg32 user32 gdi32)
add_dependencies(DecodeDemo NxPDF417Decode)

if(NOT NXPDF417_BUILD_TESTS)
  return()
endif()

# --- Programs of the Wine tests (tests/windows/run-wine-tests.sh).
# The exports by number: loads the DLL and calls ordinals 1-4.
add_executable(ordinal_calls ${PROJECT_SOURCE_DIR}/tests/windows/ordinal_calls.c)
target_include_directories(ordinal_calls PRIVATE ${PROJECT_SOURCE_DIR}/include)
# Drives the demo's window from outside (the button, the open dialog, the memo).
add_executable(demo_probe ${PROJECT_SOURCE_DIR}/tests/windows/demo_probe.c)
target_link_libraries(demo_probe PRIVATE user32)

# The interface tests, GoogleTest built from Debian's sources, linked against
# the decoder's objects (as on Linux) and the page reader's DLL.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_library(nxpdf417_core STATIC $<TARGET_OBJECTS:nxpdf417_objects>)
target_include_directories(nxpdf417_core PUBLIC ${PROJECT_SOURCE_DIR}/decoder ${PROJECT_SOURCE_DIR}/include)
# The tests reach the decoder statically, not through the DLL.
target_compile_definitions(nxpdf417_core PUBLIC NXPDF417_BUILDING_LIBRARY)
target_link_libraries(nxpdf417_core PUBLIC NxImageRW_byordinal)
add_dependencies(nxpdf417_core NxImageRW)
set(NX_TESTS ${PROJECT_SOURCE_DIR}/tests)
add_executable(windows_interface_tests
  ${NX_TESTS}/support/test_images.cpp ${NX_TESTS}/interface/bitmaps.cpp ${NX_TESTS}/interface/pages.cpp
  ${NX_TESTS}/interface/layout_test.cpp ${NX_TESTS}/interface/image_preparation_test.cpp
  ${NX_TESTS}/interface/decode_entry_test.cpp ${NX_TESTS}/interface/whole_image_test.cpp
  ${NX_TESTS}/interface/threads_test.cpp ${NX_TESTS}/windows/file_decode_test.cpp
  # The tool's text conversions, with iconv on Windows' code pages.
  ${NX_TESTS}/cli/eci_text_test.cpp ${NX_TESTS}/cli/byte_text_test.cpp ${PROJECT_SOURCE_DIR}/cli/eci_text.cpp
  ${PROJECT_SOURCE_DIR}/cli/byte_text.cpp ${PROJECT_SOURCE_DIR}/cli/windows/iconv_code_pages.cpp)
target_include_directories(windows_interface_tests PRIVATE ${NX_TESTS} ${NX_TESTS}/interface
  ${PROJECT_SOURCE_DIR}/cli/windows ${PROJECT_SOURCE_DIR}/cli)
# Fixtures are reached through Wine's Z: drive (the Unix root).
target_compile_definitions(windows_interface_tests PRIVATE
  NX_FIXTURE_DIR="Z:${NX_TESTS}/fixtures" NX_EXAMPLES_DIR="Z:${PROJECT_SOURCE_DIR}/examples"
)
target_link_libraries(windows_interface_tests PRIVATE nxpdf417_core gtest_main)

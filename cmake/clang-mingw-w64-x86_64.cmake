# Cross-build for 64-bit Windows with clang, against the same MinGW-w64 headers, C++ library
# and runtime as the GCC build (cmake/mingw-w64-x86_64.cmake), linked by lld; run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_SYSROOT /usr/${TOOLCHAIN_PREFIX})

# clang cannot read the version of Debian's "12-posix" GCC folder, so it finds neither the
# C++ headers nor libstdc++ and libgcc by itself: name the posix-thread GCC's folders. The
# posix model is the one whose libstdc++ has std::thread over winpthreads.
file(GLOB _basicdrag_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${TOOLCHAIN_PREFIX}/*-posix)
list(SORT _basicdrag_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _basicdrag_gcc_dirs 0 BASICDRAG_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${BASICDRAG_MINGW_GCC_DIR}/include/c++")
  message(FATAL_ERROR "no posix-thread MinGW-w64 GCC under /usr/lib/gcc/${TOOLCHAIN_PREFIX}")
endif()
# GCC's MinGW libstdc++ keeps its thread-locals (std::call_once's callable among them) in
# emulated TLS; clang must reach them the same way.
set(CMAKE_C_FLAGS_INIT -femulated-tls)
set(CMAKE_CXX_FLAGS_INIT -femulated-tls)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${BASICDRAG_MINGW_GCC_DIR}/include/c++
  ${BASICDRAG_MINGW_GCC_DIR}/include/c++/${TOOLCHAIN_PREFIX}
  ${BASICDRAG_MINGW_GCC_DIR}/include/c++/backward)
# -pthread puts winpthreads inside the runtime's library group, after libstdc++ and
# libgcc_eh, which need it. lld, since binutils' ld warns on every program where clang's
# and GCC's copies of one COMDAT section differ in size.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${BASICDRAG_MINGW_GCC_DIR}")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

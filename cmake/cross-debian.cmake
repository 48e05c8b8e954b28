# A cross build with Debian's cross compilers (g++-s390x-linux-gnu, g++-arm-linux-gnueabihf,
# g++-i686-linux-gnu, ...):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross-debian.cmake -DQUORVANE_CROSS=s390x-linux-gnu \
#         -DQUORVANE_CROSS_CURSES=FOLDER ...
# FOLDER holds the target's libncurses-dev unpacked (dpkg -x), whatever the host's own C library
# is; its static libraries are linked, so that qemu-user needs only the cross compiler's folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_CROSS QUORVANE_CROSS_CURSES)
string(REGEX REPLACE "-.*" "" processor "${QUORVANE_CROSS}")
# Debian unpacks a target's libraries under its multiarch name, which is not always the
# compiler's triplet (i386-linux-gnu for i686-linux-gnu).
execute_process(COMMAND dpkg-architecture -t ${QUORVANE_CROSS} -q DEB_HOST_MULTIARCH
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE asked)
if(NOT asked EQUAL 0 OR multiarch STREQUAL "")
  set(multiarch ${QUORVANE_CROSS})
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_CXX_COMPILER ${QUORVANE_CROSS}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_CROSS} ${QUORVANE_CROSS_CURSES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target's libraries linked in whole, as its curses is: qemu-user then needs no more of them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# qemu's programs are named by the kernel's name for the processor.
set(emulated ${processor})
if(processor MATCHES "^i[3-6]86$")
  set(emulated i386)
elseif(processor STREQUAL "powerpc64le")
  set(emulated ppc64le)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${emulated} -L /usr/${QUORVANE_CROSS})
# Kept for whoever runs the target's programs by hand (./run-tests' cross stage).
set(QUORVANE_EMULATOR qemu-${emulated} CACHE INTERNAL "The emulator of the target's programs")
# The unpacked package's shared objects are linker scripts naming the host's own folders.
set(curses_libraries ${QUORVANE_CROSS_CURSES}/usr/lib/${multiarch})
set(CURSES_NCURSES_LIBRARY ${curses_libraries}/libncursesw.a CACHE FILEPATH "")
set(CURSES_CURSES_LIBRARY ${curses_libraries}/libncursesw.a CACHE FILEPATH "")
set(CURSES_EXTRA_LIBRARY ${curses_libraries}/libtinfo.a CACHE FILEPATH "")

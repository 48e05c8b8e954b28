# A cross build with Debian's cross compilers (g++-aarch64-linux-gnu, g++-s390x-linux-gnu):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross-debian.cmake -DQUORVANE_CROSS=s390x-linux-gnu \
#         -DQUORVANE_CROSS_CURSES=FOLDER ...
# FOLDER holds the target's libncurses-dev unpacked (dpkg -x), whatever the host's own C library
# is; its static libraries are linked, so that qemu-user needs only the cross compiler's folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_CROSS QUORVANE_CROSS_CURSES)
string(REGEX REPLACE "-.*" "" processor "${QUORVANE_CROSS}")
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
# Debian names qemu's programs by the kernel's name for the processor.
string(REPLACE "powerpc64le" "ppc64le" emulated "${processor}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${emulated} -L /usr/${QUORVANE_CROSS})
# The unpacked package's shared objects are linker scripts naming the host's own folders.
set(curses_libraries ${QUORVANE_CROSS_CURSES}/usr/lib/${QUORVANE_CROSS})
set(CURSES_NCURSES_LIBRARY ${curses_libraries}/libncursesw.a CACHE FILEPATH "")
set(CURSES_CURSES_LIBRARY ${curses_libraries}/libncursesw.a CACHE FILEPATH "")
set(CURSES_EXTRA_LIBRARY ${curses_libraries}/libtinfo.a CACHE FILEPATH "")

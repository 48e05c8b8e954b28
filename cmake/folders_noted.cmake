cmake_policy(VERSION 3.22)
# Run first by the install: notes which of the install's folders are not there yet, so that
# the last step opens those alone (folders already there are not ours to change). Under a
# DESTDIR, the staging tree is the package's own: every folder in it down to ours is noted,
# as CPack makes the top of it itself.
set(quorvane_made_folders "")
set(staging "$ENV{DESTDIR}")
string(REGEX REPLACE "/+$" "" staging "${staging}")
foreach(folder IN LISTS quorvane_install_folders)
  if(IS_ABSOLUTE "${folder}")
    set(path "${staging}${folder}")
  else()
    set(path "${staging}${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  while((NOT EXISTS "${path}" OR (staging AND path MATCHES "^${staging}/."))
        AND NOT path IN_LIST quorvane_made_folders)
    list(APPEND quorvane_made_folders "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()

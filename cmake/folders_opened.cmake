cmake_policy(VERSION 3.22)
# Run last by the install: the folders it made, readable by all. mkdir takes the installer's
# umask away from the mode asked for, so a root umask of 077 would hide the quizzes from learners.
foreach(path IN LISTS quorvane_made_folders)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

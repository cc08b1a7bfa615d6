# Where `cmake --install` puts the plug-ins: the folders hosts search under a
# prefix (/usr/lib/vst, /usr/lib/vst3, /usr/lib/lv2, /usr/lib/clap). These are
# lib/ itself, not CMAKE_INSTALL_LIBDIR, which Debian sets to
# lib/<multiarch triplet>, where no host looks.
set(TARNWICK_INSTALL_VST2_DIR lib/vst)
set(TARNWICK_INSTALL_VST3_DIR lib/vst3)
set(TARNWICK_INSTALL_LV2_DIR lib/lv2)
set(TARNWICK_INSTALL_CLAP_DIR lib/clap)

# Folders an install makes get these permissions whatever the umask, so a
# package's contents do not depend on who built it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# tarnwick_install_module(target DESTINATION folder)
#
# Installs a plug-in module. Hosts load modules, they do not run them: like
# other shared objects they are not executable (0644).
function(tarnwick_install_module target)
  cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${ARG_DESTINATION}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

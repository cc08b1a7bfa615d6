# Where `cmake --install` puts the tool and the plug-ins.
#
# On Linux: the folders hosts search under a prefix (/usr/lib/vst,
# /usr/lib/vst3, /usr/lib/lv2, /usr/lib/clap). These are lib/ itself, not
# CMAKE_INSTALL_LIBDIR, which Debian sets to lib/<multiarch triplet>, where no
# host looks.
#
# On Windows the install is the folder a zip unpacks to: the tool and its
# documents at the top, each format's plug-ins in a folder named as the
# system's plug-in folders are (Common Files\VST2, VST3, CLAP), so that each
# can be copied there whole.
if(WIN32)
  set(TARNWICK_INSTALL_BIN_DIR .)
  set(TARNWICK_INSTALL_DOC_DIR .)
  set(TARNWICK_INSTALL_VST2_DIR VST2)
  set(TARNWICK_INSTALL_VST3_DIR VST3)
  set(TARNWICK_INSTALL_CLAP_DIR CLAP)
else()
  include(GNUInstallDirs)
  set(TARNWICK_INSTALL_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(TARNWICK_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
  set(TARNWICK_INSTALL_VST2_DIR lib/vst)
  set(TARNWICK_INSTALL_VST3_DIR lib/vst3)
  set(TARNWICK_INSTALL_LV2_DIR lib/lv2)
  set(TARNWICK_INSTALL_CLAP_DIR lib/clap)
endif()

# The Windows installer records the VST 2.4 folder the user chose in
# HKEY_LOCAL_MACHINE\Software\<key>, value <value>, in the registry view of
# each architecture it installs, so the installed tool of either architecture
# finds the plug-in of its own.
set(TARNWICK_WINDOWS_REGISTRY_KEY Tarnwick)
set(TARNWICK_WINDOWS_VST2_FOLDER_VALUE VST2Folder)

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

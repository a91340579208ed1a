# Run by `cmake --install`: writes Kovi's desktop integration into the
# installed data folder with the installed executable's absolute path, so
# that launchers, link handlers and the session bus (which starts Kovi when
# the desktop searches) find it wherever the prefix is. Expects KOVI_SOURCE,
# KOVI_BINDIR and KOVI_DATADIR; honours DESTDIR.
set(bin "${CMAKE_INSTALL_PREFIX}/${KOVI_BINDIR}/kovi")
if(bin MATCHES "^[A-Za-z0-9/._+-]+$")
  set(exec "${bin}")
else()
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" escaped "${bin}")
  set(exec "\"${escaped}\"")
endif()
set(data "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KOVI_DATADIR}")

function(kovi_write_file path content)
  message(STATUS "Installing: ${path}")
  file(WRITE "${path}" "${content}")
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The .desktop file: the link handler (x-scheme-handler/kovi), "Open with
# Kovi" and the actions, each running the installed executable.
file(READ "${KOVI_SOURCE}/src/app/kovi.desktop" desktop)
string(REPLACE "\nExec=kovi" "\nExec=${exec}" desktop "${desktop}")
string(REPLACE "\nTryExec=kovi" "\nTryExec=${bin}" desktop "${desktop}")
kovi_write_file("${data}/applications/kovi.desktop" "${desktop}")

# The session bus starts Kovi (without its window) when a search provider is called.
file(READ "${KOVI_SOURCE}/src/integration/desktop/app.kovi.Kovi.service.in" service)
string(REPLACE "@KOVI_EXEC@" "${exec}" service "${service}")
kovi_write_file("${data}/dbus-1/services/app.kovi.Kovi.service" "${service}")

# The desktop database maps x-scheme-handler/kovi to the .desktop file; a
# package build (DESTDIR) leaves that to the package's triggers.
find_program(KOVI_UPDATE_DESKTOP_DATABASE update-desktop-database)
if("$ENV{DESTDIR}" STREQUAL "" AND KOVI_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${KOVI_UPDATE_DESKTOP_DATABASE}" "${data}/applications")
endif()

# Install-time script: after a plain install to a prefix, tell the desktop
# about the new desktop file and icons, with whichever tools are present.
# In: PENRILL_DATADIR (relative to the prefix).
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(data "${CMAKE_INSTALL_PREFIX}/${PENRILL_DATADIR}")
find_program(PENRILL_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(PENRILL_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND ${PENRILL_UPDATE_DESKTOP_DATABASE} -q "${data}/applications")
endif()
find_program(PENRILL_UPDATE_ICON_CACHE gtk-update-icon-cache)
if(PENRILL_UPDATE_ICON_CACHE)
  execute_process(COMMAND ${PENRILL_UPDATE_ICON_CACHE} -q -t -f "${data}/icons/hicolor")
endif()

# Install-time script: the command link in bin and the companion Pandoc
# beside the executable. Each link is relative when its target lies under the
# prefix, so that the installed tree can be moved or packaged as it is.
# In: PENRILL_BINDIR, PENRILL_PROGRAM_DIR (relative to the prefix),
# PENRILL_PANDOC (the system's Pandoc, absolute).

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(penrill_link link_dir target_path name)
  cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${target_path}" NORMALIZE under_prefix)
  if(under_prefix)
    cmake_path(RELATIVE_PATH target_path BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${link_dir}"
               OUTPUT_VARIABLE target_path)
  endif()
  set(link "${root}/${link_dir}/${name}")
  file(MAKE_DIRECTORY "${root}/${link_dir}")
  file(REMOVE "${link}")
  message(STATUS "Installing: ${link} -> ${target_path}")
  file(CREATE_LINK "${target_path}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

penrill_link("${PENRILL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${PENRILL_PROGRAM_DIR}/penrill" penrill)
penrill_link("${PENRILL_PROGRAM_DIR}" "${PENRILL_PANDOC}" pandoc)

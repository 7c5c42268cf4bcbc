# The Debian package (`make deb`): the install rules above packed by CPack
# into /usr, with the shared-library dependencies that dpkg-shlibdeps finds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penrill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The penrill developers <maintainers@penrill.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown editor that edits notes as formatted text")
set(CPACK_PACKAGE_DESCRIPTION
    "penrill is a Markdown editor for the desktop. A note opens as formatted text:\n\
headings, lists, tables, code blocks, mathematics and images are edited in\n\
place, and the file is saved back as plain Markdown that keeps the way it\n\
was written. Notes export to HTML and PDF, and through Pandoc to Word,\n\
OpenDocument and RTF.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://penrill.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The companion link in the program's folder points at Debian's Pandoc.
set(CPACK_DEBIAN_PACKAGE_DEPENDS pandoc)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
# The folders the package shares with others stay owned by root: 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

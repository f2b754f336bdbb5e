# The Debian package (`cpack -G DEB` in the build folder): what `cmake --install`
# places, under /usr, with Depends worked out from the libraries the binaries link.
set(CPACK_PACKAGE_NAME turntable)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows a textured model turning in a window")
set(CPACK_PACKAGE_DESCRIPTION
    "turntable opens an 800x600 window, loads the model tiger.x with its textures from
the current folder and shows it turning about the vertical axis until a key is
pressed. It draws on its own software renderer. The package holds the program,
a bundled tiger model, and the tools xmeshinfo (describes X files) and
turntable-frame (draws the program's frame into a PNG file).")
set(TT_PACKAGE_MAINTAINER "turntable maintainers <turntable@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# `make package`: a Debian package of what data/CMakeLists.txt installs, for
# /usr. Its dependencies are worked out by dpkg-shlibdeps from the shared
# libraries the programs link (SDL2, libpng, libgif, the C++ runtime), so they
# name the versions of this system's libraries, as a Debian package's do.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvalene)
set(CPACK_PACKAGE_VENDOR "The Quorvalene developers")
set(CPACK_PACKAGE_CONTACT "The Quorvalene developers <quorvalene@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive 3D picking demo")
set(CPACK_PACKAGE_DESCRIPTION
    "One window shows a white square lying on the ground plane over a blue\n\
background. Click the square and it takes a new colour; drag with the right\n\
button to orbit the camera; turn the wheel to move it nearer or farther.\n\
quorvalene-replay runs the program headless from an input script.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quorvalene_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only what was installed; the build folder's own files stay out.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The Debian package (cpack -G DEB in the build folder): everything that
# cmake --install installs, under /usr. The libraries the programs link are
# found by dpkg-shlibdeps; the whole way (yv) also runs these programs.
set(CPACK_PACKAGE_NAME yv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "YM2413 voice")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes a YM2413 (OPLL) FM chip speak")
set(CPACK_PACKAGE_DESCRIPTION
    "Describes a recorded voice, frame by frame, in tones of the YM2413 FM sound chip: "
    "the tone table builder (bastrel), the converter (korvel), the helpers around them "
    "(pitch tracking, preview through our own emulation of the chip, VGM export, quality "
    "figures, a picture) and yv, which does the whole way in one command.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "YM2413 voice developers <yv@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# yv speak: espeak-ng for --text, the picture script's Python and libraries,
# flock for the first use's lock.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "espeak-ng, python3, python3-matplotlib, python3-numpy, util-linux")
include(CPack)

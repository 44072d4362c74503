# The Debian package, through CPack's DEB generator: `cpack -G DEB` in any
# build directory; scripts/package.sh makes a Release build of its own with
# Debian's hardening flags for it and checks the result with lintian. Its
# dependencies come from dpkg-shlibdeps, which reads what the programs are
# linked against.
set(CPACK_GENERATOR DEB)
# One package of the programs and the Debian forms of the documents
# (cmake/Install.cmake), not the plain documents.
set(CPACK_COMPONENTS_ALL programs debian-docs)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME zingbat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zingbat_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# First line: the synopsis; the rest: the long description, one paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "terminal prank and alarm of random Wild-N-Wacky sounds
ZINGBAT makes the sound card play a stream of random sounds: bursts of random
tones, rising and falling sweeps, mirrored sweeps, short fast tunes and tone
curves from sine, tangent and powers, with every pitch and length as the PC
speaker version made them. It plays a counted number of sounds, or until a
key is pressed, or waits silently for a first key (POUNCE), or becomes a
lock that only a secret key stops (LOUDLOCK). Sound goes through PulseAudio
or PipeWire, or SDL2; with no sound device it rings the terminal bell.
.
zingbat-render, the companion tool, runs the same program in virtual time
and writes what it plays as a trace or a WAV file, or plays one sound, a
tone or a music text through the sound device.")
include(CPack)

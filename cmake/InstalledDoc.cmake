# Writes a document as it is installed: cmake -DIN=FILE -DOUT=FILE
# -DDEBIAN=ON|OFF -P InstalledDoc.cmake. In the tree a document links to the
# man pages' sources, which are not installed as such: those links become
# the pages' names, as man finds them (zingbat(1)). In a Debian package's
# layout the licence and the changelog are Debian's copyright and
# changelog.gz. Every other link points where it points in the tree, and
# the install puts those files there.
file(READ "${IN}" text)
string(REGEX REPLACE "\\[([^]\n]*)\\]\\((\\.\\./)?man/[a-z-]+\\.1\\)" "\\1" text "${text}")
if(DEBIAN)
  string(REPLACE "[LICENSE](LICENSE)" "[copyright](copyright)" text "${text}")
  string(REPLACE "[CHANGELOG.md](CHANGELOG.md)" "[changelog.gz](changelog.gz)" text "${text}")
endif()
file(WRITE "${OUT}" "${text}")

# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` installs
# under /usr into tavrin_VERSION_ARCH.deb. dpkg-shlibdeps turns the programs' shared libraries
# into the package's dependencies; what is used without linking is recommended.
# scripts/package builds only the installed programs and the interface before packing, not
# every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_CONTACT "Tavrin maintainers <maintainers@tavrin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Photo import from camera cards with SHA-256-verified copies")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrin imports photos from camera cards into destination folders with verified copies and \
never overwrites a photo; it scans cards into photo lists, compares RAW and JPG folders, finds \
a client's picks from a list of numbers and exports them. Chinese interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese text, opening files in their viewer, and card auto-open (systemd user units).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils, systemd")
include(CPack)

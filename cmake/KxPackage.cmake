# The Debian package: `cpack -G DEB` in the build folder. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for Debian's multiarch library folder.
# Dependencies come from dpkg-shlibdeps (packages dpkg-dev and file).
set(CPACK_PACKAGE_NAME ${KX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KxSnapPureStor maintainers <maintainers@kxsnappurestor.invalid>"
  CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "snapshot plug-in for Pure Storage arrays, with a reference host and an array simulator")
set(CPACK_PACKAGE_DESCRIPTION
  "libKxSnapPureStor.so, loaded by a backup host, takes, mounts, reverts and deletes FlashArray volume snapshots and FlashBlade NFS file-system snapshots over HTTPS REST. kxsnap plays the backup host (job steps, a demo, check-array for the field); arraysim simulates the arrays on loopback.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the package being built, not on the system.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)

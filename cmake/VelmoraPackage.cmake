# `make package`: a Debian package of what the install puts in place (the tool, the COM run time, the engine
# component with its class registration, the desktop entry, the icons and the AppStream metadata), built by
# CPack. Its name is velmora, its version the project's; the libraries it needs are found by dpkg-shlibdeps.
# The registration names the component relative to its own folder, so the package works from /usr without any
# path of the build machine. tests/e2e/installed_e2e.sh runs an installed copy.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Regular-expression tester")
set(CPACK_PACKAGE_DESCRIPTION "A desktop tool for trying out regular expressions: type a pattern and a
source text, set Global, IgnoreCase and MultiLine, and test, replace or list
the captured groups of every match. Patterns and replacement texts are kept
as histories.")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the private libraries (libvelmora_com.so beside the component) in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_LIBDIR})
# Qt's window-system plugins are a package of their own, which no library of ours links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic")
include(CPack)

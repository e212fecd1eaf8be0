# The Debian packages, cut by CPack's DEB generator from the install rules of
# the top-level CMakeLists.txt (scripts/package.sh runs it):
#   ostrel-gate      component `gate`: the door, its adapter and door command,
#                    manual pages, guides and the example node
#   libdoorterm-dev  component `dev`: the layer's public headers, static
#                    library, CMake package and doorterm.pc
# Both come from one source, ostrel-gate, and share its copyright file and
# changelog.

set(DOOR_DEBIAN_SOURCE ostrel-gate)
set(DOOR_DEBIAN_REVISION 1)
set(DOOR_DEBIAN_MAINTAINER
  "Seed 0a1d6976 maintainers <maintainers@users.noreply.c-seed-0a1d6976.example>")

# The changelog is kept by hand; its newest entry must be this version, or
# the package would claim a history it does not have.
set(door_debian_version ${PROJECT_VERSION}-${DOOR_DEBIAN_REVISION})
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog door_changelog_top LIMIT_COUNT 1)
if(NOT door_changelog_top MATCHES "^${DOOR_DEBIAN_SOURCE} \\(${door_debian_version}\\) ")
  message(FATAL_ERROR "packaging/changelog must begin with an entry for "
    "${DOOR_DEBIAN_SOURCE} (${door_debian_version}); it begins: ${door_changelog_top}")
endif()

# Every Debian package carries its copyright file and changelog in its own
# documentation directory.
door_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz)
foreach(package_component ostrel-gate:gate libdoorterm-dev:dev)
  string(REPLACE ":" ";" package_component ${package_component})
  list(GET package_component 0 package)
  list(GET package_component 1 component)
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The one lintian tag that is known and wanted to stay quiet, and why, in the
# file itself.
install(FILES packaging/ostrel-gate.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ostrel-gate COMPONENT gate)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DOOR_DEBIAN_SOURCE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL gate dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DOOR_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${DOOR_DEBIAN_SOURCE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DOOR_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries the binaries are linked with (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_GATE_PACKAGE_NAME ostrel-gate)
set(CPACK_DEBIAN_GATE_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_GATE_DESCRIPTION "security gate door for bulletin-board systems
A door program that a Linux BBS host starts for one caller. Callers whose
security level is not the flagged one pass straight back to the board;
callers of the flagged level must give an account number and a password.
A caller who fails may leave a message for the sysop and is hung up.
.
The package holds the gate, gate-adapter (which turns the DOOR32.SYS,
DOOR.SYS, DORINFO1.DEF or CHAIN.TXT that Linux BBS hosts write into the
gate's door file), run-gate (the door command every host is given: it runs
the adapter and the gate and passes the gate's exit status on), their
manual pages, a guide to setting the gate up on Linux BBS hosts, and an
example node directory.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdoorterm-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "door terminal layer for bulletin-board door programs
The layer that the gate door is built on, for writing other doors in C++20:
the door state, coded text output to the caller's line and the operator's
screen at once, key waits and line input with carrier, time-limit and idle
watchdogs, and the Linux serial line, pseudo-terminal, socket, console,
clock and file services behind them.
.
The package holds the public headers, the static library, a CMake package
(find_package(doorterm)) and a pkg-config file (doorterm.pc).")

include(CPack)

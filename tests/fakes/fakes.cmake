# The sources of the test fakes (the line, keyboard, clock, waits and the
# platform over them), listed once for the tests and the fuzz build.
set(DOOR_FAKE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp)

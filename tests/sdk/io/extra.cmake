# The SDK I/O tests share the helpers of the core tests.
if(TARGET test_sdk_net)
  target_include_directories(test_sdk_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core)
endif()

# Reactor tests run a second time without the right to real-time scheduling, where the
# workers fall back to the normal policy: both runs must pass alike. A cross-built test runs
# through the emulator here too, since setpriv starts the program itself.
find_program(OSTREL_SETPRIV setpriv)
execute_process(COMMAND id -u OUTPUT_VARIABLE OSTREL_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(reactor_test test_sdk_reactor_loop test_sdk_reactor_workers test_sdk_http_client)
  if(TARGET ${reactor_test} AND OSTREL_SETPRIV AND OSTREL_UID STREQUAL "0")
    add_test(NAME ${reactor_test}_nocap
      COMMAND ${OSTREL_SETPRIV} --inh-caps=-sys_nice --bounding-set=-sys_nice
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${reactor_test}>)
    ostrel_test_env(${reactor_test}_nocap ${reactor_test}_nocap)
    set_tests_properties(${reactor_test}_nocap PROPERTIES TIMEOUT 300 LABELS sdk)
  endif()
endforeach()

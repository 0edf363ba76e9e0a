# Helper program of the client-data tests: runs the process-wide store, lock and logger
# in processes of their own.
add_executable(ostrel_data_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/data_helper.cpp)
target_include_directories(ostrel_data_helper PRIVATE ${CMAKE_CURRENT_LIST_DIR}/helpers)
target_link_libraries(ostrel_data_helper PRIVATE qelclient)
ostrel_warnings(ostrel_data_helper)

foreach(test IN ITEMS test_data_settings test_data_bugreport test_data_lock_serial test_data_logger
    test_data_notifications test_data_serversdata)
  if(TARGET ${test})
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/helpers)
    target_compile_definitions(${test} PRIVATE
      OSTREL_DATA_HELPER_PATH="$<TARGET_FILE:ostrel_data_helper>"
      OSTREL_DATA_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
    add_dependencies(${test} ostrel_data_helper)
  endif()
endforeach()

# The settings test reads a built-in data resource of its own; the program ships none.
if(TARGET test_data_settings)
  set_target_properties(test_data_settings PROPERTIES AUTORCC ON)
  target_sources(test_data_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fixtures/data_fixture.qrc)
endif()

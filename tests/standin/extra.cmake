# The stand-in VPN service: a test double that tests and the demo run start.
add_executable(ostrel-standin-service
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinservice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinservice.h)
set_target_properties(ostrel-standin-service PROPERTIES AUTOMOC ON
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
target_link_libraries(ostrel-standin-service PRIVATE qelclient)
ostrel_warnings(ostrel-standin-service)

# End-to-end tests start the stand-in and the real program: build both first.
if(TARGET ostrel_testsupport)
  add_dependencies(ostrel_testsupport ostrel-standin-service ostrel-cli)
endif()

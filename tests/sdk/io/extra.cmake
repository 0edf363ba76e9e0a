# The SDK I/O tests share the helpers of the core tests.
if(TARGET test_sdk_net)
  target_include_directories(test_sdk_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core)
endif()

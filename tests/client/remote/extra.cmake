# The dashboard client's tests set the settings store's minimum versions through the
# store's test seam, which the client-data tests keep beside them.
foreach(test IN ITEMS test_nodeweb3_serial)
  if(TARGET ${test})
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../data/helpers)
  endif()
endforeach()

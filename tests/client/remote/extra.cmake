# The key-fault tests watch the SDK's key functions through link-time wrappers, which pass
# every call through unless a test arms them.
if(TARGET test_qelcrypt_faults)
  target_link_options(test_qelcrypt_faults PRIVATE
    -Wl,--wrap=qel_enc_key_new_generate -Wl,--wrap=qel_enc_key_delete)
endif()

# The dashboard client's tests set the settings store's minimum versions through the
# store's test seam, which the client-data tests keep beside them.
foreach(test IN ITEMS test_nodeweb3_serial)
  if(TARGET ${test})
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../data/helpers)
  endif()
endforeach()

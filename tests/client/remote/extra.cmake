# The key-fault tests watch the SDK's key functions through link-time wrappers, which pass
# every call through unless a test arms them.
if(TARGET test_qelcrypt_faults)
  target_link_options(test_qelcrypt_faults PRIVATE
    -Wl,--wrap=qel_enc_key_new_generate -Wl,--wrap=qel_enc_key_delete)
endif()

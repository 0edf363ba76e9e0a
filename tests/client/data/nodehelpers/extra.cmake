# Helper program of the payment-history tests: writes and reads the stored history in
# processes of their own.
add_executable(ostrel_node_history_helper ${CMAKE_CURRENT_LIST_DIR}/node_history_helper.cpp)
target_link_libraries(ostrel_node_history_helper PRIVATE qelclient)
ostrel_warnings(ostrel_node_history_helper)

if(TARGET test_data_nodetransactionhistory)
  target_compile_definitions(test_data_nodetransactionhistory PRIVATE
    OSTREL_NODE_HISTORY_HELPER="$<TARGET_FILE:ostrel_node_history_helper>")
  add_dependencies(test_data_nodetransactionhistory ostrel_node_history_helper)
endif()

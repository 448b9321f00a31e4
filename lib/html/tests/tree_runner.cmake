# html5lib_tree_runner: the html5lib tree-construction suite against the parser.
# ctest passes the suite folder beside the checkout; the runner reports itself
# skipped (exit status 77) when that folder is absent, or fails under CI=true.
add_executable(html5lib_tree_runner
  ${CMAKE_CURRENT_LIST_DIR}/tree_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_runner_dat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_runner_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_runner_isolated.cpp)
target_link_libraries(html5lib_tree_runner PRIVATE reporow_html)
add_test(NAME html5lib_tree_construction
         COMMAND html5lib_tree_runner
                 --known-failures ${CMAKE_CURRENT_LIST_DIR}/tree_known_failures.txt
                 ${REPOROW_SHARED_DIR}/html5lib-tests/tree-construction)
set_tests_properties(html5lib_tree_construction PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)

# Tree-construction unit tests (included from lib/html/CMakeLists.txt).
foreach(test tree_tags_test tree_sink_test tree_document_test tree_deep_test tree_soup_test
             tree_lean_test)
  reporow_add_test(${test}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${CMAKE_CURRENT_LIST_DIR}/tree_test_util.cpp
    LIBS reporow_html)
  if(TARGET ${test})
    # The tests reach the tree builder's own headers.
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
    target_compile_definitions(${test} PRIVATE REPOROW_SHARED_DIR="${REPOROW_SHARED_DIR}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/tree_runner.cmake OPTIONAL)

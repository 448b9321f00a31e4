# Tokenizer tests (included by lib/html/CMakeLists.txt when tests are built).

# The html5lib tokenizer conformance runner. It prints a "skipped" line and
# exits 0 when the suite is not there (ctest shows that as skipped), or fails
# under CI=true.
add_executable(html5lib_tokenizer_runner
               tests/tokenizer_runner.cpp tests/tokenizer_recorder.cpp tests/json.cpp)
target_link_libraries(html5lib_tokenizer_runner PRIVATE reporow_html)
target_include_directories(html5lib_tokenizer_runner PRIVATE src)  # char_ref.h
add_test(NAME html5lib_tokenizer
         COMMAND html5lib_tokenizer_runner ${REPOROW_SHARED_DIR}/html5lib-tests/tokenizer
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/tokenizer_known_failures.txt)
set_tests_properties(html5lib_tokenizer PROPERTIES
                     SKIP_REGULAR_EXPRESSION "^html5lib tokenizer tests skipped")

reporow_add_test(html_tokenizer_test
                 SOURCES tests/tokenizer_test.cpp tests/tokenizer_recorder.cpp
                 LIBS reporow_html)
if(TARGET html_tokenizer_test)
  target_compile_definitions(html_tokenizer_test PRIVATE REPOROW_SHARED_DIR="${REPOROW_SHARED_DIR}")
endif()

# The client's tests: unit tests of its pure parts and of the client's own
# rules, and end-to-end tests of the whole client against loopback servers
# through the http_get and http_fetch_many tools.
reporow_add_test(http_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/proxy_test.cpp ${CMAKE_CURRENT_LIST_DIR}/gzip_decoder_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ca_roots_test.cpp ${CMAKE_CURRENT_LIST_DIR}/origin_test.cpp
  LIBS reporow_http ZLIB::ZLIB OpenSSL::Crypto)
target_include_directories(http_unit_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)

# The client's own rules, against a loopback server of the test's own, and
# the option setter that names what libcurl refuses.
find_package(Threads REQUIRED)
reporow_add_test(http_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_test.cpp
  LIBS reporow_http CURL::libcurl Threads::Threads)
target_include_directories(http_client_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)

# GET an address and print its body: the single fetch that reporow makes.
add_executable(http_get ${CMAKE_CURRENT_LIST_DIR}/http_get.cpp)
target_link_libraries(http_get PRIVATE reporow_http)

# Many fetches on one client, each event printed as a line of JSON.
add_executable(http_fetch_many ${CMAKE_CURRENT_LIST_DIR}/http_fetch_many.cpp)
target_link_libraries(http_fetch_many PRIVATE reporow_http)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME http_e2e
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_http.py)
set_tests_properties(http_e2e PROPERTIES
  ENVIRONMENT "HTTP_GET=$<TARGET_FILE:http_get>;PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 180)
add_test(NAME http_client_e2e
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_client.py)
set_tests_properties(http_client_e2e PROPERTIES
  ENVIRONMENT
    "HTTP_FETCH_MANY=$<TARGET_FILE:http_fetch_many>;HTTP_GET=$<TARGET_FILE:http_get>;PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 180)

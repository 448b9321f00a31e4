# Tree-construction unit tests (included from lib/html/CMakeLists.txt).
include(${CMAKE_CURRENT_LIST_DIR}/tree_runner.cmake OPTIONAL)

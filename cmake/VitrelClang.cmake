# Clang with Debian's libstdc++ 12 and gemmi 0.5 headers (the fuzz build).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()

# Clang 14 lacks the builtin libstdc++ 12's std::source_location needs.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/clang14_source_location.hpp>")
endif()

# gemmi's cif::Block defines its constructors inline while Item is still
# incomplete; in C++20 clang instantiates the constexpr ~vector<Item> right
# there and fails (GCC waits). A copy of the headers with the two constructors
# moved below Item, in the build folder, stands in for the system ones.
set(gemmi_copy ${CMAKE_BINARY_DIR}/gemmi-for-clang)
file(READ ${GEMMI_INCLUDE_DIR}/gemmi/cifdoc.hpp cifdoc)
set(inline_constructors "  explicit Block(const std::string& name_) : name(name_) {}\n  Block() {}\n")
string(FIND "${cifdoc}" "${inline_constructors}" at)
if(at EQUAL -1)
  message(STATUS "gemmi: cif::Block has no inline constructors to move; using the system headers")
  return()
endif()
string(REPLACE "${inline_constructors}" "  explicit Block(const std::string& name_);\n  Block();\n" cifdoc "${cifdoc}")
string(REPLACE "struct ItemSpan {"
  "inline Block::Block(const std::string& name_) : name(name_) {}\ninline Block::Block() {}\n\nstruct ItemSpan {"
  cifdoc "${cifdoc}")
file(COPY ${GEMMI_INCLUDE_DIR}/gemmi DESTINATION ${gemmi_copy})
file(WRITE ${gemmi_copy}/gemmi/cifdoc.hpp "${cifdoc}")
set_target_properties(vitrel_gemmi PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${gemmi_copy}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${gemmi_copy})

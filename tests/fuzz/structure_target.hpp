#pragma once
// The path every structure fuzz target takes: the input becomes a file of the
// given extension, is opened through the file facade as the command line tool
// opens it, and each frame read is put through what a user does next.
#include <optional>
#include <string>
#include <string_view>

namespace vitrel::fuzz {

// `elements`: text of the ".elm" file written beside a cfg input (none when
// absent; the cfg is then read with the symbols a user would type instead).
void run_structure_input(std::string_view bytes, const std::string& extension,
                         std::optional<std::string_view> elements = std::nullopt);

}  // namespace vitrel::fuzz

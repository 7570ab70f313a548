#pragma once
// Reader and writer of INI files in the layout of Python's configobj: sections
// "[name]" (nested "[[name]]"), "key = value" lines, comma-separated lists with
// a trailing comma for one element, quoting only where a value needs it, and
// comments kept in place so that a file edited by hand survives a rewrite.
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vitrel::config {

// A line the reader cannot make sense of.
class IniSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that cannot be written so that it reads back (a list element holding
// both quote characters or a line break).
class IniQuoteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value: a text or a list of texts.
using IniValue = std::variant<std::string, std::vector<std::string>>;

class IniSection {
 public:
  explicit IniSection(std::string name = "", int depth = 0) : name_(std::move(name)), depth_(depth) {}

  const std::string& name() const { return name_; }
  int depth() const { return depth_; }

  // Keys and subsections in file order; keys are always written first.
  const std::vector<std::string>& scalars() const { return scalars_; }
  std::vector<std::string> section_names() const;

  const IniValue* find(const std::string& key) const;
  // Replaces the value in place or appends the key; a subsection of the same
  // name is dropped.
  void set(const std::string& key, IniValue value);

  const IniSection* find_section(const std::string& name) const;
  IniSection* find_section(const std::string& name);
  // The subsection of that name, appended when missing; a key of the same name
  // is dropped.
  IniSection& section(const std::string& name);
  const std::vector<IniSection>& sections() const { return sections_; }

  // Whole-line comments (and blank lines) before an entry, and the comment at
  // the end of its line.
  std::map<std::string, std::vector<std::string>> comments;
  std::map<std::string, std::string> inline_comments;

 private:
  friend class IniFile;
  void remove_key(const std::string& key);
  void remove_section(const std::string& name);

  std::string name_;
  int depth_;
  std::vector<std::string> scalars_;
  std::map<std::string, IniValue> values_;
  std::vector<IniSection> sections_;
};

class IniFile : public IniSection {
 public:
  IniFile() = default;

  // Throws IniSyntaxError naming the line.
  static IniFile parse(std::string_view text);
  // Throws std::filesystem::filesystem_error when the file cannot be read.
  static IniFile load(const std::filesystem::path& path);

  // The file text; throws IniQuoteError for a value that cannot be quoted.
  std::string text() const;
  // Throws std::filesystem::filesystem_error when the file cannot be written.
  void write(const std::filesystem::path& path) const;

  std::vector<std::string> initial_comment;
  std::vector<std::string> final_comment;
  std::string indent_type;     // taken from the first indented line read
  std::string newline = "\n";  // taken from the first line ending read

 private:
  void write_section(const IniSection& section, std::vector<std::string>& out) const;
};

// Writes a text as configobj quotes it: bare when it reads back unchanged,
// else in double (or single) quotes; `multiline` allows triple quotes.
std::string quote_ini_text(const std::string& value, bool multiline);

}  // namespace vitrel::config

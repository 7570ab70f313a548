/*
 * Turns INI text into a tree of sections and back while keeping comments and the order of keys.
 * Parsing cuts the text into lines, gathers blank and comment lines, and tries each remaining line
 * first as a section header, then as a key; a vector of open sections tells where the entry
 * belongs. Writing walks the same tree, quotes values the reader would otherwise split or trim,
 * and reuses the indentation and line ending noted while parsing. Within a section a name is
 * either a key or a subsection, because both kinds share the comment maps.
 */
#include "config/ini_file.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace vitrel::config {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view rstrip(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Gives s.size() when only blanks remain, so callers compare the result with the size before
// indexing.
std::size_t skip_spaces(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
  return pos;
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Quotes around a whole value are removed; anything else is kept as written.
std::string unquote(std::string_view value) {
  // A lone quote character equals itself at both ends and gives an empty text.
  if (value.size() >= 1 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
    return std::string(value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view{});
  }
  return std::string(value);
}

struct ParsedValue {
  IniValue value;
  std::string comment;
};

// A one-line value: a text, a list ("a, b", "a," or ","), each element bare or
// quoted, optionally followed by a "#" comment.
std::optional<ParsedValue> parse_value(std::string_view v) {
  // For "a, b # c" the first pass stores "a" and sets is_list, the second reads "b", and the
  // result is the list {a, b} with the comment "# c".
  std::vector<std::string> items;
  bool is_list = false;
  std::size_t pos = 0;
  const std::size_t n = v.size();
  for (;;) {
    // Reached with an empty value, which gives an empty text, or after a trailing comma, where
    // "a," gives the one-element list {a}.
    if (pos == n || v[pos] == '#') {
      std::string comment(v.substr(pos));
      if (is_list) return ParsedValue{std::move(items), std::move(comment)};
      return ParsedValue{std::string(), std::move(comment)};
    }
    if (v[pos] == ',') {
      if (is_list) return std::nullopt;  // ",," or a comma after a trailing comma
      std::size_t after = skip_spaces(v, pos + 1);
      if (after == n || v[after] == '#') return ParsedValue{std::vector<std::string>{}, std::string(v.substr(after))};
      return std::nullopt;
    }
    std::string item;
    if (v[pos] == '"' || v[pos] == '\'') {
      // The shortest quoted text after which the value can go on.
      std::size_t close = pos;
      bool found = false;
      // Starting at close + 1 keeps the opening quote from matching itself. In "a" b", c the quote
      // after a is followed by b and is passed over; the next one stands before a comma, so the
      // item is a" b.
      while ((close = v.find(v[pos], close + 1)) != std::string_view::npos) {
        std::size_t after = skip_spaces(v, close + 1);
        if (after == n || v[after] == '#' || v[after] == ',') {
          found = true;
          break;
        }
      }
      if (!found) return std::nullopt;
      item = unquote(v.substr(pos, close + 1 - pos));
      pos = close + 1;
    } else {
      // Only a comma or "#" ends a bare item, so quotes inside it, as in it's, stay part of the
      // text.
      std::size_t end = pos;
      while (end < n && v[end] != ',' && v[end] != '#') ++end;
      item = std::string(rstrip(v.substr(pos, end - pos)));
      pos = end;
    }
    pos = skip_spaces(v, pos);
    if (pos < n && v[pos] == ',') {
      items.push_back(std::move(item));
      is_list = true;
      pos = skip_spaces(v, pos + 1);
      continue;
    }
    // Both branches above stop at the end, a comma or "#", and the comma has been handled, so what
    // is left is empty or a comment.
    std::string comment(v.substr(pos));
    if (is_list) {
      items.push_back(std::move(item));
      return ParsedValue{std::move(items), std::move(comment)};
    }
    return ParsedValue{std::move(item), std::move(comment)};
  }
}

// "key = value": indentation, key (bare or quoted) and the text after "=".
struct KeyLine {
  std::string indent;
  // Still carries its quotes; parse() removes them before looking for duplicates.
  std::string key;
  std::string value;
};

std::optional<KeyLine> match_key_line(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_space(line[start])) ++start;
  std::string_view rest = line.substr(start);
  if (rest.empty() || rest.front() == '=') return std::nullopt;
  std::size_t equals = std::string_view::npos;
  std::string_view key;
  if (rest.front() == '"' || rest.front() == '\'') {
    std::size_t close = 0;
    // A closing quote counts only when "=" follows, so "a=b" = c has the key "a=b". If none does,
    // the line is no key line; there is no second try as a bare key.
    while ((close = rest.find(rest.front(), close + 1)) != std::string_view::npos) {
      std::size_t after = skip_spaces(rest, close + 1);
      if (after < rest.size() && rest[after] == '=') {
        equals = after;
        key = rest.substr(0, close + 1);
        break;
      }
    }
  } else {
    // The first "=" splits a bare key from its value: a = b = c gives the key a and the value "b =
    // c".
    equals = rest.find('=');
    if (equals != std::string_view::npos) key = rstrip(rest.substr(0, equals));
  }
  if (equals == std::string_view::npos) return std::nullopt;
  std::size_t value_start = skip_spaces(rest, equals + 1);
  // Trailing blanks stay in the value because they belong to the text when a triple-quoted value
  // continues on the next line.
  return KeyLine{std::string(line.substr(0, start)), std::string(key), std::string(rest.substr(value_start))};
}

// "[name]", "[[name]]" ...: indentation, depth, name and trailing comment.
struct SectionLine {
  std::string indent;
  int depth = 0;
  std::string name;
  std::string comment;
};

// Whether `s` from `pos` is one or more "]" (blanks allowed) then an optional
// comment; gives the number of "]" and where the comment starts.
std::optional<std::pair<int, std::size_t>> closing_brackets(std::string_view s, std::size_t pos) {
  int count = 0;
  for (;;) {
    // Blanks are skipped before each bracket, so "] ] # c" counts 2 and reports the position of
    // "#".
    std::size_t next = skip_spaces(s, pos);
    if (next < s.size() && s[next] == ']') {
      ++count;
      pos = next + 1;
      continue;
    }
    if (count == 0) return std::nullopt;
    if (next == s.size() || s[next] == '#') return std::make_pair(count, next);
    return std::nullopt;
  }
}

// Gives nothing when the line does not start with "[" or has no valid closing, and parse() then
// tries it as a key line. Unequal bracket counts, as in "[[a]", throw instead.
std::optional<SectionLine> match_section_line(std::string_view line, std::size_t line_number) {
  std::size_t start = 0;
  while (start < line.size() && is_space(line[start])) ++start;
  if (start == line.size() || line[start] != '[') return std::nullopt;
  int open = 0;
  std::size_t pos = start;
  while (pos < line.size() && line[pos] == '[') {
    ++open;
    pos = skip_spaces(line, pos + 1);
  }
  // Takes the shortest name after which only closing brackets and a comment follow: "[a]b]" is the
  // section a]b. As closing_brackets skips leading blanks, "[ a ]" gives the name a without its
  // trailing blank.
  for (std::size_t end = pos; end <= line.size(); ++end) {
    auto close = closing_brackets(line, end);
    if (!close) continue;
    if (close->first != open) {
      throw IniSyntaxError(fmt::format("Cannot compute the section depth at line {}.", line_number));
    }
    return SectionLine{std::string(line.substr(0, start)), open, unquote(line.substr(pos, end - pos)),
                       std::string(line.substr(close->second))};
  }
  return std::nullopt;
}

// A value in triple quotes, perhaps over several lines; advances `index` to
// its last line.
ParsedValue parse_multiline(const std::vector<std::string>& lines, std::size_t& index, std::string_view value) {
  const std::string quote(value.substr(0, 3));
  // Taken before index moves, so errors name the line where the value begins, not the one where
  // reading stopped.
  const std::size_t first_line = index + 1;
  auto error = [&] { return IniSyntaxError(fmt::format("Parse error in value at line {}.", first_line)); };
  auto closing_then_comment = [&](std::string_view text, std::size_t from) -> std::optional<std::pair<std::size_t, std::string>> {
    // Stepping by one character lets a text end in its own quote character: in '''a'''' the first
    // match is followed by another quote, the next one ends the line, and the text is a'.
    for (std::size_t close = text.find(quote, from); close != std::string_view::npos; close = text.find(quote, close + 1)) {
      std::size_t after = skip_spaces(text, close + 3);
      if (after == text.size() || text[after] == '#') return std::make_pair(close, std::string(text.substr(after)));
    }
    return std::nullopt;
  };
  // The search starts at 3 to pass over the opening quotes.
  if (auto single = closing_then_comment(value, 3)) {
    return ParsedValue{std::string(value.substr(3, single->first - 3)), single->second};
  }
  // Closing quotes followed by something other than a comment, as in '''a''' b, are an error and
  // do not continue the value on the next line.
  if (value.find(quote, 3) != std::string_view::npos) throw error();
  std::string text(value.substr(3));
  while (++index < lines.size()) {
    const std::string& line = lines[index];
    // The stored lines have no endings, so the text is joined with "\n" even when the file uses
    // "\r\n".
    text += '\n';
    if (line.find(quote) == std::string::npos) {
      text += line;
      continue;
    }
    auto last = closing_then_comment(line, 0);
    if (!last) throw error();
    text += line.substr(0, last->first);
    return ParsedValue{std::move(text), last->second};
  }
  // The input ended before the closing quotes.
  throw error();
}

// Parsed comments start with "#", so the last form serves comments put into the public map without
// one. With an empty indent_type the comment directly follows the value, as in a = b# c, which
// still parses because "#" ends a bare item.
std::string handle_comment(const std::string& indent_type, const std::string& comment) {
  if (comment.empty()) return "";
  if (comment.front() == '#') return indent_type + comment;
  return indent_type + " # " + comment;
}

// Drops the old indentation, since write_section() adds that of the entry's depth, and marks plain
// text with "#" so that it is not read back as an entry.
std::string comment_line(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_space(line[start])) ++start;
  std::string text(line.substr(start));
  if (!text.empty() && text.front() != '#') text = "# " + text;
  return text;
}

// Keys and section names: quoted like list elements, and also when they hold
// "=" or brackets, which would end them early when read back.
std::string quote_name(const std::string& name) {
  if (name.find_first_of("=[]") != std::string::npos) {
    if (name.find('"') == std::string::npos) return "\"" + name + "\"";
    if (name.find('\'') == std::string::npos) return "'" + name + "'";
    throw IniQuoteError(fmt::format("Value \"{}\" cannot be safely quoted.", name));
  }
  return quote_ini_text(name, false);
}

// The comma is what tells a list from a text: {} becomes ",", {a} becomes "a," and {a, b} becomes
// "a, b". Elements never get triple quotes, which parse() recognizes only at the start of a whole
// value.
std::string quote_value(const IniValue& value) {
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    if (list->empty()) return ",";
    if (list->size() == 1) return quote_ini_text(list->front(), false) + ",";
    std::string out;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ", ";
      out += quote_ini_text((*list)[i], false);
    }
    return out;
  }
  return quote_ini_text(std::get<std::string>(value), true);
}

}  // namespace

std::string quote_ini_text(const std::string& value, bool multiline) {
  // Also needed in lists, where an empty element written bare would leave two commas in a row,
  // which parse_value() rejects. The front() and back() calls below rely on a non-empty value.
  if (value.empty()) return "\"\"";
  const bool single_quote = contains(value, '\'');
  const bool double_quote = contains(value, '"');
  const bool line_break = contains(value, '\n');
  auto cannot_quote = [&] { return IniQuoteError(fmt::format("Value \"{}\" cannot be safely quoted.", value)); };
  auto single_quotes = [&]() -> std::string {
    // Reached only when the text cannot stay bare: the list element a"b'c holds both quote
    // characters yet is written as it is, while a"b',c throws.
    if (single_quote && double_quote) throw cannot_quote();
    return double_quote ? "'" + value + "'" : "\"" + value + "\"";
  };
  // With multiline set, it's "x" holds both quote characters and is written as '''it's "x"'''.
  const bool need_triple = multiline && ((single_quote && double_quote) || line_break);
  if (need_triple) {
    if (contains(value, "\"\"\"") && contains(value, "'''")) throw cannot_quote();
    // ''' is the usual choice; """ only for a text that holds '''.
    return contains(value, "'''") ? "\"\"\"" + value + "\"\"\"" : "'''" + value + "'''";
  }
  if (line_break) throw cannot_quote();
  constexpr std::string_view edge_chars = " \r\n\v\t'\"";
  // A space at either end would be trimmed on reading, a leading quote would open a quoted text, a
  // comma would make a list and "#" would start a comment.
  const bool bare = !contains(edge_chars, value.front()) && !contains(edge_chars, value.back()) &&
                    !contains(value, ',') && !contains(value, '#');
  return bare ? value : single_quotes();
}

std::vector<std::string> IniSection::section_names() const {
  std::vector<std::string> names;
  for (const auto& section : sections_) names.push_back(section.name());
  return names;
}

// The pointer refers into the map: adding other keys leaves it valid, removing this key does not.
const IniValue* IniSection::find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void IniSection::set(const std::string& key, IniValue value) {
  remove_section(key);
  auto [it, inserted] = values_.insert_or_assign(key, std::move(value));
  // A key that already exists keeps its place in the order, and its comments are left alone.
  if (inserted) scalars_.push_back(key);
}

const IniSection* IniSection::find_section(const std::string& name) const {
  auto it = std::find_if(sections_.begin(), sections_.end(), [&](const IniSection& s) { return s.name() == name; });
  return it == sections_.end() ? nullptr : &*it;
}

IniSection* IniSection::find_section(const std::string& name) {
  // The cast only takes back the const added by as_const; the object itself is not const here.
  return const_cast<IniSection*>(std::as_const(*this).find_section(name));
}

IniSection& IniSection::section(const std::string& name) {
  if (IniSection* existing = find_section(name)) return *existing;
  remove_key(name);
  // Appending may move the sibling sections, so references to them obtained earlier must not be
  // used afterwards.
  sections_.emplace_back(name, depth_ + 1);
  return sections_.back();
}

void IniSection::remove_key(const std::string& key) {
  if (values_.erase(key) == 0) return;
  // values_ and scalars_ hold the same keys, so the find always succeeds; erasing at end() would
  // be undefined.
  scalars_.erase(std::find(scalars_.begin(), scalars_.end(), key));
  comments.erase(key);
  inline_comments.erase(key);
}

void IniSection::remove_section(const std::string& name) {
  auto it = std::find_if(sections_.begin(), sections_.end(), [&](const IniSection& s) { return s.name() == name; });
  // Leaving early matters to set(), which calls this for every key: the comments of an existing
  // key with that name must survive.
  if (it == sections_.end()) return;
  // Later siblings move down one place, which invalidates pointers to them.
  sections_.erase(it);
  comments.erase(name);
  inline_comments.erase(name);
}

IniFile IniFile::parse(std::string_view text) {
  IniFile file;
  // Drops a UTF-8 byte order mark, which would otherwise become part of the first line's content.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  bool newline_known = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Must look before the "\r" is stripped below. Text without a line break keeps the default
    // "\n".
    if (!newline_known && end != std::string_view::npos) {
      file.newline = !line.empty() && line.back() == '\r' ? "\r\n" : "\n";
      newline_known = true;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  bool indent_known = false;
  // Called for section and key lines only, so an indented comment does not set the indentation.
  auto note_indent = [&](const std::string& indent) {
    if (!indent.empty() && !indent_known) {
      file.indent_type = indent;
      indent_known = true;
    }
  };
  // chain[d] is the open section at depth d; only the last section of each
  // level is ever open, so these pointers stay valid while we append.
  std::vector<IniSection*> chain{&file};
  std::vector<std::string> comment_list;
  bool done_start = false;
  // Delays clearing comment_list until the next line, and after the loop tells whether the list
  // holds trailing comments or those already given to the last entry.
  bool reset_comment = false;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (reset_comment) comment_list.clear();
    const std::string& line = lines[index];
    const std::size_t line_number = index + 1;
    std::string_view stripped = strip(line);
    if (stripped.empty() || stripped.front() == '#') {
      reset_comment = false;
      comment_list.push_back(line);
      continue;
    }
    if (!done_start) {
      // Comments above the first entry belong to the file, so that entry starts with none of its
      // own.
      file.initial_comment = comment_list;
      comment_list.clear();
      done_start = true;
    }
    reset_comment = true;

    if (auto marker = match_section_line(line, line_number)) {
      note_indent(marker->indent);
      const int current_depth = static_cast<int>(chain.size()) - 1;
      // A header may go only one level deeper: after "[a]", "[[b]]" is accepted and "[[[c]]]"
      // throws. Going up any number of levels is allowed.
      if (marker->depth > current_depth + 1) {
        throw IniSyntaxError(fmt::format("Section too nested at line {}.", line_number));
      }
      IniSection& parent = *chain[marker->depth - 1];
      if (parent.find(marker->name) || parent.find_section(marker->name)) {
        throw IniSyntaxError(fmt::format("Duplicate section name at line {}.", line_number));
      }
      // Closes the previous sibling and everything below it before section() appends, which may
      // move those siblings and leave their pointers dangling. The depth check above means this
      // only shrinks the vector or keeps its size.
      chain.resize(marker->depth);
      IniSection& section = parent.section(marker->name);
      parent.inline_comments[marker->name] = marker->comment;
      parent.comments[marker->name] = comment_list;
      chain.push_back(&section);
      continue;
    }

    auto key_line = match_key_line(line);
    if (!key_line) {
      throw IniSyntaxError(fmt::format("Invalid line \"{}\" (neither section nor key) at line {}.", line, line_number));
    }
    note_indent(key_line->indent);
    ParsedValue parsed;
    std::string_view raw = key_line->value;
    // Has to come before parse_value(), which would take '''a''' as a text in single quotes and
    // give ''a''. parse_multiline() also moves index, so the loop goes on after the value's last
    // line.
    if (raw.substr(0, 3) == "\"\"\"" || raw.substr(0, 3) == "'''") {
      parsed = parse_multiline(lines, index, raw);
    } else if (auto value = parse_value(raw)) {
      parsed = std::move(*value);
    } else {
      throw IniSyntaxError(fmt::format("Parse error in value at line {}.", line_number));
    }
    std::string key = unquote(key_line->key);
    IniSection& section = *chain.back();
    // Compared without quotes, so a and "a" count as the same key.
    if (section.find(key) || section.find_section(key)) {
      throw IniSyntaxError(fmt::format("Duplicate keyword name at line {}.", line_number));
    }
    section.set(key, std::move(parsed.value));
    section.inline_comments[key] = parsed.comment;
    section.comments[key] = comment_list;
  }
  // A file with only comments and blank lines never reaches the first-entry step, so its lines are
  // still in comment_list.
  if (file.scalars().empty() && file.sections().empty() && file.initial_comment.empty()) {
    file.initial_comment = comment_list;
  } else if (!reset_comment) {
    file.final_comment = comment_list;
  }
  return file;
}

IniFile IniFile::load(const std::filesystem::path& path) {
  // Binary mode keeps "\r" visible to parse() on platforms that translate line endings.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
  }
  std::ostringstream text;
  // An empty file sets the fail state of this stream only; str() still gives an empty text, which
  // parses to an empty file.
  text << in.rdbuf();
  return parse(text.str());
}

void IniFile::write_section(const IniSection& section, std::vector<std::string>& out) const {
  std::string indent;
  // Contents are indented once per depth while a header is written by its parent: "[a]" stands
  // flush, its keys and "[[b]]" have one indent, and the keys of b two.
  for (int i = 0; i < section.depth(); ++i) indent += indent_type;
  auto write_comments = [&](const std::string& entry) {
    auto it = section.comments.find(entry);
    if (it == section.comments.end()) return;
    for (const std::string& line : it->second) out.push_back(indent + comment_line(line));
  };
  auto inline_comment = [&](const std::string& entry) {
    auto it = section.inline_comments.find(entry);
    return it == section.inline_comments.end() ? std::string() : handle_comment(indent_type, it->second);
  };
  // Keys must precede subsections, because a key written after a subsection's header would be read
  // back as part of that subsection.
  for (const std::string& key : section.scalars()) {
    write_comments(key);
    out.push_back(indent + quote_name(key) + " = " + quote_value(*section.find(key)) + inline_comment(key));
  }
  for (const IniSection& child : section.sections()) {
    write_comments(child.name());
    const std::string open(child.depth(), '['), close(child.depth(), ']');
    out.push_back(indent + open + quote_name(child.name()) + close + inline_comment(child.name()));
    write_section(child, out);
  }
}

std::string IniFile::text() const {
  std::vector<std::string> out;
  // Unlike comment_line(), keeps the line's own indentation.
  auto whole_comment = [](const std::string& line) {
    std::string_view stripped = strip(line);
    return !stripped.empty() && stripped.front() != '#' ? "# " + line : line;
  };
  for (const std::string& line : initial_comment) out.push_back(whole_comment(line));
  write_section(*this, out);
  for (const std::string& line : final_comment) out.push_back(whole_comment(line));
  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += newline;
    result += out[i];
  }
  // Adds an ending only when the joined text lacks one: "a = 1" followed by a blank line already
  // joins to "a = 1" plus newline. With nothing to write, the result is a single newline.
  if (result.size() < newline.size() || result.compare(result.size() - newline.size(), newline.size(), newline) != 0) {
    result += newline;
  }
  return result;
}

void IniFile::write(const std::filesystem::path& path) const {
  // Built before the file is opened, since opening truncates it: a value that cannot be quoted
  // then throws with the old content still in place.
  const std::string content = text();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << content;
  // Closing flushes the buffer, so a late write failure shows up in the check below instead of
  // being lost in the destructor.
  if (out) out.close();
  if (!out) {
    throw std::filesystem::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
  }
}

}  // namespace vitrel::config

/*
 * Moves settings between the fields of Configuration and the texts of an INI file. One table of
 * keys pairs each field with a codec that formats, parses and names its type, and reading, writing
 * and the type file all go through it. Entries of the file without a field go to kept_, and values
 * that fail their type check go to overrides_, so that a save can put both back. A save loads the
 * file on disk first and merges into it, which lets its comments and unknown entries survive. The
 * process-wide instance is read once, on the first call of config(), and that read writes the
 * defaults if either file is missing.
 */
#include "config/configuration.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::config {

namespace {

// Text form and type check of one field type, as configobj's validator sees it.
template <typename T>
struct Codec;

// The range check comes before the cast, so "3000000000" fails the type check instead of wrapping
// to some other int.
template <>
struct Codec<int> {
  static constexpr const char* type_name = "integer";
  static constexpr const char* element_name = "int";
  static std::string text(int value) { return std::to_string(value); }
  static std::optional<int> parse(const std::string& text) {
    auto value = util::parse_integer(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(*value);
  }
};

template <>
struct Codec<double> {
  static constexpr const char* type_name = "float";
  static constexpr const char* element_name = "float";
  static std::string text(double value) { return util::repr_double(value); }
  static std::optional<double> parse(const std::string& text) { return util::parse_double(text); }
};

// Parsing a text never fails here, so a string field rejects a value only when the file holds a
// list for it.
template <>
struct Codec<std::string> {
  static constexpr const char* type_name = "string";
  static constexpr const char* element_name = "string";
  static std::string text(const std::string& value) { return value; }
  static std::optional<std::string> parse(const std::string& text) { return text; }
};

template <>
struct Codec<bool> {
  static constexpr const char* type_name = "boolean";
  static constexpr const char* element_name = "bool";
  static std::string text(bool value) { return value ? "True" : "False"; }
  static std::optional<bool> parse(const std::string& text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "true" || lower == "on" || lower == "yes" || lower == "1") return true;
    if (lower == "false" || lower == "off" || lower == "no" || lower == "0") return false;
    return std::nullopt;
  }
};

// `out` is assigned only after a successful parse. Configuration::read relies on this: after a
// failure it reads the field again to learn which value stayed in force.
template <typename T>
struct ScalarCodec {
  static std::string type() { return Codec<T>::type_name; }
  static IniValue format(const T& value) { return Codec<T>::text(value); }
  static bool parse(const IniValue& value, T& out) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return false;  // a list where one value belongs
    auto parsed = Codec<T>::parse(*text);
    if (parsed) out = *parsed;
    return parsed.has_value();
  }
};

// Serves both std::vector and std::array; whether push_back compiles for the container tells the
// two apart. The type name is built from the element, so std::array<int, 2> gives "int_list".
template <typename Container>
struct ListCodec {
  using Element = typename Container::value_type;
  static std::string type() { return std::string(Codec<Element>::element_name) + "_list"; }
  static IniValue format(const Container& values) {
    std::vector<std::string> texts;
    for (const auto& value : values) texts.push_back(Codec<Element>::text(value));
    return texts;
  }
  static bool parse(const IniValue& value, Container& out) {
    const auto* texts = std::get_if<std::vector<std::string>>(&value);
    if (!texts) return false;  // a single text is no list
    // Elements are collected in a temporary, so a bad third number in a colour does not leave the
    // field with two new components and one old one.
    Container parsed{};
    if constexpr (requires(Container c) { c.push_back(Element{}); }) {
      parsed.reserve(texts->size());
    } else if (texts->size() != parsed.size()) {
      return false;  // fixed-length fields (colours, sizes) need every element
    }
    for (std::size_t i = 0; i < texts->size(); ++i) {
      auto element = Codec<Element>::parse((*texts)[i]);
      if (!element) return false;
      if constexpr (requires(Container c) { c.push_back(Element{}); }) parsed.push_back(*element);
      else parsed[i] = *element;
    }
    out = std::move(parsed);
    return true;
  }
};

// Picks the codec from the field's declared type: arrays and vectors match the specialisations
// below, and the rest are single values.
template <typename T>
struct FieldCodec : ScalarCodec<T> {};
template <typename T, std::size_t N>
struct FieldCodec<std::array<T, N>> : ListCodec<std::array<T, N>> {};
template <typename T>
struct FieldCodec<std::vector<T>> : ListCodec<std::vector<T>> {};

// One key of the tree: where it lives, its type name, and how to read and
// write the field.
struct Key {
  std::string section;  // empty for top-level keys
  std::string name;
  std::string type;
  std::function<IniValue(const Configuration&)> get;
  // Returns false and leaves the field as it was when the value has the wrong form or type.
  std::function<bool(Configuration&, const IniValue&)> set;
};

// T is deduced from the member pointer, so changing a field's type in the class also changes how
// it is parsed and the type name written to "config.spec".
template <typename T>
Key top_key(const char* name, T Configuration::*field) {
  using C = FieldCodec<T>;
  return Key{"", name, C::type(), [field](const Configuration& c) { return C::format(c.*field); },
             [field](Configuration& c, const IniValue& v) { return C::parse(v, c.*field); }};
}

// Chains two member pointers: `c.*node.*field` groups as `(c.*node).*field`, for example first
// Colors, then background within it.
template <typename S, typename T>
Key section_key(const char* section, S Configuration::*node, const char* name, T S::*field) {
  using C = FieldCodec<T>;
  return Key{section, name, C::type(), [node, field](const Configuration& c) { return C::format(c.*node.*field); },
             [node, field](Configuration& c, const IniValue& v) { return C::parse(v, c.*node.*field); }};
}

// A field missing from this table is neither read nor written. The order of the rows does not
// matter to the file, as copy_into sorts the names. The table is built on first use and never
// changes afterwards, so pointers to its rows stay valid.
const std::vector<Key>& keys() {
  static const std::vector<Key> table = {
      top_key("window_position", &Configuration::window_position),
      top_key("recent_files", &Configuration::recent_files),
      top_key("max_files", &Configuration::max_files),
      section_key("Colors", &Configuration::Colors, "surface_cavity", &ColorsSection::surface_cavity),
      section_key("Colors", &Configuration::Colors, "domain", &ColorsSection::domain),
      section_key("Colors", &Configuration::Colors, "center_cavity", &ColorsSection::center_cavity),
      section_key("Colors", &Configuration::Colors, "background", &ColorsSection::background),
      section_key("Colors", &Configuration::Colors, "bounding_box", &ColorsSection::bounding_box),
      section_key("Colors", &Configuration::Colors, "bonds", &ColorsSection::bonds),
      section_key("OpenGL", &Configuration::OpenGL, "gl_window_size", &OpenGLSection::gl_window_size),
      section_key("OpenGL", &Configuration::OpenGL, "atom_radius", &OpenGLSection::atom_radius),
      section_key("OpenGL", &Configuration::OpenGL, "bond_radius", &OpenGLSection::bond_radius),
      section_key("Computation", &Configuration::Computation, "std_cutoff_radius",
                  &ComputationSection::std_cutoff_radius),
      section_key("Computation", &Configuration::Computation, "std_resolution", &ComputationSection::std_resolution),
      section_key("Computation", &Configuration::Computation, "max_cachefiles", &ComputationSection::max_cachefiles),
      section_key("Path", &Configuration::Path, "cache_dir", &PathSection::cache_dir),
      section_key("Path", &Configuration::Path, "ffmpeg", &PathSection::ffmpeg),
      section_key("Path", &Configuration::Path, "result_dir", &PathSection::result_dir),
  };
  return table;
}

const Key* find_key(const std::string& section, const std::string& name) {
  for (const Key& key : keys()) {
    if (key.section == section && key.name == name) return &key;
  }
  return nullptr;
}

bool is_tree_section(const std::string& name) {
  return std::any_of(keys().begin(), keys().end(), [&](const Key& key) { return key.section == name; });
}

bool is_top_key(const std::string& name) { return find_key("", name) != nullptr; }

// A sorted walk like the tree's attribute walk: ASCII order, so upper-case
// section names come first.
std::vector<std::string> sorted_union(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  // std::unique removes adjacent duplicates only, hence the sort before it. copy_into depends on
  // this, as it passes "Colors" once for each of that section's keys.
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// Kept sections the tree knows nothing about go back in sorted order too.
void merge_kept(IniSection& target, const IniSection& kept) {
  // Recurses through nested sections. Entries of `target` that `kept` lacks are left alone, and an
  // existing key is replaced in place, so the sorting affects only where new entries are appended.
  std::vector<std::string> names = kept.scalars();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) target.set(name, *kept.find(name));
  for (const std::string& name : sorted_union(kept.section_names(), {})) {
    merge_kept(target.section(name), *kept.find_section(name));
  }
}

// The existing file, or an empty one when there is none or it cannot be
// parsed (it is then replaced by what the tree holds).
IniFile load_or_empty(const std::filesystem::path& path) {
  // Only syntax errors lead to an empty file. A filesystem_error from here or from the load passes
  // to the caller, so a file that exists but cannot be read is not taken for an empty one and
  // overwritten.
  if (!std::filesystem::exists(path)) return IniFile();
  try {
    return IniFile::load(path);
  } catch (const IniSyntaxError&) {
    return IniFile();
  }
}

// An empty HOME counts as unset; the password database comes next, then the current directory.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return ".";
}

}  // namespace

std::filesystem::path config_dir() { return home_dir() / ".riredur"; }

std::filesystem::path expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  // Joined as strings on purpose: the rest of "~/x" is "/x", an absolute path, and the path
  // operator `/` would drop the home directory in front of it. With HOME=/home/u,
  // "~/.riredur/cache" becomes "/home/u/.riredur/cache".
  return home_dir().string() + path.substr(1);
}

std::filesystem::path configured_result_dir() {
  const auto dir = config_dir();
  std::error_code ec;
  // Both files are required because config() reads on first use, and read() writes the defaults
  // when either is missing. The error_code overloads turn a failed check into false instead of an
  // exception, and the fallback below builds the defaults without touching the disk.
  if (std::filesystem::is_regular_file(dir / "config.cfg", ec) &&
      std::filesystem::is_regular_file(dir / "config.spec", ec))
    return expand_home(config().Path.result_dir);
  return expand_home(Configuration().Path.result_dir);
}

Configuration::Configuration() {
  Path.cache_dir = "~/.riredur/cache";
  Path.result_dir = "~/.riredur/results";
}

// A list holding one empty text stands for "no files yet", so that entry is overwritten rather
// than pushed down. With max_files at 5 and five entries, the last is dropped and the new path
// goes in front, leaving five. The emptiness test guards pop_back when max_files is 0. Each call
// saves to disk.
void Configuration::add_recent_file(const std::string& path) {
  if (recent_files.size() == 1 && recent_files.front().empty()) {
    recent_files.front() = path;
  } else {
    // Only a list exactly at the limit drops its oldest entry; a limit lowered
    // by hand below the list's length lets it grow.
    if (static_cast<long long>(recent_files.size()) == max_files && !recent_files.empty()) recent_files.pop_back();
    recent_files.insert(recent_files.begin(), path);
  }
  save();
}

// Searches kept_ alone, so fields of the tree are not found here. The pointer leads into kept_,
// which read() replaces; do not hold it across a read() or set_extra().
const IniValue* Configuration::extra(const std::string& section, const std::string& key) const {
  const IniSection* node = section.empty() ? &kept_ : kept_.find_section(section);
  return node ? node->find(key) : nullptr;
}

void Configuration::set_extra(const std::string& section, const std::string& key, IniValue value) {
  // An IniSection holds a name either as a key or as a subsection, and setting one drops the
  // other. A section called "max_files" is therefore refused as well, since writing it would
  // remove that key from the file. Inside a section such as "Colors" every key is refused, known
  // or not. The check runs before kept_ is touched.
  if (is_tree_section(section) || (section.empty() && (is_top_key(key) || is_tree_section(key))) ||
      (!section.empty() && is_top_key(section)))
    throw std::invalid_argument(fmt::format("'{}' in '{}' belongs to the configuration tree", key, section));
  (section.empty() ? static_cast<IniSection&>(kept_) : kept_.section(section)).set(key, std::move(value));
}

IniValue Configuration::value_to_write(const std::string& section, const std::string& name) {
  if (const Key* key = find_key(section, name)) {
    IniValue current = key->get(*this);
    // Example: the file says "std_resolution = abc", so the field keeps 64 and the override holds
    // raw "abc" with field "64". While the field is still 64, "abc" is written back. Once it is
    // set to 128, "128" is written and the override is gone, so a later return to 64 writes "64".
    auto it = overrides_.find({section, name});
    if (it != overrides_.end()) {
      if (it->second.field == current) return it->second.raw;
      overrides_.erase(it);  // the field was set since: its value wins
    }
    return current;
  }
  const IniSection* node = section.empty() ? &kept_ : kept_.find_section(section);
  // Dereferenced without a check: a name that is not in the key table must come from kept_, as the
  // lists built in copy_into do.
  return *node->find(name);
}

// Merges the tree and kept_ into `file` without clearing it, so entries added to the file on disk
// since the last read stay there. Calling this may also erase outdated overrides through
// value_to_write.
void Configuration::copy_into(IniFile& file) {
  std::vector<std::string> top_keys, sections;
  for (const Key& key : keys()) (key.section.empty() ? top_keys : sections).push_back(key.section.empty() ? key.name : key.section);
  top_keys = sorted_union(top_keys, kept_.scalars());
  sections = sorted_union(sections, kept_.section_names());
  // Sections and keys interleave in one sorted walk; the file writes keys first
  // anyway, so the walk order only decides the order of new entries.
  std::vector<std::pair<std::string, bool>> walk;
  for (const auto& name : top_keys) walk.emplace_back(name, false);
  for (const auto& name : sections) walk.emplace_back(name, true);
  std::sort(walk.begin(), walk.end());
  for (const auto& [name, is_section] : walk) {
    if (!is_section) {
      file.set(name, value_to_write("", name));
      continue;
    }
    // The reference is fetched anew for each section because section() may append to the vector
    // that holds the sections, which can move them.
    IniSection& target = file.section(name);
    const IniSection* kept = kept_.find_section(name);
    if (!is_tree_section(name)) {
      // `kept` cannot be null here: a section outside the tree got into the walk through
      // kept_.section_names(). For a tree section it is null when the file had nothing extra in
      // it.
      merge_kept(target, *kept);
      continue;
    }
    std::vector<std::string> names;
    for (const Key& key : keys()) {
      if (key.section == name) names.push_back(key.name);
    }
    if (kept) names = sorted_union(names, kept->scalars());
    std::sort(names.begin(), names.end());
    for (const auto& key : names) target.set(key, value_to_write(name, key));
    if (kept) {
      for (const auto& sub : sorted_union(kept->section_names(), {})) merge_kept(target.section(sub), *kept->find_section(sub));
    }
  }
}

// Starts from the existing type file, so types of keys that are no longer in `file` remain. A
// filesystem error is reported here and not passed on, which lets save() continue.
void Configuration::generate_configspec(const IniFile& file) const {
  const auto spec_path = config_dir() / "config.spec";
  // Type names of the tree's fields; anything else was kept as text.
  std::function<void(IniSection&, const IniSection&, const std::string&)> fill =
      [&](IniSection& spec, const IniSection& section, const std::string& path) {
        for (const std::string& name : section.scalars()) {
          // Tree fields live at depth 0 (top level) or 1 ("[name]"). Without the depth test, a key
          // "background" in a nested "[[Colors]]" would be taken for the tree's colour, since
          // `path` holds just the innermost name.
          const Key* key = section.depth() <= 1 ? find_key(path, name) : nullptr;
          const IniValue& value = *section.find(name);
          spec.set(name, key ? key->type : std::holds_alternative<std::string>(value) ? "string" : "string_list");
        }
        for (const IniSection& child : section.sections()) fill(spec.section(child.name()), child, child.name());
      };
  try {
    IniFile spec = load_or_empty(spec_path);
    fill(spec, file, "");
    spec.write(spec_path);
  } catch (const std::filesystem::filesystem_error&) {
    util::messages::print_text("IOError in ConfigFile.generate_configspec");
  }
}

// The existing file has to be loaded before the first write, as its comments and extra entries are
// merged with the tree in memory. The directory is created only after the merge, so a file that
// cannot be read stops the save before anything is written.
void Configuration::save() {
  const auto dir = config_dir();
  const auto cfg_path = dir / "config.cfg";
  try {
    IniFile file = load_or_empty(cfg_path);
    copy_into(file);
    std::filesystem::create_directories(dir);
    file.write(cfg_path);
    generate_configspec(file);
    file.write(cfg_path);
  } catch (const std::filesystem::filesystem_error&) {
    util::messages::print_text("IOError in ConfigFile.save");
  } catch (const IniQuoteError& e) {
    util::messages::print_text(e.what());
  }
}

// Fields the file does not mention keep their current values. If loading fails, the function
// returns before changing any field, override or kept entry.
void Configuration::read() {
  const auto dir = config_dir();
  const auto cfg_path = dir / "config.cfg";
  IniFile file;
  try {
    if (!std::filesystem::exists(dir / "config.spec") || !std::filesystem::exists(cfg_path)) {
      save();
      return;
    }
    file = IniFile::load(cfg_path);
  } catch (const std::filesystem::filesystem_error&) {
    util::messages::print_text(fmt::format("Cannot read {}; using the default settings", cfg_path.string()));
    return;
  } catch (const IniSyntaxError& e) {
    util::messages::print_text(fmt::format("Cannot read {}: {} Using the default settings", cfg_path.string(), e.what()));
    return;
  }
  // Cleared only once the file has loaded, because both describe the file last read and would
  // otherwise bring back entries it no longer has.
  overrides_.clear();
  kept_ = IniFile();
  auto apply = [&](const Key& key, const IniValue& value) {
    // The failed set left the field alone, so key.get yields the value in force, which
    // value_to_write later compares to see whether the field was changed. "background = 1, 0" ends
    // up here, as a colour needs three elements.
    if (!key.set(*this, value)) overrides_[{key.section, key.name}] = Override{value, key.get(*this)};
  };
  for (const std::string& name : file.scalars()) {
    if (const Key* key = find_key("", name)) apply(*key, *file.find(name));
    else if (!is_tree_section(name)) kept_.set(name, *file.find(name));
    // a key named like one of the tree's sections cannot be kept: the section replaces it
  }
  for (const IniSection& section : file.sections()) {
    const std::string& name = section.name();
    if (is_top_key(name)) continue;  // a section named like a key: the key replaces it
    if (!is_tree_section(name)) {
      // Copies the whole section, with its nested sections and comments.
      kept_.section(name) = section;
      continue;
    }
    for (const std::string& key_name : section.scalars()) {
      // kept_ gains a section of the tree only when the file has an unknown key or a subsection in
      // it.
      if (const Key* key = find_key(name, key_name)) apply(*key, *section.find(key_name));
      else kept_.section(name).set(key_name, *section.find(key_name));
    }
    for (const IniSection& sub : section.sections()) kept_.section(name).section(sub.name()) = sub;
  }
}

// The language runs the initialiser once, even with several threads calling at the same time.
// Nothing reached from read() may call config(), since re-entering the initialisation of a static
// is undefined behaviour.
Configuration& config() {
  static Configuration instance = [] {
    Configuration loaded;
    loaded.read();
    return loaded;
  }();
  return instance;
}

}  // namespace vitrel::config

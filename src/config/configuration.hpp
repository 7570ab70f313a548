#pragma once
// The user configuration: "~/.riredur/config.cfg" with its type file
// "config.spec", read into one process-wide tree at first use.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_file.hpp"

namespace vitrel::config {

struct ColorsSection {
  std::array<double, 3> surface_cavity{0.2, 0.4, 1.0};
  std::array<double, 3> domain{0.0, 1.0, 0.5};
  std::array<double, 3> center_cavity{0.9, 0.4, 0.2};
  std::array<double, 3> background{0.0, 0.0, 0.0};
  std::array<double, 3> bounding_box{1.0, 1.0, 1.0};
  std::array<double, 3> bonds{0.8, 0.8, 0.8};
};

struct OpenGLSection {
  std::array<int, 2> gl_window_size{1200, 400};
  double atom_radius = 0.4;
  double bond_radius = 0.1;
};

struct ComputationSection {
  double std_cutoff_radius = 2.8;
  int std_resolution = 64;
  int max_cachefiles = 0;
};

struct PathSection {
  std::string cache_dir;   // "~/.riredur/cache", unexpanded
  std::string ffmpeg = "/usr/local/bin/ffmpeg";
  std::string result_dir;  // "~/.riredur/results", unexpanded
};

class Configuration {
 public:
  Configuration();  // built-in defaults

  std::array<int, 2> window_position{-1, -1};
  std::vector<std::string> recent_files{""};
  int max_files = 5;
  ColorsSection Colors;
  OpenGLSection OpenGL;
  ComputationSection Computation;
  PathSection Path;

  void add_recent_file(const std::string& path);
  // Keys beside the tree (the desktop window's layout): kept in the file like
  // keys written by hand, so a file without them stays as it was. Absent
  // while neither the file nor `set_extra` has given one.
  const IniValue* extra(const std::string& section, const std::string& key) const;
  // Takes effect in the file at the next `save`; a section or key of the tree is refused (std::invalid_argument).
  void set_extra(const std::string& section, const std::string& key, IniValue value);
  // Writes "config.cfg" (keeping what an existing file holds beyond the tree)
  // and "config.spec"; write errors are printed, never thrown.
  void save();
  // Reads "config.cfg" into the tree, or writes the defaults when the file or
  // its type file is missing.
  void read();

 private:
  // A value that failed its type check: written back as read for as long as
  // the field still holds the value it had when the file was read.
  struct Override {
    IniValue raw;
    IniValue field;
  };
  void copy_into(IniFile& file);
  void generate_configspec(const IniFile& file) const;
  IniValue value_to_write(const std::string& section, const std::string& key);

  std::map<std::pair<std::string, std::string>, Override> overrides_;  // (section or "", key)
  IniFile kept_;  // keys and sections of the file the tree has no field for
};

// "~/.riredur/" expanded with $HOME (read at each call, so tests can point HOME
// at a temporary directory).
std::filesystem::path config_dir();

// The process-wide tree, read from disk on first use.
Configuration& config();

// `path` with a leading "~" replaced by the home directory.
std::filesystem::path expand_home(const std::string& path);

// Where results files go whose structure's folder takes no new files: the
// configuration's result_dir (expanded) when a configuration exists, else the
// built-in one. Never creates the configuration (command-line runs and
// scripts leave the user's directory alone).
std::filesystem::path configured_result_dir();

}  // namespace vitrel::config

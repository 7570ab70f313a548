#pragma once
// The user configuration: "~/.riredur/config.cfg" with its type file
// "config.spec", read into one process-wide tree at first use.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
  void save();
  void read();
  // (implementation keeps unknown keys and sections and values that failed
  // their type check, so that saving writes them back)
};

// "~/.riredur/" expanded with $HOME (read at each call, so tests can point HOME
// at a temporary directory).
std::filesystem::path config_dir();

// The process-wide tree, read from disk on first use.
Configuration& config();

}  // namespace vitrel::config

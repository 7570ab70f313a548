#pragma once
// Small helpers shared by the unit tests: temporary directories and files.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vitrel::test {

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points HOME at a temporary directory for the lifetime of the object.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string old_home_;
  bool had_home_ = false;
};

// Collects the `log` message callback's lines while it lives (lines logged
// before it was created are not kept); uninstalls the receivers on destruction.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // (text, level) in call order.
  std::vector<std::pair<std::string, int>> lines() const;
  // The texts logged at WARNING level.
  std::vector<std::string> warnings() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> lines;
  };
  std::shared_ptr<State> state_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// Path of a file in tests/data or in the bundled sample structures.
std::filesystem::path test_data(const std::string& name);
std::filesystem::path sample_data(const std::string& name);

}  // namespace vitrel::test

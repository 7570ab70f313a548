/*
 * Each helper class changes something outside the test in its constructor (a directory, HOME, the
 * message receivers) and undoes or clears it in its destructor. The log receiver and its capture
 * object share one line list through a shared pointer, guarded by a mutex, so the list outlives
 * whichever owner goes first. The file functions use binary mode, which keeps line ends exact, and
 * throw when a file cannot be opened.
 */
#include "test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "util/messages.hpp"

namespace vitrel::test {

TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("vitrel-test-" + std::to_string(rng()));
    // create_directory returns false when the directory already exists, so a name collision only
    // uses up one of the 100 attempts.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  auto state = state_;
  util::messages::set_output_callbacks(nullptr, nullptr, nullptr, nullptr, [state](const std::string& text, int level) {
    std::lock_guard lock(state->mutex);
    state->lines.emplace_back(text, level);
  });
  // Lines buffered before any receiver existed were replayed just now.
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

LogCapture::~LogCapture() { util::messages::set_output_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }

std::vector<std::pair<std::string, int>> LogCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> LogCapture::warnings() const {
  std::vector<std::string> texts;
  // lines() locks the mutex itself and returns a copy; holding the non-recursive mutex here as
  // well could deadlock.
  for (const auto& [text, level] : lines())
    if (level == util::messages::LEVEL_WARNING) texts.push_back(text);
  return texts;
}

TempHome::TempHome() {
  if (const char* home = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = home;
  }
  setenv("HOME", dir_.path().c_str(), 1);
}

TempHome::~TempHome() {
  // This runs before the member dir_ is destroyed, so HOME no longer names the directory when it
  // is removed.
  if (had_home_) setenv("HOME", old_home_.c_str(), 1);
  else unsetenv("HOME");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << text;
}

std::filesystem::path test_data(const std::string& name) { return std::filesystem::path(VITREL_TEST_DATA) / name; }
std::filesystem::path sample_data(const std::string& name) { return std::filesystem::path(VITREL_SAMPLE_DATA) / name; }

}  // namespace vitrel::test

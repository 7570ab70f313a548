#pragma once
// The console's embedded interpreter: one per process (started on first use,
// never finalised, since extension modules such as numpy cannot be unloaded),
// with one namespace per console holding `rarav`, `vitrelkit` and numpy.
// Statements run on the calling (GUI) thread.
#include <memory>
#include <string>
#include <vector>

namespace vitrel::gui::tabs::console {

struct ConsoleOutput {
  std::string text;
  bool error = false;
};

class PythonSession {
 public:
  // `rarav_source`: the Python source of the scripting module.
  explicit PythonSession(const std::string& rarav_source);
  ~PythonSession();
  PythonSession(const PythonSession&) = delete;
  PythonSession& operator=(const PythonSession&) = delete;

  // Feeds one input line. True while the statement needs more lines; the
  // output of a finished statement (stdout, errors, "Out[n]: " values) is
  // appended to `out` in the order it was written.
  bool push(const std::string& line, std::vector<ConsoleOutput>& out);
  // Number of the next statement, from 1.
  int execution_count() const;
  // Names that complete `text` (a name or dotted attribute path).
  std::vector<std::string> complete(const std::string& text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vitrel::gui::tabs::console

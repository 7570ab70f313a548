#pragma once
// Message callbacks that decouple computations from whoever listens (the desktop
// application, a script, nothing). Safe to call from any thread. `log` calls made
// before a log receiver is installed are buffered and replayed on installation.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/progress.hpp"

namespace vitrel::util::messages {

// Standard logging levels of `log`.
enum Level : int { LEVEL_DEBUG = 10, LEVEL_INFO = 20, LEVEL_WARNING = 30, LEVEL_ERROR = 40 };

using ProgressReceiver = std::function<void(int)>;
using PrintReceiver = std::function<void(const std::vector<std::string>&)>;
using FinishReceiver = std::function<void()>;
using ErrorReceiver = std::function<void(const std::string&)>;
using LogReceiver = std::function<void(const std::string&, int)>;

// A progress-step text as a list of words, e.g. {"Number of domains:", "12"}.
void print_message(const std::vector<std::string>& arguments);
void progress(int value);  // 0 ... 100
void finish();
void error(const std::string& text);
void log(const std::string& text, int level);

// Replaces all five receivers (empty ones uninstall); replays buffered log calls
// in order when a log receiver is given.
void set_output_callbacks(ProgressReceiver progress, PrintReceiver print, FinishReceiver finish,
                          ErrorReceiver error, LogReceiver log);

// Lines the library prints for the user (notices of the readers, the bond
// search, the configuration). The default receiver writes them to standard
// output (`error`: standard error), as a command-line run shows them; a host
// with a console of its own (the window, a Python session) installs one so
// nothing reaches the process's streams. A line is passed without newline.
using TextReceiver = std::function<void(const std::string& line, bool error)>;
void print_text(const std::string& line, bool error = false);
// An empty receiver restores the default.
void set_text_receiver(TextReceiver receiver);

// Progress of long work forwarded to the receivers above: fractions as
// `progress` percentages (each percentage once), step texts as `print_message`.
class MessagesProgress : public Progress {
 public:
  void report(double fraction) override;
  void step(const std::string& text) override;

 private:
  std::atomic<int> last_percent_{-1};
};

}  // namespace vitrel::util::messages

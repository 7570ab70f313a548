#pragma once
// Message callbacks that decouple computations from whoever listens (the desktop
// application, a script, nothing). Safe to call from any thread. `log` calls made
// before a log receiver is installed are buffered and replayed on installation.
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace vitrel::util::messages

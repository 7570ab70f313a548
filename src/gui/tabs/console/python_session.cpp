#include <pybind11/embed.h>
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "gui/tabs/console/python_session.hpp"

#include <filesystem>

#include "computation/ring.hpp"
#include "core/atoms.hpp"
#include "gui/tabs/console/script_host.hpp"
#include "python/bindings.hpp"

namespace py = pybind11;

// The compiled vitrelkit, built in: `import vitrelkit` inside the application
// finds this module before any _vitrelkit extension on disk, so structures of
// the window and of scripts are one type.
PYBIND11_EMBEDDED_MODULE(_vitrelkit, m) { vitrel::python::define_vitrelkit(m); }

namespace vitrel::gui::tabs::console {

namespace {

ScriptHost* current_host = nullptr;

ScriptHost& host() {
  if (current_host == nullptr) throw std::runtime_error("The console is not attached to a window.");
  return *current_host;
}

}  // namespace

void set_script_host(ScriptHost* h) { current_host = h; }
ScriptHost* script_host() { return current_host; }

}  // namespace vitrel::gui::tabs::console

// The window side of `rarav`.
PYBIND11_EMBEDDED_MODULE(_rarav_host, m) {
  using namespace vitrel::gui::tabs::console;
  py::module_::import("_vitrelkit");  // Atoms and Ring types
  m.def("atoms", [] { return host().atoms(); });
  m.def("file_path", [] { return host().file_path(); });
  m.def("bond_table", [] { return host().bond_table(); });
  m.def("rings", []() -> py::object {
    const auto* rings = host().rings();
    if (rings == nullptr) return py::none();
    py::list out;
    for (const auto& ring : *rings) out.append(py::cast(ring));
    return out;
  });
  m.def("show_rings", [](const std::vector<std::vector<int>>& rings) { host().show_rings(rings); });
  m.def("show_polyhedra", [](const std::function<bool(double)>& predicate) { host().show_polyhedra(predicate); });
  m.def("view_atoms", [](std::optional<std::vector<int>> indices, bool visible) { host().view_atoms(indices, visible); });
}

namespace vitrel::gui::tabs::console {

namespace {

// Streams and display hook of a console: everything written goes into one
// list, in order, with whether it was an error.
constexpr const char* glue = R"(
import builtins

class ConsoleStream:
    def __init__(self, sink, error):
        self.sink, self.error = sink, error
    def write(self, text):
        self.sink.append((str(text), self.error))
        return len(text)
    def flush(self):
        pass
    def isatty(self):
        return False

def make_display(sink, counter):
    def display(value):
        if value is None:
            return
        builtins._ = value
        sink.append(("Out[%d]: %r\n" % (counter[0], value), False))
    return display
)";

void start_interpreter() {
  if (Py_IsInitialized()) return;
  py::initialize_interpreter(false);  // Python's own SIGINT handler stays out of the GUI
  py::module_ sys = py::module_::import("sys");
  py::list path = sys.attr("path");
  // vitrelkit's Python part: the build tree, then the installed copy beside the program.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> places{VITREL_PYTHON_BUILD_DIR};
  // Installed under /usr the package sits in Debian's version-independent folder.
  if (!ec) {
    places.push_back((exe.parent_path().parent_path() / VITREL_PYTHON_INSTALL_DIR).string());
    places.push_back((exe.parent_path().parent_path() / "lib/python3/dist-packages").string());
  }
  for (const auto& place : places)
    if (std::filesystem::is_directory(std::filesystem::path(place) / "vitrelkit", ec)) path.insert(0, place);
}

}  // namespace

struct PythonSession::Impl {
  py::dict namespace_;
  py::object console;
  py::list sink;
  py::object out, err, display;
  py::list counter;  // [execution count]
  py::object completer;
};

PythonSession::PythonSession(const std::string& rarav_source) {
  start_interpreter();  // before the first Python object of Impl
  impl_ = std::make_unique<Impl>();
  py::module_ sys = py::module_::import("sys");
  py::dict glue_ns;
  glue_ns["__builtins__"] = py::module_::import("builtins");
  py::exec(glue, glue_ns);
  impl_->counter.append(1);
  impl_->out = glue_ns["ConsoleStream"](impl_->sink, false);
  impl_->err = glue_ns["ConsoleStream"](impl_->sink, true);
  impl_->display = glue_ns["make_display"](impl_->sink, impl_->counter);

  // rarav: the same module object for every console of the process.
  py::dict modules = sys.attr("modules");
  if (!modules.contains("rarav")) {
    py::module_ types = py::module_::import("types");
    py::object rarav = types.attr("ModuleType")("rarav");
    rarav.attr("__file__") = "<rarav>";
    py::exec(py::str(rarav_source), rarav.attr("__dict__"));
    modules["rarav"] = rarav;
  }

  auto& ns = impl_->namespace_;
  ns["__name__"] = "__main__";
  ns["__builtins__"] = py::module_::import("builtins");
  ns["rarav"] = modules["rarav"];
  ns["np"] = py::module_::import("numpy");
  try {
    ns["vitrelkit"] = py::module_::import("vitrelkit");
  } catch (const py::error_already_set&) {
    ns["vitrelkit"] = py::module_::import("_vitrelkit");  // the package is not installed: its compiled part
  }
  impl_->console = py::module_::import("code").attr("InteractiveConsole")(ns);
  impl_->completer = py::module_::import("rlcompleter").attr("Completer")(ns);
}

PythonSession::~PythonSession() = default;

bool PythonSession::push(const std::string& line, std::vector<ConsoleOutput>& out) {
  py::module_ sys = py::module_::import("sys");
  py::object saved_out = sys.attr("stdout"), saved_err = sys.attr("stderr"), saved_hook = sys.attr("displayhook");
  sys.attr("stdout") = impl_->out;
  sys.attr("stderr") = impl_->err;
  sys.attr("displayhook") = impl_->display;
  bool more = false;
  try {
    more = impl_->console.attr("push")(line).cast<bool>();
  } catch (py::error_already_set& e) {
    // SystemExit passes InteractiveConsole: the window stays, the statement ends.
    impl_->sink.append(py::make_tuple(std::string(e.what()) + "\n", true));
    impl_->console.attr("resetbuffer")();
  }
  sys.attr("stdout") = saved_out;
  sys.attr("stderr") = saved_err;
  sys.attr("displayhook") = saved_hook;
  if (!more) impl_->counter[0] = impl_->counter[0].cast<int>() + 1;
  for (const auto& item : impl_->sink) {
    auto pair = item.cast<py::tuple>();
    const std::string text = pair[0].cast<std::string>();
    const bool error = pair[1].cast<bool>();
    if (!out.empty() && out.back().error == error) out.back().text += text;
    else out.push_back({text, error});
  }
  impl_->sink.attr("clear")();
  return more;
}

int PythonSession::execution_count() const { return impl_->counter[0].cast<int>(); }

std::vector<std::string> PythonSession::complete(const std::string& text) const {
  std::vector<std::string> names;
  try {
    for (int state = 0; state < 1000; ++state) {
      py::object name = impl_->completer.attr("complete")(text, state);
      if (name.is_none()) break;
      names.push_back(name.cast<std::string>());
    }
  } catch (const py::error_already_set&) {
    // Completing an expression that fails to evaluate gives no names.
  }
  return names;
}

}  // namespace vitrel::gui::tabs::console

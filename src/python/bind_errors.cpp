// C++ failures as Python exceptions: lookups -> KeyError, ranges -> IndexError,
// unusable values -> ValueError, unreadable files -> vitrelkit.FileError,
// operating-system failures -> OSError, a stop -> KeyboardInterrupt.
#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "python/bindings.hpp"
#include "python/reading.hpp"
#include "util/progress.hpp"

namespace vitrel::python {

void bind_errors(py::module_& m) {
  // Static, because pybind11 takes the translator as a plain function pointer: the lambda can
  // capture nothing and reaches the exception type through static storage.
  static py::exception<core::FileError> file_error(m, "FileError", PyExc_Exception);
  file_error.doc() = "A structure or results file whose content cannot be read or written.";
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      // Handlers are tried from top to bottom, so a derived exception type must stand above its
      // base. A type that matches none of them leaves the lambda, and pybind11 hands it to the
      // translators registered earlier.
      if (error) std::rethrow_exception(error);
    } catch (const MissingFile& e) {
      PyErr_SetString(PyExc_FileNotFoundError, e.what());
    } catch (const core::FileError& e) {
      // With a cause the text reads like "message (caused by: cause)". The named string keeps the
      // characters alive for the call below.
      const std::string text = e.cause() ? e.message() + " (caused by: " + *e.cause() + ")" : e.message();
      PyErr_SetString(file_error.ptr(), text.c_str());
    } catch (const core::h5::Error& e) {
      PyErr_SetString(file_error.ptr(), e.what());
    } catch (const core::KeyError& e) {
      PyErr_SetString(PyExc_KeyError, e.what());
    } catch (const core::IndexError& e) {
      PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const core::ValueError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const core::ConversionError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const core::FileSystemError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (const util::Cancelled&) {
      // Raised without a text, as Python does for Ctrl+C itself.
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });
}

}  // namespace vitrel::python

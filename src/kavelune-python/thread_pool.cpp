// `init_thread_pool`: the explicit, one-time set-up of the shared worker pool.

#include <fmt/format.h>

#include "brevant-parallel/thread_pool.h"
#include "kavelune-python/bindings.h"

namespace kavelune_python {
namespace {

constexpr const char* kInitThreadPoolDoc =
    R"(init_thread_pool(num_threads=None, core_ids=None)
--

Initialize the shared worker pool with explicit options.

Must be called before any model load: the shared pool can only be initialized once per
process, and the first step call lazy-creates it with the default policy (one worker per
available logical CPU, with core-affinity binding). Calling again raises RuntimeError.

Note:
    Intended for benchmarking and experiments that need to control worker thread count or
    CPU pinning. Normal usage should leave the default pool alone.

Args:
    num_threads (int | None): Number of worker threads. None or 0 uses the default logical CPU
        count. Automatic logical-CPU pinning is used only when core_ids is also None.
    core_ids (Sequence[int] | None): CPU core IDs to pin workers to. Worker i is bound
        to core_ids[i % len(core_ids)]. When num_threads is greater than zero, None does not
        change worker affinity beyond the process's existing affinity or cpuset constraints.)";

// Any object with an integer index, 0 to 2**64 - 1; a negative value raises
// OverflowError as CPython's conversion does.
std::size_t to_unsigned(py::handle value, const char* arg) {
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    PyErr_Clear();
    throw py::type_error(
        fmt::format("argument '{}': '{}' object cannot be interpreted as an integer", arg,
                    Py_TYPE(value.ptr())->tp_name));
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw py::error_already_set();
  return static_cast<std::size_t>(v);
}

void init_thread_pool(py::object num_threads, py::object core_ids) {
  brevant_parallel::ThreadPoolConfig config;
  if (!num_threads.is_none()) config.num_threads = to_unsigned(num_threads, "num_threads");
  if (!core_ids.is_none()) {
    if (PyUnicode_Check(core_ids.ptr())) {
      throw py::type_error("argument 'core_ids': Can't extract `str` to `Vec`");
    }
    if (!PySequence_Check(core_ids.ptr())) {
      throw py::type_error(
          fmt::format("argument 'core_ids': '{}' object cannot be converted to "
                      "'Sequence'",
                      Py_TYPE(core_ids.ptr())->tp_name));
    }
    std::vector<std::size_t> ids;
    for (py::handle item : py::reinterpret_borrow<py::sequence>(core_ids)) {
      ids.push_back(to_unsigned(item, "core_ids"));
    }
    config.core_ids = std::move(ids);
  }
  std::expected<void, brevant_parallel::ThreadPoolInitError> result;
  {
    py::gil_scoped_release release;
    result = brevant_parallel::init_shared_thread_pool(config);
  }
  if (!result) {
    PyErr_SetString(PyExc_RuntimeError, result.error().to_string().c_str());
    throw py::error_already_set();
  }
}

}  // namespace

void register_thread_pool_functions(py::module_& m) {
  // The documentation carries its own text signature line.
  py::options options;
  options.disable_function_signatures();
  m.def("init_thread_pool", &init_thread_pool, py::arg("num_threads") = py::none(),
        py::arg("core_ids") = py::none(), kInitThreadPoolDoc);
}

}  // namespace kavelune_python

// The same three calls bound twice: through the binding layer and through
// pybind11, so the benchmark can print the two costs side by side.

#include <pybind11/pybind11.h>

#include "kavelune-python/layer/layer.h"

namespace kavelune_python::bench {
namespace {

constexpr tables::ClassRow kCounterRow{.name = "Counter",
                                       .module = "_kavelune_bench",
                                       .has_constructor = true,
                                       .doc = "A counter.",
                                       .text_signature = "()"};

struct Counter {
  std::int64_t value = 0;
};

void noop() {}
Counter make_counter() {
  return Counter{};
}
std::int64_t counter_add(const SelfMut<Counter>& self, const I64& a, const I64& b) {
  self->value += a.value + b.value;
  return self->value;
}

const ClassDecl& counter_class() {
  static const ClassDecl& decl = ClassBuilder<Counter>(kCounterRow)
                                     .constructor<&make_counter>()
                                     .field<&Counter::value>("value", "int: the sum so far")
                                     .method<&counter_add>("add", "(a, b)", "Adds a and b.")
                                     .build();
  return decl;
}

struct PbCounter {
  std::int64_t value = 0;
  std::int64_t add(std::int64_t a, std::int64_t b) {
    value += a + b;
    return value;
  }
};

}  // namespace
}  // namespace kavelune_python::bench

PYBIND11_MODULE(_kavelune_bench, m) {
  using namespace kavelune_python;
  using namespace kavelune_python::bench;
  if (!add_function(m.ptr(), method_def<&noop>("noop", "()", ""), "_kavelune_bench") ||
      !add_class(m.ptr(), counter_class())) {
    throw pybind11::error_already_set();
  }
  m.def("pb_noop", [] {});
  pybind11::class_<PbCounter>(m, "PbCounter")
      .def(pybind11::init<>())
      .def("add", &PbCounter::add, pybind11::arg("a"), pybind11::arg("b"))
      .def_readonly("value", &PbCounter::value);
}

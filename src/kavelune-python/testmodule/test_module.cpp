// `_kavelune_test`: classes and functions for the tests of the binding layer
// that Python cannot reach through the product alone: a borrow held by a
// call that released the GIL, fatal errors in every kind of entry (function,
// constructor, method, getter, release), record and reference fields, and
// reference cycles through class values. Not part of the package.

#include <chrono>
#include <thread>

#include "kavel-utils/fatal.h"
#include "kavelune-python/layer/layer.h"
#include "kavelune-python/layer/record_list.h"

namespace kavelune_python::testing {
namespace {

using tables::ClassRow;

constexpr ClassRow kPairRow{.name = "Pair", .module = "_kavelune_test", .doc = "A record."};
constexpr ClassRow kProbeRow{.name = "Probe",
                             .module = "_kavelune_test",
                             .has_constructor = true,
                             .doc = "A value with fields of every kind.",
                             .text_signature = "(count=0)"};
constexpr ClassRow kNodeRow{.name = "Node",
                            .module = "_kavelune_test",
                            .has_constructor = true,
                            .doc = "",
                            .text_signature = "(other=None)"};
constexpr ClassRow kFailingReleaseRow{.name = "FailingRelease",
                                      .module = "_kavelune_test",
                                      .has_constructor = true,
                                      .doc = "Its release is a fatal error.",
                                      .text_signature = "()"};

constexpr ClassRow kBaseRow{.name = "Base",
                            .module = "_kavelune_test",
                            .subclassable = true,
                            .has_constructor = true,
                            .doc = "A class Python may derive from.",
                            .text_signature = "(tag=None)"};
constexpr ClassRow kLeafRow{.name = "Leaf",
                            .module = "_kavelune_test",
                            .base = "Base",
                            .doc = "A final subclass without a value of its own."};

// Its documentation holds a NUL, so its type object cannot be built.
constexpr ClassRow kBrokenRow{.name = "Broken",
                              .module = "_kavelune_test",
                              .doc = std::string_view("bad\0doc", 7),
                              .text_signature = "()"};

struct Pair {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

const ClassDecl& pair_class();

struct Probe {
  std::int64_t count = 0;
  double ratio = 0.5;
  float single = 0.1f;
  std::optional<std::string> label;
  std::array<float, 3> point{1, 2, 3};
  std::vector<std::array<float, 3>> points{{0, 0, 0}, {1, 1, 1}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs{{1, 2}};
  std::vector<std::string> names{"a", "b"};
  Pair pair{1, 2};
  std::vector<Pair> pair_list{{3, 4}, {5, 6}};
  std::optional<Pair> no_pair;
  std::vector<PyRef> items;
  std::vector<std::uint64_t> empty;

  int traverse(visitproc visit, void* arg) const { return visit_all(items, visit, arg); }
  void clear() { items.clear(); }
};

std::atomic<int> g_live_nodes{0};

struct Node {
  PyRef other;
  Node() { ++g_live_nodes; }
  Node(const Node& o) : other(o.other) { ++g_live_nodes; }
  Node(Node&& o) noexcept : other(std::move(o.other)) { ++g_live_nodes; }
  ~Node() { --g_live_nodes; }
  int traverse(visitproc visit, void* arg) const { return other.visit(visit, arg); }
  void clear() { other.clear(); }
};

struct FailingRelease {
  bool armed = false;
  FailingRelease() = default;
  FailingRelease(FailingRelease&& o) noexcept : armed(std::exchange(o.armed, false)) {}
  ~FailingRelease() noexcept(false) {
    if (armed) kavel_utils::fatal("release failed on purpose");
  }
};

void sleep_for(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

struct BaseValue {
  PyRef tag;
  int traverse(visitproc visit, void* arg) const { return tag.visit(visit, arg); }
  void clear() { tag.clear(); }
};

BaseValue make_base(const OrNone<Obj>& tag) {
  BaseValue v;
  if (tag.value) v.tag = PyRef::borrow(tag.value->obj);
  return v;
}

// A Leaf made from C++ (it has no constructor of its own).
Owned make_leaf(const Obj& tag);

const ClassDecl& broken_class() {
  static const ClassDecl& decl = ClassBuilder<void>(kBrokenRow).build();
  return decl;
}

// Asks for the type object of Broken; raises the initialisation error.
void build_broken_class() {
  if (try_class_type_object(broken_class()) == nullptr) throw PyErrorSet{};
}

// The process-wide exception type of a row of the exception table.
Owned exception_type_fn(const Str& attribute) {
  PyObject* type = exception_type(attribute.value);
  Py_INCREF(type);
  return Owned{type};
}

const ClassDecl& base_class();

// Arguments of a module class: its instances and subclass instances, borrowed.
Owned base_tag(const Ref<BaseValue, &base_class>& base) {
  return Owned{base->tag.new_reference()};
}
void swap_tags(const Mut<BaseValue, &base_class>& a, const Mut<BaseValue, &base_class>& b) {
  std::swap(a->tag, b->tag);
}

// Functions.
void raise_panic(const Str& text) {
  kavel_utils::fatal(text.value);
}
void long_call(const F64& seconds) {
  sleep_for(seconds.value);
}
int live_nodes_inner() {
  return g_live_nodes.load();
}
int live_nodes() {
  return g_live_nodes.load();
}
bool check_array_shape_fn(const Obj& array, const U64& batch_dims, const Seq<U64>& world_shape,
                          const OrNone<U64>& expected) {
  std::vector<std::size_t> w;
  for (const U64& d : world_shape.value) w.push_back(d.value);
  std::optional<std::size_t> e;
  if (expected.value) e = expected.value->value;
  return check_array_shape(array.obj, batch_dims.value, w, e);
}
Owned extract_slice_fn(const Seq<Obj>& items, const Obj& key) {
  std::vector<PyRef> refs;
  for (const Obj& o : items.value) refs.push_back(PyRef::borrow(o.obj));
  SliceSelection s = extract_slice(refs, key.obj);
  if (s.not_a_slice) return Owned{PyUnicode_FromString("not a slice")};
  if (s.list == nullptr) throw PyErrorSet{};
  return Owned{s.list};
}

// The list conversion over records that each hold one of `items`; the
// element maker fails at `fail_at` with an error set ("error") or thrown
// ("throw"). `kept` returns the held elements through the report form.
Owned record_list_fn(const Seq<Obj>& items, const Opt<I64>& fail_at, const Opt<Str>& how,
                     const Opt<Bool>& kept) {
  std::vector<PyRef> records;
  for (const Obj& o : items.value) records.push_back(PyRef::borrow(o.obj));
  const std::int64_t fail = fail_at.get_or(-1);
  const std::string mode = how.value ? how.value->value : "error";
  std::int64_t i = 0;
  auto make = [&](PyRef&& r) -> PyObject* {
    if (i++ == fail) {
      if (mode == "throw") throw PyRaise{PyExc_ValueError, "element failed"};
      PyErr_SetString(PyExc_ValueError, "element failed");
      return nullptr;
    }
    return r.new_reference();
  };
  if (!kept.get_or(false)) return record_list(std::move(records), make);
  const std::vector<PyRef> refs = record_refs(std::move(records), make);
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(refs.size()));
  if (tuple == nullptr) throw PyErrorSet{};
  for (std::size_t k = 0; k < refs.size(); ++k) {
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), refs[k].new_reference());
  }
  return Owned{tuple};
}

// Probe.
Probe make_probe(const Opt<I64>& count) {
  Probe p;
  p.count = count.get_or(0);
  if (p.count < 0) kavel_utils::fatal("negative count");
  return p;
}
void probe_hold_write(const SelfMut<Probe>&, const F64& seconds) {
  sleep_for(seconds.value);
}
void probe_hold_read(const Self<Probe>&, const F64& seconds) {
  sleep_for(seconds.value);
}
std::int64_t probe_bump(const SelfMut<Probe>& self) {
  return ++self->count;
}
void probe_panic(const SelfMut<Probe>&, const Str& text) {
  kavel_utils::fatal(text.value);
}
void probe_add(const SelfObj& self, const Obj& item) {
  // Appends under an exclusive borrow: the list holds Python references.
  BorrowGuard g = BorrowGuard::exclusive(self.obj, flag_of<Probe>(self.obj));
  value_ptr<Probe>(self.obj)->items.push_back(PyRef::borrow(item.obj));
}
std::int64_t probe_broken(const Self<Probe>&) {
  kavel_utils::fatal("getter failed on purpose");
}

// Node.
Node make_node(const OrNone<Obj>& other) {
  Node n;
  if (other.value) n.other = PyRef::borrow(other.value->obj);
  return n;
}

FailingRelease make_failing_release() {
  FailingRelease f;
  f.armed = true;
  return f;
}

template <const ClassRow* Row, class T>
ClassBuilder<T> builder() {
  return ClassBuilder<T>(*Row);
}

const ClassDecl& pair_class() {
  static const ClassDecl& decl = builder<&kPairRow, Pair>()
                                     .template field<&Pair::a>("a", "int: first")
                                     .template field<&Pair::b>("b", "int: second", true)
                                     .build();
  return decl;
}

const ClassDecl& probe_class() {
  static const ClassDecl& decl =
      builder<&kProbeRow, Probe>()
          .template constructor<&make_probe>()
          .template field<&Probe::count>("count", "int: a counter", true)
          .template field<&Probe::ratio>("ratio", "float: double value", true)
          .template field<&Probe::single>("single", "float: 32-bit value", true)
          .template field<&Probe::label>("label", "str | None")
          .template field<&Probe::point>("point", "list[float]")
          .template field<&Probe::points>("points", "list[list[float]]")
          .template field<&Probe::pairs>("pairs", "list[tuple[int, int]]")
          .template field<&Probe::names>("names", "list[str]")
          .template field<&Probe::pair, &pair_class>("pair", "Pair", true)
          .template field<&Probe::pair_list, &pair_class>("pair_list", "list[Pair]")
          .template field<&Probe::no_pair, &pair_class>("no_pair", "Pair | None")
          .template field<&Probe::items>("items", "list[object]")
          .template field<&Probe::empty>("empty", "list[int]")
          .template method<&probe_hold_write>("hold_write", "(seconds)",
                                              "Holds a write borrow without the GIL.", Gil::Release)
          .template method<&probe_hold_read>("hold_read", "(seconds)",
                                             "Holds a read borrow without the GIL.", Gil::Release)
          .template method<&probe_bump>("bump", "()", "Adds one to count.")
          .template method<&probe_panic>("panic", "(text)", "A fatal error.")
          .template method<&probe_add>("add", "(item)", "Appends to items.")
          .template property<&probe_broken>("broken", "A getter with a fatal error.")
          .build();
  return decl;
}

const ClassDecl& node_class() {
  static const ClassDecl& decl = builder<&kNodeRow, Node>()
                                     .template constructor<&make_node>()
                                     .template field<&Node::other>("other", "object", true)
                                     .build();
  return decl;
}

const ClassDecl& base_class() {
  static const ClassDecl& decl = builder<&kBaseRow, BaseValue>()
                                     .template constructor<&make_base>()
                                     .template field<&BaseValue::tag>("tag", "object")
                                     .build();
  return decl;
}

const ClassDecl& leaf_class() {
  static const ClassDecl& decl = builder<&kLeafRow, void>().base(base_class()).build();
  return decl;
}

Owned make_leaf(const Obj& tag) {
  BaseValue v;
  v.tag = PyRef::borrow(tag.obj);
  PyObject* o = new_class_instance(leaf_class(), std::move(v));
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

const ClassDecl& failing_release_class() {
  static const ClassDecl& decl = builder<&kFailingReleaseRow, FailingRelease>()
                                     .template constructor<&make_failing_release>()
                                     .build();
  return decl;
}

PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT, "_kavelune_test", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// A submodule registered the way every submodule of `kavelune` is.
bool add_inner(PyObject* m) {
  PyObject* inner = new_submodule("inner");
  if (inner == nullptr) return false;
  if (!add_function(inner, method_def<&live_nodes_inner>("live_nodes", "()", ""), "inner")) {
    Py_DECREF(inner);
    return false;
  }
  Py_INCREF(inner);
  if (!add_module_member(m, "inner", inner)) {
    Py_DECREF(inner);
    return false;
  }
  const bool ok = register_submodule(inner, "_kavelune_test");
  Py_DECREF(inner);
  return ok;
}

bool build(PyObject* m) {
  const char* mod = "_kavelune_test";
  return add_function(m, method_def<&raise_panic>("_raise_panic_for_test", "(text)", ""), mod) &&
         add_function(m,
                      method_def<&long_call>("long_call", "(seconds)", "Sleeps without the GIL.",
                                             Gil::Release),
                      mod) &&
         add_function(m, method_def<&live_nodes>("live_nodes", "()", ""), mod) &&
         add_function(
             m,
             method_def<&check_array_shape_fn>(
                 "check_array_shape", "(array, batch_dims, world_shape, expected=None)", ""),
             mod) &&
         add_function(m, method_def<&extract_slice_fn>("extract_slice", "(items, key)", ""), mod) &&
         add_function(m,
                      method_def<&record_list_fn>(
                          "record_list", "(items, fail_at=-1, how=\"error\", kept=False)", ""),
                      mod) &&
         add_function(m, method_def<&make_leaf>("make_leaf", "(tag)", ""), mod) &&
         add_function(m, method_def<&base_tag>("base_tag", "(base)", ""), mod) &&
         add_function(m, method_def<&swap_tags>("swap_tags", "(a, b)", ""), mod) &&
         add_function(m, method_def<&exception_type_fn>("exception_type", "(attribute)", ""),
                      mod) &&
         add_function(m, method_def<&build_broken_class>("build_broken_class", "()", ""), mod) &&
         add_class(m, pair_class()) && add_class(m, probe_class()) && add_class(m, node_class()) &&
         add_class(m, failing_release_class()) && add_class(m, base_class()) &&
         add_class(m, leaf_class()) && add_inner(m);
}

}  // namespace
}  // namespace kavelune_python::testing

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__kavelune_test() {
  using namespace kavelune_python;
  // Fatal errors must arrive as the product's PanicException.
  PyObject* kavelune = PyImport_ImportModule("kavelune");
  if (kavelune == nullptr) return nullptr;
  PyObject* panic = PyObject_GetAttrString(kavelune, "PanicException");
  Py_DECREF(kavelune);
  if (panic == nullptr) return nullptr;
  set_panic_exception(panic);
  Py_DECREF(panic);
  PyObject* m = PyModule_Create(&testing::g_def);
  if (m == nullptr) return nullptr;
  if (!catch_into_python([&] {
        if (!testing::build(m)) throw PyErrorSet{};
      })) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}

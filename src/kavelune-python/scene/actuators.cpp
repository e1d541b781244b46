// The actuator classes: `Actuator` and its five kind classes, one object per
// actuator of the model made once with the model, the control value of each
// selected world, and the per-world parameter overrides of the position,
// velocity and general kinds.
//
// The overrides are one table: each row names its class, its methods, the
// parameter fields it reads and writes and the rule a written value must
// pass. A value that fails its rule leaves its world as it was (no copy of
// the parameter list is made for it); the other worlds are written.

#include <array>
#include <cmath>
#include <variant>

#include <pybind11/numpy.h>

#include "kavelune-actuator/low/model.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-python/module/bindings.h"
#include "kavelune-python/scene/scene_classes.h"

namespace kavelune_python {
namespace {

namespace ka = kavelune_actuator;
namespace py = pybind11;
namespace bsd = brevant_scene_descriptor;
using EntitySelf = Self<EntityValue>;

const AnySet& model_set(const EntitySelf& self) {
  return *model_of(self->model).model;
}
const ka::ApparentActuator& record(const AnySet& m, std::size_t index) {
  const auto& set = m.get<ka::ApparentActuatorSet>().actuators;
  kavel_utils::check_index(index, set.size(), "actuators");
  return set[index];
}
const ka::ApparentActuator& record(const EntitySelf& self) {
  return record(model_set(self), self->index);
}

// Kind order of the scene record's variant.
enum class Kind : std::size_t { General, Motor, Position, Velocity, Adhesion };
Kind kind_of(const ka::ApparentActuator& a) {
  return static_cast<Kind>(a.actuator.actuator_type.value.index());
}
constexpr std::array<const char*, 5> kKindTexts = {"general", "motor", "position", "velocity",
                                                   "adhesion"};
constexpr std::array<const char*, 4> kTargetTexts = {"floating_base", "joint", "tendon", "link"};

// The damping type of the actuator's first low-level actuator.
bsd::DampingType damping_type_of(const AnySet& m, const ka::ApparentActuator& a) {
  const auto& low = m.get<ka::LowActuatorModel>().actuators;
  kavel_utils::check_index(a.low_start, low.size(), "low actuators");
  return low[a.low_start].damping_type;
}

// --- properties -------------------------------------------------------------

// A new `kavelune.kvx.DampingType` on every read.
Owned damping_type(const EntitySelf& self) {
  const bsd::DampingType t = damping_type_of(model_set(self), record(self));
  PyObject* o = new_class_instance(damping_type_class(), EnumValue{static_cast<long long>(t)});
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

std::optional<std::string> actuator_name(const EntitySelf& self) {
  return record(self).actuator.name;
}
std::size_t actuator_index(const EntitySelf& self) {
  return self->index;
}
Owned actuator_model(const EntitySelf& self) {
  return Owned{self->model.new_reference()};
}
std::string typ(const EntitySelf& self) {
  return kKindTexts.at(static_cast<std::size_t>(kind_of(record(self))));
}
using RangePair = std::optional<std::pair<double, double>>;
RangePair pair_of(const std::optional<bsd::Range>& r) {
  if (!r) return std::nullopt;
  return std::pair<double, double>(r->lower, r->upper);
}
RangePair ctrl_range(const EntitySelf& self) {
  return pair_of(record(self).actuator.ctrlrange);
}
RangePair force_range(const EntitySelf& self) {
  return pair_of(record(self).actuator.forcerange);
}
std::string target_name(const EntitySelf& self) {
  return std::visit([](const auto& t) { return t.value; }, record(self).actuator.target.value);
}
std::string target_type(const EntitySelf& self) {
  return kTargetTexts.at(record(self).actuator.target.value.index());
}

// --- controls ---------------------------------------------------------------

const ka::ActuatorData& actuator_data(const AnySet& w) {
  const auto* d = w.try_get<ka::ActuatorData>();
  if (d == nullptr) kavel_utils::fatal("ActuatorData not found");
  return *d;
}

Owned get_ctrl(const EntitySelf& self, const DataRef& data) {
  check_same_model(model_of(self->model), *data);
  const std::size_t at = self->index;
  record(self);  // the index is the model's
  return Owned{batch_get(*data->worlds, data->selection, {}, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const auto& ctrls = actuator_data(w).ctrls;
                           kavel_utils::check_index(at, ctrls.size(), "actuator controls");
                           row[0] = ctrls[at];
                         })};
}

// Stored unchanged: no clamping to the control range, no finiteness check.
void set_ctrl(const EntitySelf& self, const DataMut& data, const Obj& ctrl) {
  check_same_model(model_of(self->model), *data);
  const std::size_t at = self->index;
  record(self);
  SetterRows rows = read_scalar_rows(ctrl.obj, "ctrl", *data->worlds, data->selection);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> row) {
        auto* d = w.try_get_mut<ka::ActuatorData>();
        if (d == nullptr) kavel_utils::fatal("ActuatorData not found");
        kavel_utils::check_index(at, d->ctrls.size(), "actuator controls");
        d->ctrls[at] = row[0];
      });
}

// --- parameter overrides ----------------------------------------------------

enum Field : unsigned { Gain = 1, Stiffness = 2, Damping = 4, Bias = 8 };
enum class Rule { Finite, FiniteNonNegative };
enum class Needs { Any, Kv, Dampratio };

struct GetterRow {
  Kind kind;
  const char* name;
  Field field;
  Needs needs;
  const char* doc;
};
struct SetterRow {
  Kind kind;
  const char* name;
  const char* argument;
  unsigned fields;
  Rule rule;
  const char* doc;
};

constexpr std::array<GetterRow, 8> kGetters = {{
    {Kind::Position, "get_kp_override", Gain, Needs::Any,
     "Get the kp (gain) each selected world uses.\n\nReturns:\n    NDArray[float]: data.shape."},
    {Kind::Position, "get_kd_override", Damping, Needs::Kv,
     "Get the kd (damping coefficient) each selected world uses.\n\nReturns:\n"
     "    Optional[NDArray[float]]: data.shape; None when the damping type is Dampratio."},
    {Kind::Position, "get_dampratio_override", Damping, Needs::Dampratio,
     "Get the damping ratio each selected world uses.\n\nReturns:\n"
     "    Optional[NDArray[float]]: data.shape; None when the damping type is Kv."},
    {Kind::Velocity, "get_kv_override", Gain, Needs::Any,
     "Get the kv (gain) each selected world uses.\n\nReturns:\n    NDArray[float]: data.shape."},
    {Kind::General, "get_gain_override", Gain, Needs::Any,
     "Get the gain each selected world uses.\n\nReturns:\n    NDArray[float]: data.shape."},
    {Kind::General, "get_stiffness_override", Stiffness, Needs::Any,
     "Get the stiffness each selected world uses.\n\nReturns:\n    NDArray[float]: data.shape."},
    {Kind::General, "get_damping_override", Damping, Needs::Any,
     "Get the damping each selected world uses.\n\nReturns:\n    NDArray[float]: data.shape."},
    {Kind::General, "get_bias_override", Bias, Needs::Any,
     "Get the bias each selected world uses.\n\nReturns:\n    NDArray[float]: data.shape."},
}};

constexpr char kShapes[] =
    "\n\nThe value has shape () for one value applied to all selected worlds, or (*data.shape,) "
    "for per-world values.";

constexpr std::array<SetterRow, 7> kSetters = {{
    {Kind::Position, "set_kp_override", "kp", Gain | Stiffness, Rule::FiniteNonNegative,
     "Override kp (gain and stiffness) per world. A negative, NaN or infinite value leaves its "
     "world unchanged."},
    {Kind::Position, "set_damping_override", "damping", Damping, Rule::FiniteNonNegative,
     "Override the damping per world: a coefficient under Kv, a ratio under Dampratio. A "
     "negative, NaN or infinite value leaves its world unchanged."},
    {Kind::Velocity, "set_kv_override", "kv", Gain | Damping, Rule::FiniteNonNegative,
     "Override kv (gain and damping) per world. A negative, NaN or infinite value leaves its "
     "world unchanged."},
    {Kind::General, "set_gain_override", "gain", Gain, Rule::Finite,
     "Override the gain per world. A NaN or infinite value leaves its world unchanged."},
    {Kind::General, "set_stiffness_override", "stiffness", Stiffness, Rule::FiniteNonNegative,
     "Override the stiffness per world. A negative, NaN or infinite value leaves its world "
     "unchanged."},
    {Kind::General, "set_damping_override", "damping", Damping, Rule::FiniteNonNegative,
     "Override the damping per world. A negative, NaN or infinite value leaves its world "
     "unchanged."},
    {Kind::General, "set_bias_override", "bias", Bias, Rule::Finite,
     "Override the bias per world. A NaN or infinite value leaves its world unchanged."},
}};

constexpr std::array<const char*, 5> kWraps = {"GeneralActuator wraps a general actuator", "",
                                               "PositionActuator wraps a position actuator",
                                               "VelocityActuator wraps a velocity actuator", ""};

const ka::ApparentActuator& checked_record(const EntitySelf& self, Kind kind) {
  const ka::ApparentActuator& a = record(self);
  if (kind_of(a) != kind) kavel_utils::fatal("{}", kWraps.at(static_cast<std::size_t>(kind)));
  return a;
}

// Checked on the bits: negative zero is accepted as not negative.
bool passes(Rule rule, Real x) {
  if (!std::isfinite(x)) return false;
  return rule == Rule::Finite || !(x < 0);
}

float field_of(const ka::LowActuatorMutableParams& p, Field f) {
  switch (f) {
    case Gain:
      return p.gain;
    case Stiffness:
      return p.stiffness;
    case Damping:
      return p.damping;
    case Bias:
      return p.bias;
  }
  return 0;
}

template <std::size_t Row>
Owned get_override(const EntitySelf& self, const DataRef& data) {
  constexpr GetterRow row = kGetters[Row];
  check_same_model(model_of(self->model), *data);
  const AnySet& m = model_set(self);
  const ka::ApparentActuator& a = checked_record(self, row.kind);
  if (row.needs != Needs::Any) {
    const bool kv = damping_type_of(m, a) == bsd::DampingType::Kv;
    if (kv != (row.needs == Needs::Kv)) return Owned{Py_NewRef(Py_None)};
  }
  const std::size_t first = a.low_start;
  return Owned{batch_get(*data->worlds, data->selection, {}, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> out) {
                           const auto& items = ka::params_for(m, w).items;
                           kavel_utils::check_index(first, items.size(), "actuator parameters");
                           out[0] = field_of(items[first], row.field);
                         })};
}

template <std::size_t Row>
void set_override(const EntitySelf& self, const DataMut& data, const Obj& value) {
  constexpr SetterRow row = kSetters[Row];
  check_same_model(model_of(self->model), *data);
  const AnySet& m = model_set(self);
  const ka::ApparentActuator& a = checked_record(self, row.kind);
  const std::size_t first = a.low_start;
  const std::size_t count = a.low_count;
  if (count > 0) {
    kavel_utils::check_index(first + count - 1,
                             m.get<ka::LowActuatorMutableParamsSet>().items.size(),
                             "actuator parameters");
  }
  // Per-world values are read with the array's stride: a strided array is
  // copied into order first (set_ctrl, by contrast, refuses one).
  py::object ordered = py::reinterpret_borrow<py::object>(value.obj);
  if (py::isinstance<py::array>(ordered) &&
      (py::reinterpret_borrow<py::array>(ordered).flags() & py::array::c_style) == 0) {
    ordered = ordered.attr("copy")();
  }
  SetterRows rows = read_scalar_rows(ordered.ptr(), row.argument, *data->worlds, data->selection);
  batch_set(
      *data->worlds, data->selection, rows,
      [](std::span<const Real>) { return std::optional<std::string>(); },
      [&](AnySet& w, std::span<const Real> v) {
        if (!passes(row.rule, v[0])) return;
        auto& items =
            kavelune_core::model::override_for_write<ka::LowActuatorMutableParamsSet>(m, w).items;
        for (std::size_t i = first; i < first + count; ++i) {
          ka::LowActuatorMutableParams& p = items.at(i);
          if (row.fields & Gain) p.gain = v[0];
          if (row.fields & Stiffness) p.stiffness = v[0];
          if (row.fields & Damping) p.damping = v[0];
          if (row.fields & Bias) p.bias = v[0];
        }
      });
}

template <std::size_t... I>
void add_getters(ClassBuilder<>& b, Kind kind, std::index_sequence<I...>) {
  ((kGetters[I].kind == kind
        ? (void)b.method<&get_override<I>>(kGetters[I].name, "(data)", kGetters[I].doc)
        : void()),
   ...);
}
template <std::size_t... I>
void add_setters(ClassBuilder<>& b, Kind kind, std::index_sequence<I...>) {
  ((kSetters[I].kind == kind
        ? (void)b.method<&set_override<I>>(kSetters[I].name,
                                           std::string("(data, ") + kSetters[I].argument + ")",
                                           std::string(kSetters[I].doc) + kShapes)
        : void()),
   ...);
}

// --- the compiled position parameters ---------------------------------------

const bsd::PositionParam& position(const EntitySelf& self) {
  const ka::ApparentActuator& a = checked_record(self, Kind::Position);
  return std::get<bsd::ActuatorType::Position>(a.actuator.actuator_type.value).value;
}
double kp(const EntitySelf& self) {
  return position(self).kp;
}
std::optional<double> kd(const EntitySelf& self) {
  const bsd::PositionParam& p = position(self);
  if (p.damping_type == bsd::DampingType::Dampratio) return std::nullopt;
  return p.damping_value;
}

// --- classes ----------------------------------------------------------------

const ClassDecl& kind_class(Kind kind) {
  static const std::array<const ClassDecl*, 5> decls = [] {
    constexpr std::array<const char*, 5> names = {"GeneralActuator", "MotorActuator",
                                                  "PositionActuator", "VelocityActuator",
                                                  "AdhesionActuator"};
    std::array<const ClassDecl*, 5> out{};
    for (std::size_t k = 0; k < names.size(); ++k) {
      ClassBuilder<> b("kavelune", names[k]);
      b.base(actuator_class());
      if (static_cast<Kind>(k) == Kind::Position) {
        b.property<&kp>("kp", "float: The compiled kp (gain and stiffness).")
            .property<&kd>("kd",
                           "Optional[float]: The compiled kd (damping); None when the damping "
                           "type is Dampratio.");
      }
      add_getters(b, static_cast<Kind>(k), std::make_index_sequence<kGetters.size()>());
      add_setters(b, static_cast<Kind>(k), std::make_index_sequence<kSetters.size()>());
      out[k] = &b.build();
    }
    return out;
  }();
  return *decls.at(static_cast<std::size_t>(kind));
}

}  // namespace

const ClassDecl& actuator_class() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<EntityValue> b("kavelune", "Actuator");
    b.property<&actuator_model>("model", "SceneModel: The model this actuator belongs to.")
        .property<&actuator_index>("index", "int: The index of the actuator in the model.")
        .property<&actuator_name>("name", "Optional[str]: The name of the actuator.")
        .property<&typ>("typ",
                        "str: The kind of the actuator: \"general\", \"motor\", \"position\", "
                        "\"velocity\" or \"adhesion\".")
        .property<&ctrl_range>("ctrl_range",
                               "Optional[Tuple[float, float]]: (lower, upper) of the control "
                               "range; None when the model sets none.")
        .property<&force_range>("force_range",
                                "Optional[Tuple[float, float]]: (lower, upper) of the force "
                                "range; None when the model sets none.")
        .property<&target_name>("target_name", "str: The name of the actuator's target.")
        .property<&target_type>("target_type",
                                "str: The kind of the target: \"floating_base\", \"joint\", "
                                "\"tendon\" or \"link\".")
        .property<&damping_type>(
            "damping_type",
            "DampingType: How the actuator's damping is given: `DampingType.Kv` an absolute\n"
            "damping coefficient, `DampingType.Dampratio` a ratio relative to critical damping.")
        .method<&get_ctrl>("get_ctrl", "(data)",
                           "Get the control value of the actuator in each selected world.\n\n"
                           "Returns:\n    NDArray[float]: data.shape.")
        .method<&set_ctrl>("set_ctrl", "(data, ctrl)",
                           "Set the control value of the actuator.\n\n"
                           "Args:\n"
                           "    data (SceneData): The scene data.\n"
                           "    ctrl (float | NDArray[float]): shape () for every selected world "
                           "or (*data.shape,) one value per world. Stored unchanged: no clamping "
                           "to ctrl_range.");
    return b.build();
  }();
  return decl;
}

const ClassDecl& actuator_kind_class(std::size_t kind) {
  return kind_class(static_cast<Kind>(kind));
}

PyRef new_actuator(PyObject* model_object, std::size_t index) {
  const AnySet& m = *value_ptr<SceneModelValue>(model_object)->model;
  const Kind kind = kind_of(record(m, index));
  PyObject* o =
      new_class_instance(kind_class(kind), EntityValue{PyRef::borrow(model_object), index});
  if (o == nullptr) kavel_utils::fatal("Failed to create PyActuator");
  if (PyObject_TypeCheck(o, class_type_object(actuator_class())) == 0) {
    Py_DECREF(o);
    kavel_utils::fatal("failed to convert to Actuator");
  }
  return PyRef::steal(o);
}

void build_actuator_list(PyObject* model_object) {
  SceneModelValue& v = *value_ptr<SceneModelValue>(model_object);
  const std::size_t n = v.model->get<ka::ApparentActuatorSet>().actuators.size();
  for (std::size_t i = 0; i < n; ++i) {
    v.actuators.push_back(new_actuator(model_object, i));
  }
}

}  // namespace kavelune_python

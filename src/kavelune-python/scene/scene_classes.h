#pragma once
// `SceneModel` and `SceneData`: the Python objects that own one compiled
// model and one batch of worlds (or a selection of another object's worlds).
//
// A SceneData keeps the ModelUid of the model it was made from; every call
// given both compares them first, so data of one load is never stepped or
// read with another model (ValueError "SceneData was made for a different
// SceneModel").

#include <atomic>
#include <cstdint>
#include <memory>

#include "kavelune-core/anyset.h"
#include "kavelune-python/layer/call.h"
#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/layer/classes.h"
#include "kavelune-python/scene/world_batch.h"

namespace kavelune_python {

struct SceneModelValue {
  std::shared_ptr<const AnySet> model;
  std::uint64_t uid = 0;
};

struct SceneDataValue {
  WorldSelection selection;
  std::shared_ptr<WorldStorage> worlds;
  // Shared by every object of one storage: set by reset, cleared by the
  // render synchronisation.
  std::shared_ptr<std::atomic<bool>> reset_since_sync;
  std::uint64_t num_dof_vel = 0;
  std::uint64_t num_dof_pos = 0;
  std::uint64_t num_ctrls = 0;
  std::uint64_t model_uid = 0;
};

const ClassDecl& scene_model_class();
const ClassDecl& scene_data_class();

using ModelSelf = Self<SceneModelValue>;
using ModelRef = Ref<SceneModelValue, &scene_model_class>;
using DataRef = Ref<SceneDataValue, &scene_data_class>;
using DataMut = Mut<SceneDataValue, &scene_data_class>;

// A new SceneModel owning `model` (fatal when the object cannot be made).
PyObject* new_scene_model(AnySet model);

// ValueError "SceneData was made for a different SceneModel" on a mismatch.
void check_same_model(const SceneModelValue& m, const SceneDataValue& d);

// The runs behind the module functions and the SceneModel methods (GIL
// released by their rows).
void py_step(const SceneModelValue& m, SceneDataValue& d);
void py_forward_kinematic(const SceneModelValue& m, SceneDataValue& d);
void py_step_n(const SceneModelValue& m, SceneDataValue& d, std::uint64_t n);

// Module-level functions.
void module_step(const ModelRef& model, const DataMut& data);
void module_forward_kinematic(const ModelRef& model, const DataMut& data);
NewInstance<SceneModelValue, &scene_model_class> load_model_from_file(const PathStr& path);

// The state members of SceneData and the batched model methods register
// their rows on the builders of the two classes.
void add_scene_data_state_members(ClassBuilder<SceneDataValue>& b);
void add_scene_model_array_members(ClassBuilder<SceneModelValue>& b);

}  // namespace kavelune_python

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
#include "kavelune-python/layer/ref.h"
#include "kavelune-python/scene/world_batch.h"

namespace kavelune_python {

// The model and the entity objects made once when the object is built, so
// every list and lookup hands out the same objects. Entities point back at
// the model object: the class takes part in cyclic GC.
struct SceneModelValue {
  // Changed only by the option and report views, under an exclusive borrow
  // of the model object.
  std::shared_ptr<AnySet> model;
  std::uint64_t uid = 0;
  std::vector<PyRef> actuators;
  std::vector<PyRef> keyframes;
  std::vector<PyRef> joints;
  std::vector<PyRef> links;
  std::vector<PyRef> geoms;
  std::vector<PyRef> bodies;
  std::vector<PyRef> floating_bases;
  std::vector<PyRef> sites;
  PyRef camera_mgr;  // the CameraMgr, made once with the model

  int traverse(visitproc visit, void* arg) const {
    if (int e = visit_all(actuators, visit, arg)) return e;
    if (int e = visit_all(keyframes, visit, arg)) return e;
    if (int e = visit_all(geoms, visit, arg)) return e;
    if (int e = camera_mgr.visit(visit, arg)) return e;
    for (const auto* list : {&joints, &links, &bodies, &floating_bases, &sites}) {
      if (int e = visit_all(*list, visit, arg)) return e;
    }
    return 0;
  }
  void clear() {
    actuators.clear();
    keyframes.clear();
    geoms.clear();
    joints.clear();
    links.clear();
    bodies.clear();
    floating_bases.clear();
    sites.clear();
    camera_mgr.clear();
  }
};

// A Link, Joint or FloatingBase object: its model object and global index.
struct EntityValue {
  PyRef model;
  std::size_t index = 0;
  int traverse(visitproc visit, void* arg) const { return model.visit(visit, arg); }
  void clear() { model.clear(); }
};

struct BodyValue {
  PyRef model;
  std::size_t index = 0;
  PyRef floatingbase;  // None when the body's root is not a floating base
  int traverse(visitproc visit, void* arg) const {
    if (int e = model.visit(visit, arg)) return e;
    return floatingbase.visit(visit, arg);
  }
  void clear() {
    model.clear();
    floatingbase.clear();
  }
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
const ClassDecl& link_class();
const ClassDecl& joint_class();
const ClassDecl& floating_base_class();
const ClassDecl& body_class();
const ClassDecl& mocap_class();
const ClassDecl& options_class();
const ClassDecl& report_flags_class();
const ClassDecl& contact_query_class_decl();
const ClassDecl& actuator_class();
const ClassDecl& keyframe_class();
const ClassDecl& site_class_decl();
const ClassDecl& camera_class();
const ClassDecl& camera_mgr_class();
const ClassDecl& hfield_class();
const ClassDecl& terrain_scanner_class();
// The kind classes in kind order: general, motor, position, velocity, adhesion.
const ClassDecl& actuator_kind_class(std::size_t kind);

using ModelSelf = Self<SceneModelValue>;
using ModelRef = Ref<SceneModelValue, &scene_model_class>;
using DataRef = Ref<SceneDataValue, &scene_data_class>;
using DataMut = Mut<SceneDataValue, &scene_data_class>;

// A new SceneModel owning `model`, with its entity objects (fatal when an
// object cannot be made).
PyObject* new_scene_model(AnySet model);
// A compiled model handed back to Python as a new SceneModel.
struct NewSceneModel {
  AnySet model;
};
inline PyObject* to_python(NewSceneModel&& m) {
  return new_scene_model(std::move(m.model));
}
// Fills the entity lists of a new model object.
void build_entity_lists(PyObject* model_object);
void build_actuator_list(PyObject* model_object);
void build_keyframe_list(PyObject* model_object);
void build_site_list(PyObject* model_object);
void build_camera_mgr(PyObject* model_object);
// A new list holding the given objects.
PyObject* new_list(const std::vector<PyRef>& refs);
// An entity object by name (only when its index lies in [first, first +
// count)) or by index relative to `first`; None when there is none.
Owned lookup_entity(PyObject* arg, const std::unordered_map<std::string, std::uint64_t>& names,
                    const std::vector<PyRef>& cached, std::size_t first, std::size_t count);
// The model value behind a model object held by an entity.
const SceneModelValue& model_of(const PyRef& model);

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
NewSceneModel load_model_from_file(const PathStr& path);
NewSceneModel load_model_from_mjcf_str(const Str& mjcf);

// The state members of SceneData and the batched model methods register
// their rows on the builders of the two classes.
void add_scene_data_state_members(ClassBuilder<SceneDataValue>& b);
void add_scene_model_array_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_entity_members(ClassBuilder<SceneModelValue>& b);
void add_body_dof_members(ClassBuilder<BodyValue>& b);
void add_floating_base_members(ClassBuilder<EntityValue>& b);
void add_joint_members(ClassBuilder<EntityValue>& b);
void add_mocap_members(ClassBuilder<EntityValue>& b);
void add_scene_model_view_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_query_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_actuator_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_sensor_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_keyframe_members(ClassBuilder<SceneModelValue>& b);
void add_scene_data_ctrl_members(ClassBuilder<SceneDataValue>& b);
void add_body_actuator_members(ClassBuilder<BodyValue>& b);
void add_scene_model_site_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_camera_members(ClassBuilder<SceneModelValue>& b);
void add_scene_model_low_members(ClassBuilder<SceneModelValue>& b);
void add_scene_data_low_members(ClassBuilder<SceneDataValue>& b);
void add_scene_model_hfield_members(ClassBuilder<SceneModelValue>& b);

}  // namespace kavelune_python

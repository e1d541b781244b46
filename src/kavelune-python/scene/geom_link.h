#pragma once
// The Link and Geom classes: the link tree and a link's world state, its
// inertial overrides and external pushes; the geom shape classes with
// their per-world poses, bounds, size and friction overrides.
//
// Every per-world member compares the data's model with the entity's first
// (check_same_model), then runs on the world-batch job core: batch_get for a
// getter, the setter rows and batch_set (or run_worlds) for a write.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "kavelune-core/spatial.h"
#include "kavelune-python/scene/scene_classes.h"

namespace kavelune_python {

// A rotation matrix as a quaternion [x, y, z, w]: from the trace when it is
// positive; otherwise from the largest diagonal element, whose component
// comes out negative (so a half turn about x reads [-1, 0, 0, 0]). Every
// link and geom pose getter uses this one rule.
std::array<Real, 4> rotation_quat(const kavelune_core::Mat3& m);

// Members of Link (link.cpp: tree and world state; link_push.cpp: inertial
// overrides and external force and torque).
void add_link_members(ClassBuilder<EntityValue>& b);
void add_link_push_members(ClassBuilder<EntityValue>& b);

const ClassDecl& geom_class();
// `Geom` or one of its shape classes by class name; nullptr for other names.
const ClassDecl* geom_class_named(std::string_view name);
// Members of GeomHField that read its height field (geom_hfield.cpp).
void add_geom_hfield_members(ClassBuilder<>& b);

// The model's Geom objects, one per geom in index order, each of the class
// of its shape kind.
void build_geom_list(PyObject* model_object);
// `geoms` and `get_geom` of SceneModel and `get_geom` of Body.
void add_scene_model_geom_members(ClassBuilder<SceneModelValue>& b);
void add_body_geom_members(ClassBuilder<BodyValue>& b);

// The index of `o` when it is a Geom object; ValueError "Geom belongs to a
// different SceneModel" when it is one of another model; nothing for any
// other object.
std::optional<std::size_t> geom_object_index(PyObject* o, PyObject* model_object);

}  // namespace kavelune_python

#pragma once
// The three plug-in interfaces through which other areas feed forces and
// constraint rows into the core step. Plug-ins are created with the model,
// shared by every world, and keep no per-world state (that lives in world
// data components), so every operation is const.
//
// The contexts of the union, push, after-solve and damping hooks are defined
// with the constraint assembly that builds them; here they are only named.

#include <memory>
#include <span>
#include <string_view>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

using kavel_utils::Real;

struct UnionContext;       // model, world data, workspace, the step's union-find
struct PushContext;        // model, world data, workspace, pool, two row buffers, timestep
struct AfterSolveContext;  // solved impulses and the plug-in's row ranges
struct DampingContext;     // model, world data, damping rows per mass group

// Identity and cloning shared by every plug-in interface.
template <class Self>
class PluginBase {
 public:
  virtual ~PluginBase() = default;
  virtual std::unique_ptr<Self> clone() const = 0;
  virtual TypeId type_id() const = 0;
  virtual std::string_view type_path() const = 0;
  virtual std::string_view name() const = 0;
  virtual bool enabled(const AnySet& model) const = 0;
};

class ConstraintPlugin : public PluginBase<ConstraintPlugin> {
 public:
  static constexpr std::string_view kPluginSetPath = type_paths::kConstraintPluginPluginSet;
  // Union hook: join articulations into islands and mass groups.
  virtual void prepare(UnionContext& ctx) const {}
  virtual void push_constraints(PushContext& ctx) const = 0;
  virtual void after_solve(AfterSolveContext& ctx) const = 0;
};

class ImplicitDampingForcePlugin : public PluginBase<ImplicitDampingForcePlugin> {
 public:
  static constexpr std::string_view kPluginSetPath =
      type_paths::kImplicitDampingForcePluginPluginSet;
  virtual void compute(DampingContext& ctx) const = 0;
  // Union hook: join the articulations its damping rows couple.
  virtual void union_hook(UnionContext& ctx) const {}
};

struct ExplicitForceContext {
  const AnySet& model;
  kavel_utils::WorkspacePool& pool;
  const AnySet& data;
  const AnySet& workspace;
  std::span<Real> forces;         // generalised forces, one per dof
  std::span<Real> accelerations;  // generalised accelerations, one per dof
};

class ExplicitForcePlugin : public PluginBase<ExplicitForcePlugin> {
 public:
  virtual void compute(ExplicitForceContext& ctx) const = 0;
};

// Supplies clone and identity of a concrete plug-in P of interface I.
template <class P, class I>
class PluginOf : public I {
 public:
  std::unique_ptr<I> clone() const override {
    return std::make_unique<P>(static_cast<const P&>(*this));
  }
  TypeId type_id() const override { return type_id_of<P>(); }
  std::string_view type_path() const override { return type_path_of<P>(); }
};

}  // namespace kavelune_core::pipeline

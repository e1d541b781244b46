#pragma once
// Stages: small stateless units of one simulation pass. A stage keeps nothing
// of its own; it reads and writes components of the model set (shared), of
// one world's data set (exclusive) and of the calling thread's workspace set
// (exclusive). Scratch objects come from the thread's WorkspacePool.

#include <memory>
#include <string_view>

#include "kavelune-core/anyset.h"

namespace kavelune_core {

struct RunContext {
  const AnySet& model;
  AnySet& data;
  AnySet& workspace;
};

class Stage {
 public:
  virtual ~Stage() = default;
  virtual std::unique_ptr<Stage> clone() const = 0;
  virtual void run(RunContext& ctx) const = 0;
  virtual TypeId type_id() const = 0;
  virtual std::string_view type_path() const = 0;
};

// Names a stage type in dependency lists; the path is used only in messages.
struct StageKey {
  TypeId id;
  std::string_view path;
};

template <class S>
constexpr StageKey stage_key() {
  return StageKey{type_id_of<S>(), type_path_of<S>()};
}

// Base of a concrete stage S: supplies clone and identity from S's type path.
template <class S>
class StageOf : public Stage {
 public:
  std::unique_ptr<Stage> clone() const override {
    return std::make_unique<S>(static_cast<const S&>(*this));
  }
  TypeId type_id() const override { return type_id_of<S>(); }
  std::string_view type_path() const override { return type_path_of<S>(); }
};

}  // namespace kavelune_core

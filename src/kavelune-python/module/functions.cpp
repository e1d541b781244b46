// The module-level functions that exist so far: the two loaders, stepping,
// `real_dtype`, `init_thread_pool` and the two lighting-bake tools.

#include "brevant-parallel/thread_pool.h"
#include "kavel-utils/real.h"
#include "kavelune-python/layer/call.h"
#include "kavelune-python/module/bindings.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune-python/tables/module_rows.h"

namespace kavelune_python {
namespace {

std::string real_dtype() {
  return kavel_utils::kRealDtype;
}

// Runs without the GIL: only plain values cross.
void init_thread_pool(const OrNone<U64>& num_threads, const OrNone<Seq<U64>>& core_ids) {
  brevant_parallel::ThreadPoolConfig config;
  if (num_threads.value) config.num_threads = num_threads.value->value;
  if (core_ids.value) {
    std::vector<std::size_t> ids;
    for (const U64& id : core_ids.value->value) ids.push_back(id.value);
    config.core_ids = std::move(ids);
  }
  auto result = brevant_parallel::init_shared_thread_pool(config);
  if (!result) throw PyRaise{PyExc_RuntimeError, result.error().to_string()};
}

// The desktop application's bake tools are not part of this build: the
// arguments are checked, then the call says so.
constexpr const char* kNoIblBaking = "IBL baking is not supported yet";

void run_gs_ibl_baker(const Seq<Str>&) {
  throw PyRaise{PyExc_RuntimeError, kNoIblBaking};
}

std::pair<std::string, std::string> bake_ibl_map(const PathStr&, const PathStr&, const Opt<U32>&) {
  throw PyRaise{PyExc_RuntimeError, kNoIblBaking};
}

template <auto Impl>
PyMethodDef* row(std::string_view name) {
  const tables::FunctionRow& f = tables::kavelune_function(name);
  return method_def<Impl>(f.name, f.text_signature, f.doc,
                          f.releases_gil ? Gil::Release : Gil::Keep);
}

}  // namespace

PyMethodDef* module_function(std::string_view name) {
  if (name == "real_dtype") return row<&real_dtype>(name);
  if (name == "init_thread_pool") return row<&init_thread_pool>(name);
  if (name == "_run_gs_ibl_baker") return row<&run_gs_ibl_baker>(name);
  if (name == "_bake_ibl_map") return row<&bake_ibl_map>(name);
  if (name == "_load_model_from_mjcf_urdf_file") return row<&load_model_from_file>(name);
  if (name == "load_mjcf_str") return row<&load_model_from_mjcf_str>(name);
  if (name == "step") return row<&module_step>(name);
  if (name == "forward_kinematic") return row<&module_forward_kinematic>(name);
  return nullptr;
}

}  // namespace kavelune_python

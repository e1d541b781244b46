#include "kavelune-core/solver/dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include "kavel-utils/fatal.h"
#include "kavelune-core/solver/json_writer.h"

namespace kavelune_core::solver {
namespace {

std::atomic<std::uint64_t> g_dump_sequence{0};

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 1, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

template <class F>
void for_each_piece(std::string_view s, F&& f) {
  for (;;) {
    const auto comma = s.find(',');
    f(trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    s.remove_prefix(comma + 1);
  }
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

DumpCsr dump_csr(const DumpCsrView& m) {
  DumpCsr out;
  out.n_cols = m.n_cols;
  if (m.row_offsets.empty()) return out;
  const std::uint64_t base = m.row_offsets.front();
  const std::uint64_t end = m.row_offsets.back();
  if (end < base || end > m.col_indices.size() || end > m.values.size()) {
    kavel_utils::fatal("solver dump: compressed rows [{}, {}) outside {} entries", base, end,
                       m.col_indices.size());
  }
  out.row_offsets.clear();
  for (auto o : m.row_offsets) out.row_offsets.push_back(o - base);
  out.col_indices.assign(m.col_indices.begin() + base, m.col_indices.begin() + end);
  out.values.assign(m.values.begin() + base, m.values.begin() + end);
  return out;
}

template <class T>
std::vector<T> copy(std::span<const T> s) {
  return {s.begin(), s.end()};
}

void write_csr(JsonWriter& w, const DumpCsr& m) {
  w.begin_object();
  w.key("row_offsets");
  w.array<std::uint64_t>(m.row_offsets);
  w.key("col_indices");
  w.array<std::uint64_t>(m.col_indices);
  w.key("values");
  w.array<Real>(m.values);
  w.key("n_cols");
  w.value(m.n_cols);
  w.end_object();
}

void write_iter(JsonWriter& w, const IterResult& r) {
  w.begin_object();
  w.key("discoverage");
  w.value(r.discoverage);
  w.key("residual");
  w.value(r.residual);
  w.key("num_iter");
  w.value(r.num_iter);
  w.end_object();
}

// An array when the rows are present, else null.
void array_or_null(JsonWriter& w, bool present, const std::vector<Real>& v) {
  if (present) {
    w.array<Real>(v);
  } else {
    w.null();
  }
}

void write_labels(JsonWriter& w, const std::vector<DumpRowLabel>& labels) {
  w.begin_array();
  for (const auto& l : labels) {
    w.begin_object();
    w.key("index");
    w.value(l.index);
    w.key("global_index");
    w.value(l.global_index);
    w.key("kind");
    w.value(l.kind);
    w.key("label");
    w.value(l.label);
    w.key("normal_jacobi_index");
    if (l.normal_jacobi_index) {
      w.value(*l.normal_jacobi_index);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
}

const SolverDumpConfig& process_config() {
  static const SolverDumpConfig config =
      SolverDumpConfig::parse([](const char* name) { return std::getenv(name); });
  return config;
}

}  // namespace

bool solver_dumps_enabled() {
  return process_config().enabled;
}

std::optional<std::uint64_t> parse_dump_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

SolverDumpConfig SolverDumpConfig::parse(const std::function<const char*(const char*)>& getenv) {
  SolverDumpConfig c;
  const char* dir = getenv("KAVELUNE_SOLVER_DUMP_DIR");
  if (dir == nullptr) return c;
  c.enabled = true;
  c.dir = std::filesystem::path(dir);
  if (const char* s = getenv("KAVELUNE_SOLVER_DUMP_SCENE"); s != nullptr && valid_utf8(s)) {
    c.scene = s;
  }
  if (const char* s = getenv("KAVELUNE_SOLVER_DUMP_LIMIT")) c.limit = parse_dump_unsigned(s);
  if (const char* s = getenv("KAVELUNE_SOLVER_DUMP_SEQUENCES"); s != nullptr && valid_utf8(s)) {
    std::vector<std::uint64_t> seq;
    for_each_piece(s, [&](std::string_view p) {
      if (auto v = parse_dump_unsigned(p)) seq.push_back(*v);
    });
    if (!seq.empty()) c.sequences = std::move(seq);
  }
  if (const char* s = getenv("KAVELUNE_SOLVER_DUMP_SOLVERS"); s != nullptr && valid_utf8(s)) {
    std::vector<std::string> names;
    for_each_piece(s, [&](std::string_view p) {
      if (!p.empty()) names.emplace_back(p);
    });
    if (!names.empty()) c.solvers = std::move(names);
  }
  return c;
}

bool SolverDumpConfig::accepts(std::uint64_t sequence, std::string_view kind_name) const {
  if (!enabled) return false;
  if (limit && sequence >= *limit) return false;
  if (sequences && std::find(sequences->begin(), sequences->end(), sequence) == sequences->end()) {
    return false;
  }
  if (solvers) {
    bool any = false;
    for (const auto& n : *solvers) any = any || eq_ignore_ascii_case(n, kind_name);
    if (!any) return false;
  }
  return true;
}

std::string solver_dump_file_name(std::uint64_t sequence, std::string_view backend) {
  return fmt::format("solver_dump_{:06}_{}.json", sequence, backend);
}

std::optional<SolverDump> begin_solver_dump(std::string_view backend,
                                            const DumpSolverOptions& options, Real dt,
                                            std::span<const Real> v_free,
                                            std::span<const Real> v_before,
                                            const DumpBlockDiagonalView& inv_h,
                                            const DumpRowsView* rows, std::span<const Real> lambda,
                                            std::span<const Real> eq_lambda) {
  if (!solver_dumps_enabled()) return std::nullopt;
  const std::uint64_t sequence = g_dump_sequence.fetch_add(1, std::memory_order_relaxed);
  return begin_solver_dump_with(process_config(), sequence, backend, options, dt, v_free, v_before,
                                inv_h, rows, lambda, eq_lambda);
}

std::optional<SolverDump> begin_solver_dump_with(
    const SolverDumpConfig& config, std::uint64_t sequence, std::string_view backend,
    const DumpSolverOptions& options, Real dt, std::span<const Real> v_free,
    std::span<const Real> v_before, const DumpBlockDiagonalView& inv_h, const DumpRowsView* rows,
    std::span<const Real> lambda, std::span<const Real> eq_lambda) {
  if (!config.accepts(sequence, solver_kind_name(options.kind))) return std::nullopt;
  SolverDump d;
  d.sequence = sequence;
  d.scene = config.scene;
  d.backend = backend;
  d.max_iterations = options.max_iterations;
  d.dt = dt;
  d.tolerance = options.tolerance;
  d.relaxation = options.relaxation;
  d.kind = options.kind;
  d.v = copy(v_free);
  d.inv_h = {copy(inv_h.values), copy(inv_h.block_row_offsets), copy(inv_h.block_element_offsets)};
  d.lambda = copy(lambda);
  d.eq_lambda = copy(eq_lambda);
  d.j_uni.n_cols = v_free.size();
  if (rows != nullptr) {
    d.has_rows = true;
    d.j_uni = dump_csr(rows->j_uni);
    d.j_eq = dump_csr(rows->j_eq);
    d.uni_tangent_friction = copy(rows->uni_tangent_friction);
    d.uni_bounciness = copy(rows->uni_bounciness);
    d.uni_position_error = copy(rows->uni_position_error);
    d.uni_inv_eff_mass_scale = copy(rows->uni_inv_eff_mass_scale);
    d.uni_inv_eff_mass_add = copy(rows->uni_inv_eff_mass_add);
    d.uni_lambda_lower_bound = copy(rows->uni_lambda_lower_bound);
    d.uni_lambda_upper_bound = copy(rows->uni_lambda_upper_bound);
    d.eq_position_error = copy(rows->eq_position_error);
    d.eq_inv_eff_mass_scale = copy(rows->eq_inv_eff_mass_scale);
    d.eq_inv_eff_mass_add = copy(rows->eq_inv_eff_mass_add);
    const std::size_t n_uni = d.j_uni.row_offsets.size() - 1;
    if (d.uni_bounciness.size() != n_uni || d.uni_tangent_friction.size() != n_uni) {
      kavel_utils::fatal("solver dump: {} unilateral rows but {} bounciness values", n_uni,
                         d.uni_bounciness.size());
    }
    for (std::size_t i = 0; i < n_uni; ++i) {
      Real jv = 0;
      for (auto k = d.j_uni.row_offsets[i]; k < d.j_uni.row_offsets[i + 1]; ++k) {
        const auto col = d.j_uni.col_indices[k];
        kavel_utils::check_index(col, v_before.size(), "solver dump Jacobian column");
        jv += d.j_uni.values[k] * v_before[col];
      }
      d.uni_velocity_bias.push_back(d.uni_bounciness[i] * jv);
    }
    const std::uint64_t n_eq = d.j_eq.row_offsets.size() - 1;
    for (std::uint64_t i = 0; i < n_eq; ++i) {
      d.equality_labels.push_back({i, i, "equality", fmt::format("eq[{}]", i), std::nullopt});
    }
    for (std::uint64_t j = 0; j < n_uni; ++j) {
      const auto& t = d.uni_tangent_friction[j];
      const char* kind = t.present ? "coulomb_tangent" : "normal";
      d.unilateral_labels.push_back(
          {j, j + n_eq, kind, fmt::format("uni[{}] {}", j, kind),
           t.present ? std::optional<std::uint64_t>(t.normal_jacobi_index) : std::nullopt});
    }
  }
  d.path = config.dir / solver_dump_file_name(sequence, backend);
  return d;
}

std::string serialize_solver_dump(const SolverDump& d, const DumpOutput& o) {
  std::string out;
  out.reserve(128);
  JsonWriter w(out);
  w.begin_object();
  w.key("schema_version");
  w.value(std::uint64_t{1});
  w.key("sequence");
  w.value(d.sequence);
  if (d.step_index) {
    w.key("step_index");
    w.value(*d.step_index);
  }
  if (d.time) {
    w.key("time");
    w.value(*d.time);
  }
  w.key("scene");
  w.value(d.scene);
  w.key("backend");
  w.value(d.backend);
  w.key("solver_type");
  w.value(solver_kind_name(d.kind));
  w.key("options");
  w.begin_object();
  w.key("dt");
  w.value(d.dt);
  w.key("max_iterations");
  w.value(d.max_iterations);
  w.key("tolerance");
  w.value(d.tolerance);
  w.key("relaxation");
  w.value(d.relaxation);
  w.end_object();

  w.key("input");
  w.begin_object();
  w.key("v");
  w.array<Real>(d.v);
  w.key("inv_h");
  w.begin_object();
  w.key("values");
  w.array<Real>(d.inv_h.values);
  w.key("block_row_offsets");
  w.array<std::uint64_t>(d.inv_h.block_row_offsets);
  w.key("block_element_offsets");
  w.array<std::uint64_t>(d.inv_h.block_element_offsets);
  w.end_object();
  w.key("J_uni");
  write_csr(w, d.j_uni);
  w.key("J_eq");
  if (d.has_rows) {
    write_csr(w, d.j_eq);
  } else {
    w.null();
  }
  w.key("lambda");
  w.array<Real>(d.lambda);
  w.key("eq_lambda");
  array_or_null(w, !d.eq_lambda.empty(), d.eq_lambda);
  const std::pair<const char*, const std::vector<Real>*> uni[] = {
      {"uni_bounciness", &d.uni_bounciness},
      {"uni_velocity_bias", &d.uni_velocity_bias},
      {"uni_position_error", &d.uni_position_error},
      {"uni_inv_eff_mass_scale", &d.uni_inv_eff_mass_scale},
      {"uni_inv_eff_mass_add", &d.uni_inv_eff_mass_add},
      {"uni_lambda_lower_bound", &d.uni_lambda_lower_bound},
      {"uni_lambda_upper_bound", &d.uni_lambda_upper_bound}};
  for (const auto& [k, v] : uni) {
    w.key(k);
    w.array<Real>(*v);
  }
  w.key("uni_tangent_friction");
  w.begin_array();
  for (const auto& t : d.uni_tangent_friction) {
    if (!t.present) {
      w.null();
      continue;
    }
    w.begin_object();
    w.key("friction");
    w.value(t.friction);
    w.key("normal_jacobi_index");
    w.value(t.normal_jacobi_index);
    w.end_object();
  }
  w.end_array();
  w.key("eq_position_error");
  array_or_null(w, d.has_rows, d.eq_position_error);
  w.key("eq_inv_eff_mass_scale");
  array_or_null(w, d.has_rows, d.eq_inv_eff_mass_scale);
  w.key("eq_inv_eff_mass_add");
  array_or_null(w, d.has_rows, d.eq_inv_eff_mass_add);
  w.end_object();

  w.key("output");
  w.begin_object();
  w.key("velocity");
  w.array<Real>(o.velocity);
  w.key("lambda");
  w.array<Real>(o.lambda);
  w.key("eq_lambda");
  if (o.eq_lambda.empty()) {
    w.null();
  } else {
    w.array<Real>(o.eq_lambda);
  }
  w.key("equality_iter_result");
  write_iter(w, o.equality);
  w.key("unilateral_iter_result");
  write_iter(w, o.unilateral);
  w.end_object();

  w.key("row_labels");
  w.begin_object();
  w.key("equality");
  write_labels(w, d.equality_labels);
  w.key("unilateral");
  write_labels(w, d.unilateral_labels);
  w.end_object();
  w.end_object();
  return out;
}

std::optional<std::string> write_solver_dump_file(const std::filesystem::path& path,
                                                  std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::string(std::strerror(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!ok) return std::string(std::strerror(write_errno));
  if (!closed) return std::string(std::strerror(errno));
  return std::nullopt;
}

void write_solver_dump(const std::optional<SolverDump>& dump, const DumpOutput& output) {
  if (!dump) return;
  const auto dir = dump->path.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fputs(
        fmt::format("failed to create solver dump directory {}: {}\n", dir.string(), ec.message())
            .c_str(),
        stderr);
    return;
  }
  const std::string text = serialize_solver_dump(*dump, output);
  if (auto err = write_solver_dump_file(dump->path, text)) {
    std::fputs(
        fmt::format("failed to write solver dump {}: {}\n", dump->path.string(), *err).c_str(),
        stderr);
  }
}

}  // namespace kavelune_core::solver

#include "kavelune-core/solver/dump.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kavel-utils/testing/child_process.h"

namespace kavelune_core::solver {
namespace {

using Env = std::map<std::string, std::string>;

SolverDumpConfig config_of(const Env& env) {
  return SolverDumpConfig::parse([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(SolverDumpConfig, ParsesFiltersAndFallsBack) {
  EXPECT_FALSE(config_of({}).enabled);
  // Without a directory nothing else is read.
  int reads = 0;
  SolverDumpConfig::parse([&](const char*) -> const char* {
    ++reads;
    return nullptr;
  });
  EXPECT_EQ(reads, 1);

  auto c = config_of({{"KAVELUNE_SOLVER_DUMP_DIR", "/tmp/x"},
                      {"KAVELUNE_SOLVER_DUMP_SEQUENCES", " 5, x, 7"},
                      {"KAVELUNE_SOLVER_DUMP_SOLVERS", " ,newton,"},
                      {"KAVELUNE_SOLVER_DUMP_LIMIT", "-3"}});
  EXPECT_EQ(c.scene, "unknown");
  EXPECT_FALSE(c.limit.has_value());
  EXPECT_EQ(*c.sequences, (std::vector<std::uint64_t>{5, 7}));
  EXPECT_TRUE(c.accepts(5, "Newton"));
  EXPECT_FALSE(c.accepts(6, "Newton"));
  EXPECT_FALSE(c.accepts(7, "PGS"));

  EXPECT_EQ(parse_dump_unsigned("+12"), 12u);
  for (const char* bad : {"", "+", "-", "-1", "abc", "1 ", "18446744073709551616"}) {
    EXPECT_FALSE(parse_dump_unsigned(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_dump_unsigned("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  auto limited = config_of({{"KAVELUNE_SOLVER_DUMP_DIR", "d"},
                            {"KAVELUNE_SOLVER_DUMP_LIMIT", "3"},
                            {"KAVELUNE_SOLVER_DUMP_SCENE", "arm\xff"}});
  EXPECT_TRUE(limited.accepts(2, "PGS"));
  EXPECT_FALSE(limited.accepts(3, "PGS"));
  EXPECT_EQ(limited.scene, "unknown");
}

TEST(SolverDump, FileNamesPadToSixDigits) {
  EXPECT_EQ(solver_dump_file_name(42, "primal_newton"), "solver_dump_000042_primal_newton.json");
  EXPECT_EQ(solver_dump_file_name(1234567, "primal_newton_sparse"),
            "solver_dump_1234567_primal_newton_sparse.json");
}

// An island of 2 dofs with 3 equality rows and 2 unilateral rows, the second a
// friction row of the first.
struct Island {
  std::vector<Real> v_free{1, 2}, v_before{0.5f, -1};
  std::vector<Real> inv_h{1, 0, 0, 2};
  std::vector<std::uint64_t> bro{0, 2}, beo{0, 4};
  std::vector<std::uint64_t> uni_ro{7, 8, 10}, uni_cols{9, 9, 9, 0, 1}, eq_ro{0, 1, 2, 3},
      eq_cols{0, 1, 0};
  std::vector<Real> uni_vals{9, 9, 9, 2, 1, 3}, eq_vals{1, 1, -1};
  std::vector<DumpTangentFriction> tangent{{}, {1, 0, Real(0.8)}};
  std::vector<Real> bounce{Real(0.5), 0}, zero2{0, 0}, one2{1, 1}, lo{0, 0},
      hi{std::numeric_limits<Real>::infinity(), 0};
  std::vector<Real> eq3{0.1f, 0.2f, 0.3f}, one3{1, 1, 1}, zero3{0, 0, 0};
  std::vector<Real> lambda{std::numeric_limits<Real>::quiet_NaN(), 0}, eq_lambda{0, 0, 0};

  DumpRowsView rows() const {
    DumpRowsView r;
    // Row offsets 7, 8, 10 index entries 7.. of the full arrays: pad to 10.
    r.j_uni = {uni_ro, uni_cols_full, uni_vals_full, 2};
    r.uni_tangent_friction = tangent;
    r.uni_bounciness = bounce;
    r.uni_position_error = zero2;
    r.uni_inv_eff_mass_scale = one2;
    r.uni_inv_eff_mass_add = zero2;
    r.uni_lambda_lower_bound = lo;
    r.uni_lambda_upper_bound = hi;
    r.j_eq = {eq_ro, eq_cols, eq_vals, 2};
    r.eq_position_error = eq3;
    r.eq_inv_eff_mass_scale = one3;
    r.eq_inv_eff_mass_add = zero3;
    return r;
  }
  std::vector<std::uint64_t> uni_cols_full{0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
  std::vector<Real> uni_vals_full{0, 0, 0, 0, 0, 0, 0, 2, 1, 3};
};

std::optional<SolverDump> dump_of(const Island& is, const SolverDumpConfig& cfg, std::uint64_t seq,
                                  bool with_rows = true) {
  auto rows = is.rows();
  return begin_solver_dump_with(
      cfg, seq, "primal_newton", {50, Real(1e-6), 1, SolverKind::Newton}, Real(0.01), is.v_free,
      is.v_before, {is.inv_h, is.bro, is.beo}, with_rows ? &rows : nullptr,
      with_rows ? std::span<const Real>(is.lambda) : std::span<const Real>{},
      with_rows ? std::span<const Real>(is.eq_lambda) : std::span<const Real>{});
}

TEST(SolverDump, DocumentHasKeysInOrderLabelsAndNulls) {
  Island is;
  auto cfg = config_of({{"KAVELUNE_SOLVER_DUMP_DIR", "/tmp"}});
  auto d = dump_of(is, cfg, 3);
  ASSERT_TRUE(d);
  std::vector<Real> vel{1, 2}, lam{1, 0}, eql{0, 0, 0};
  auto text = serialize_solver_dump(*d, {vel, lam, eql, {4, Real(0.5), false}, {2, 0, true}});
  auto j = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"schema_version", "sequence", "scene", "backend",
                                      "solver_type", "options", "input", "output", "row_labels"}));
  EXPECT_EQ(j["solver_type"], "Newton");
  EXPECT_NE(text.find(R"("options": {
    "dt": 0.01,
    "max_iterations": 50,
    "tolerance": 0.000001,
    "relaxation": 1
  },)"),
            std::string::npos);
  auto& in = j["input"];
  std::vector<std::string> in_keys;
  for (auto& [k, v] : in.items()) in_keys.push_back(k);
  EXPECT_EQ(in_keys, (std::vector<std::string>{
                         "v", "inv_h", "J_uni", "J_eq", "lambda", "eq_lambda", "uni_bounciness",
                         "uni_velocity_bias", "uni_position_error", "uni_inv_eff_mass_scale",
                         "uni_inv_eff_mass_add", "uni_lambda_lower_bound", "uni_lambda_upper_bound",
                         "uni_tangent_friction", "eq_position_error", "eq_inv_eff_mass_scale",
                         "eq_inv_eff_mass_add"}));
  EXPECT_EQ(in["J_uni"].dump(),
            R"({"row_offsets":[0,1,3],"col_indices":[1,0,1],"values":[2,1,3],"n_cols":2})");
  EXPECT_TRUE(in["lambda"][0].is_null());  // non-finite warm start
  EXPECT_EQ(in["uni_lambda_upper_bound"][0], nullptr);
  // bounciness 0.5 times J row 0 (2 on dof 1) times v_before (-1).
  EXPECT_EQ(in["uni_velocity_bias"][0], -1);
  EXPECT_EQ(in["uni_tangent_friction"].dump(),
            R"([null,{"friction":0.8,"normal_jacobi_index":0}])");
  EXPECT_EQ(j["output"]["unilateral_iter_result"].dump(),
            R"({"discoverage":true,"residual":0,"num_iter":2})");
  auto& uni = j["row_labels"]["unilateral"];
  EXPECT_EQ(
      uni[0].dump(),
      R"({"index":0,"global_index":3,"kind":"normal","label":"uni[0] normal","normal_jacobi_index":null})");
  EXPECT_EQ(uni[1]["label"], "uni[1] coulomb_tangent");
  EXPECT_EQ(uni[1]["global_index"], 4);
  EXPECT_EQ(uni[1]["normal_jacobi_index"], 0);
  EXPECT_EQ(j["row_labels"]["equality"][2]["label"], "eq[2]");
  // Layout: two spaces per level, one element per line, empty arrays inline.
  EXPECT_NE(text.find("{\n  \"schema_version\": 1,\n  \"sequence\": 3,\n"), std::string::npos);
  EXPECT_NE(text.find("\"v\": [\n      1,\n      2\n    ],"), std::string::npos);
}

TEST(SolverDump, IslandWithoutRows) {
  Island is;
  auto d = dump_of(is, config_of({{"KAVELUNE_SOLVER_DUMP_DIR", "/tmp"}}), 0, false);
  std::vector<Real> vel{1, 2};
  auto j = nlohmann::ordered_json::parse(serialize_solver_dump(*d, {vel, {}, {}, {}, {}}));
  auto& in = j["input"];
  EXPECT_EQ(in["J_uni"].dump(), R"({"row_offsets":[0],"col_indices":[],"values":[],"n_cols":2})");
  EXPECT_TRUE(in["J_eq"].is_null());
  EXPECT_TRUE(in["eq_lambda"].is_null());
  EXPECT_TRUE(in["eq_position_error"].is_null());
  EXPECT_EQ(in["uni_bounciness"].dump(), "[]");
  EXPECT_TRUE(j["output"]["eq_lambda"].is_null());
  EXPECT_EQ(j["row_labels"].dump(), R"({"equality":[],"unilateral":[]})");
}

std::filesystem::path fresh_dir(const char* name) {
  auto p = std::filesystem::temp_directory_path() / fmt::format("{}_{}", name, ::getpid());
  std::filesystem::remove_all(p);
  return p;
}

// The process-wide configuration is read at the first attempt, so the case
// runs in a fresh child process: any solve earlier in this binary would have
// read it (and taken sequence numbers) first.
class SolverDumpProcess : public kavel_utils::testing::ChildProcessTest {};

TEST_F(SolverDumpProcess, LimitWritesOnlyFirstSequences) {
  EXPECT_EXIT(
      ([] {
        auto dir = fresh_dir("kv_dump_limit");
        ::setenv("KAVELUNE_SOLVER_DUMP_DIR", dir.c_str(), 1);
        ::setenv("KAVELUNE_SOLVER_DUMP_LIMIT", "3", 1);
        for (const char* other : {"KAVELUNE_SOLVER_DUMP_SCENE", "KAVELUNE_SOLVER_DUMP_SEQUENCES",
                                  "KAVELUNE_SOLVER_DUMP_SOLVERS"}) {
          ::unsetenv(other);
        }
        Island is;
        std::vector<Real> vel{1, 2};
        for (int i = 0; i < 5; ++i) {
          auto d = begin_solver_dump("primal_newton", {10, 1e-6f, 1, SolverKind::Newton}, 0.01f,
                                     is.v_free, is.v_before, {is.inv_h, is.bro, is.beo}, nullptr,
                                     {}, {});
          REQUIRE(d.has_value() == (i < 3));
          write_solver_dump(d, {vel, {}, {}, {}, {}});
        }
        ::setenv("KAVELUNE_SOLVER_DUMP_LIMIT", "100", 1);  // read once: no effect
        REQUIRE(!begin_solver_dump("primal_newton", {10, 1e-6f, 1, SolverKind::Newton}, 0.01f,
                                   is.v_free, is.v_before, {is.inv_h, is.bro, is.beo}, nullptr, {},
                                   {}));
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir)) {
          names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        REQUIRE(names == (std::vector<std::string>{"solver_dump_000000_primal_newton.json",
                                                   "solver_dump_000001_primal_newton.json",
                                                   "solver_dump_000002_primal_newton.json"}));
        std::ifstream f(dir / names[0]);
        auto j = nlohmann::ordered_json::parse(f);
        REQUIRE(j["schema_version"] == 1);
        REQUIRE(!j.contains("step_index"));
        std::filesystem::remove_all(dir);
        std::_Exit(0);
      }()),
      ::testing::ExitedWithCode(0), "");
}

TEST(SolverDump, UncreatableDirectoryIsAStderrLine) {
  auto blocker = fresh_dir("kv_dump_blocker");
  std::ofstream(blocker) << "a file, not a directory";
  auto dir = blocker / "sub";
  Island is;
  std::vector<Real> vel{1, 2};
  auto d = dump_of(is, config_of({{"KAVELUNE_SOLVER_DUMP_DIR", dir.string()}}), 0, false);
  ASSERT_TRUE(d);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(write_solver_dump(d, {vel, {}, {}, {}, {}}));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("failed to create solver dump directory " + dir.string() + ": ", 0), 0u)
      << err;
  EXPECT_EQ(err.back(), '\n');
  std::filesystem::remove_all(blocker);
}

}  // namespace
}  // namespace kavelune_core::solver

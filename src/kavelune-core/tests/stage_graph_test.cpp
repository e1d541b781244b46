#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "kavelune-core/stage_graph.h"
#include "test_util.h"

using namespace kavelune_core;

namespace {

// Records the order in which stages ran, in the world data set.
struct RunLog {
  static constexpr std::string_view kTypePath = "test::RunLog";
  std::vector<std::string> names;
};

template <char C>
struct Named : StageOf<Named<C>> {
  void run(RunContext& ctx) const override {
    ctx.data.get_mut<RunLog>().names.push_back(std::string(1, C));
  }
};
using A = Named<'A'>;
using B = Named<'B'>;
using C = Named<'C'>;
using D = Named<'D'>;
using E = Named<'E'>;

}  // namespace

template <char Ch>
struct kavelune_core::TypeInfo<Named<Ch>> {
  static constexpr char storage[] = {'t', 'e', 's', 't', ':', ':', Ch, '\0'};
  static constexpr std::string_view path{storage, 7};
};

namespace {

std::map<std::string, std::uint32_t> levels(const StageGraph& g) {
  std::map<std::string, std::uint32_t> out;
  for (const auto& [key, level] : g.run_order()) out[g.node(key)->name] = level;
  return out;
}

struct Sets {
  AnySet model, data, workspace;
  RunContext ctx{model, data, workspace};
  Sets() { data.insert(RunLog{}); }
};

}  // namespace

TEST(StageGraph, LevelsAreLongestPathsFromBaseNodes) {
  using L = std::map<std::string, std::uint32_t>;
  struct Case {
    const char* name;
    std::function<void(StageGraph&)> build;
    L expected;
  };
  const Case cases[] = {
      {"empty", [](StageGraph&) {}, {}},
      {"forward pass",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_stage<B>({stage_key<A>()});
       },
       {{"A", 1}, {"B", 2}}},
      {"diamond",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_stage<B>({stage_key<A>()});
         g.add_stage<C>({stage_key<A>()});
         g.add_stage<D>({stage_key<B>(), stage_key<C>()});
       },
       {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 3}}},
      {"D after A and C, C after B, B after A",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_stage<B>({stage_key<A>()});
         g.add_stage<C>({stage_key<B>()});
         g.add_stage<D>({stage_key<A>(), stage_key<C>()});
       },
       {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}}},
      {"base node moved after another",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_stage<B>();
         g.add_stage<C>({stage_key<B>()});
         g.add_dependency<A>({stage_key<C>()});
       },
       {{"B", 1}, {"C", 2}, {"A", 3}}},
  };
  for (const Case& c : cases) {
    StageGraph g;
    c.build(g);
    g.recompile();
    EXPECT_FALSE(g.dirty());
    EXPECT_EQ(levels(g), c.expected) << c.name;
    for (std::size_t i = 1; i < g.run_order().size(); ++i) {
      EXPECT_LE(g.run_order()[i - 1].second, g.run_order()[i].second);
    }
    // Invariant: a node is a base node exactly when it has no dependencies.
    for (const auto& [key, level] : g.run_order()) {
      EXPECT_EQ(g.base_nodes().contains(key), g.node(key)->dependencies.empty());
    }
  }
}

TEST(StageGraph, RunFollowsTheOrderSkipsDisabledNodesAndNeedsRecompile) {
  Sets s;
  StageGraph g;
  g.recompile();
  g.run(s.ctx);  // empty graph: nothing
  g.add_stage<B>();
  EXPECT_EQ(fatal_text([&] { g.run(s.ctx); }), "graph need recompile");
  g.add_stage<A>();
  g.add_dependency<B>({stage_key<A>()});
  const NodeKey c = g.add_stage<C>({stage_key<B>()});
  g.recompile();
  g.recompile();                                     // no change: nothing to do
  g.add_dependency<C>(std::span<const StageKey>{});  // empty: stays clean
  EXPECT_FALSE(g.dirty());

  StageGraph copy = g;  // clones stages, keeps the order
  g.set_enabled(c, false);
  g.run(s.ctx);
  EXPECT_EQ(s.data.get<RunLog>().names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(g.level_of(type_id_of<C>()), 3u);  // disabled, still levelled
  s.data.get_mut<RunLog>().names.clear();
  copy.run(s.ctx);
  EXPECT_EQ(s.data.get<RunLog>().names, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(StageGraph, FatalTexts) {
  struct Case {
    const char* name;
    std::function<void(StageGraph&)> run;
    const char* text;
  };
  const Case cases[] = {
      {"unknown dependency", [](StageGraph& g) { g.add_stage<B>({stage_key<A>()}); },
       "Stage not found: test::A"},
      {"dependency of unknown stage", [](StageGraph& g) { g.add_dependency<A>({stage_key<A>()}); },
       "Stage not found"},
      {"unknown dependency in add_dependency",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_dependency<A>({stage_key<B>()});
       },
       "Stage not found: test::B"},
      {"reachable cycle",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_stage<B>({stage_key<A>()});
         g.add_stage<C>({stage_key<B>()});
         g.add_dependency<B>({stage_key<C>()});
         g.recompile();
       },
       "Loop detected in the compute graph."},
      {"cycle no base reaches",
       [](StageGraph& g) {
         g.add_stage<A>();
         g.add_stage<B>();
         g.add_stage<C>({stage_key<B>()});
         g.add_dependency<B>({stage_key<C>()});
         g.recompile();
       },
       "Loop detected in the compute graph."},
      {"dirty run",
       [](StageGraph& g) {
         Sets s;
         g.add_stage<A>();
         g.run(s.ctx);
       },
       "graph need recompile"},
      {"stale node key", [](StageGraph& g) { g.set_enabled(vslab::Key::from_parts(0, 7), false); },
       "index not found"},
  };
  for (const Case& c : cases) {
    StageGraph g;
    EXPECT_EQ(fatal_text([&] { c.run(g); }), c.text) << c.name;
  }
}

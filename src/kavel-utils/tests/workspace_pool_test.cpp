#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavel-utils/testing/fatal_text.h"

using namespace kavel_utils;

namespace {

struct SearchRecord {
  std::vector<int> a{0};
  std::vector<int> b;
  void reset() {
    a.clear();
    a.push_back(0);
    b.clear();
  }
};

struct Counted {
  static inline int destroyed = 0;
  ~Counted() { ++destroyed; }
};

using kavel_utils::testing::fatal_text;

}  // namespace

TEST(WorkspacePool, RecyclesMostRecentlyReturnedFirstKeepingCapacity) {
  WorkspacePool pool;
  const std::vector<float>* first_addr;
  {
    auto v = pool.checkout<std::vector<float>>();
    v->assign(1000, 1.0f);
    first_addr = &*v;
  }
  auto again = pool.checkout<std::vector<float>>();
  EXPECT_EQ(&*again, first_addr);
  EXPECT_TRUE(again->empty());
  EXPECT_GE(again->capacity(), 1000u);
  again.release();

  // Two at once are distinct; the one returned last comes out first.
  auto x = pool.checkout<std::vector<float>>();
  auto y = pool.checkout<std::vector<float>>();
  ASSERT_NE(&*x, &*y);
  std::vector<float>* y_addr = &*y;
  x.release();
  y.release();
  EXPECT_EQ(&*pool.checkout<std::vector<float>>(), y_addr);

  // Same layout, different type: separate idle lists.
  EXPECT_EQ(pool.idle_count<std::vector<std::int32_t>>(), 0u);
  { auto ints = pool.checkout<std::vector<std::int32_t>>(); }
  EXPECT_EQ(pool.idle_count<std::vector<std::int32_t>>(), 1u);

  // A type with its own reset.
  {
    auto r = pool.checkout<SearchRecord>();
    r->a = {4, 5};
    r->b = {6};
  }
  auto r = pool.checkout<SearchRecord>();
  EXPECT_EQ(r->a, std::vector<int>{0});
  EXPECT_TRUE(r->b.empty());
}

TEST(WorkspacePool, FloatBufferIsExactlyNZeros) {
  WorkspacePool pool;
  {
    auto b = pool.take_float_buffer(8);
    std::fill(b->begin(), b->end(), Real(3));
  }
  auto b = pool.take_float_buffer(5);
  EXPECT_EQ(*b, std::vector<Real>(5, Real(0)));
  EXPECT_GE(b->capacity(), 8u);
}

TEST(WorkspacePool, ReturnsObjectsWhenAFatalErrorUnwinds) {
  WorkspacePool pool;
  EXPECT_THROW(
      {
        auto v = pool.checkout<std::vector<double>>();
        v->push_back(1.0);
        fatal("boom");
      },
      Fatal);
  EXPECT_EQ(pool.idle_count<std::vector<double>>(), 1u);
}

TEST(WorkspacePool, FatalTexts) {
  WorkspacePool pool;
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* text;
  };
  const Case cases[] = {
      {"use after take",
       [&] {
         auto v = pool.checkout<std::vector<int>>();
         auto owned = v.take();
         (void)v->size();
       },
       "obj is None"},
      {"release after take",
       [&] {
         auto v = pool.checkout<std::vector<int>>();
         auto owned = v.take();
         v.release();
       },
       "obj is None"},
      {"nested borrow",
       [&] {
         auto held = pool.borrow();
         auto v = pool.checkout<std::vector<int>>();
       },
       "already borrowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_text(c.run), c.text) << c.name;
  // A failed checkout left the table usable.
  EXPECT_NO_THROW(pool.checkout<std::vector<int>>());
}

TEST(WorkspacePool, ThreadsKeepTheirOwnObjectsAndDestroyThemOnExit) {
  std::vector<int>* main_obj;
  {
    auto v = object_pool_slot().checkout<std::vector<int>>();
    main_obj = &*v;
  }
  std::vector<int>* other_obj = nullptr;
  Counted::destroyed = 0;
  std::thread t([&] {
    auto v = object_pool_slot().checkout<std::vector<int>>();
    other_obj = &*v;
    auto c1 = object_pool_slot().checkout<Counted>();
    auto c2 = object_pool_slot().checkout<Counted>();
  });
  t.join();
  EXPECT_NE(other_obj, main_obj);
  EXPECT_EQ(Counted::destroyed, 2);  // both idle objects, exactly once each

  // Using the pool while the thread's storage is torn down is fatal. The
  // late user is registered before the pool slot, so it is destroyed after it.
  std::string text;
  std::thread t2([&] {
    struct LateUser {
      std::string* out;
      ~LateUser() {
        try {
          object_pool_slot();
        } catch (const Fatal& e) {
          *out = e.what();
        }
      }
    };
    thread_local LateUser user{&text};
    (void)user;
    auto v = object_pool_slot().checkout<std::vector<int>>();
  });
  t2.join();
  EXPECT_EQ(text, "cannot access the thread's workspace pool during or after its teardown");
}

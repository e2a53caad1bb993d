// Service facades: one construction under a race, replacement, the wrong class, and the
// order of exit-time destruction.
#include "framework/common/GblBase.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

class CounterBase : public GBL::Base {
 public:
  virtual int value() = 0;
};

std::atomic<int> constructions{0};

class CounterProd : public CounterBase {
 public:
  CounterProd() {
    ++constructions;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the race window
  }
  int value() override { return 1; }
};

class CounterInterface final : public GBL::Facade<CounterInterface, CounterBase, CounterProd> {
 public:
  using Facade::Facade;
};

class OtherCounter : public CounterBase {
 public:
  int value() override { return 2; }
};

class Unrelated : public GBL::Base {};

// Built by a static initialiser, before main.
int staticValue = CounterInterface::get().getBase()->value();

TEST(Facade, BuiltBeforeMainFromAStaticInitialiser) { EXPECT_EQ(1, staticValue); }

class RaceBase : public GBL::Base {};
std::atomic<int> raceConstructions{0};
class RaceProd : public RaceBase {
 public:
  RaceProd() {
    ++raceConstructions;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};
class RaceInterface final : public GBL::Facade<RaceInterface, RaceBase, RaceProd> {
 public:
  using Facade::Facade;
};

TEST(Facade, FirstUseFromManyThreadsBuildsOnce) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<RaceInterface*> seen(16, nullptr);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = &RaceInterface::get();
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, raceConstructions.load());
  for (RaceInterface* f : seen) EXPECT_EQ(seen[0], f);
}

TEST(Facade, ReplacementAndTheWrongClass) {
  auto& facade = CounterInterface::get();
  const GBL::Base* production = facade.production();
  OtherCounter other;
  {
    GBL::ScopedOverride use(facade, other);
    EXPECT_EQ(2, facade.getBase()->value());
    EXPECT_EQ(production, facade.production());
  }
  EXPECT_EQ(1, facade.getBase()->value());
  Unrelated unrelated;
  {
    GBL::ScopedOverride use(facade, unrelated);
    EXPECT_EQ(nullptr, facade.getBase());
  }
  EXPECT_EQ(nullptr, facade.alternative1());
  EXPECT_EQ(nullptr, facade.alternative2());
  EXPECT_EQ(0, GBL::RESULT_SUCCESS);
  EXPECT_EQ(5, GBL::RESULT_NO_RESULTS);
  EXPECT_EQ(6, GBL::RESULT_MAX);
}

// Exit order: the facade's destructor runs before its implementation's.
int exitPipe = -1;
class OrderBase : public GBL::Base {};
class OrderProd : public OrderBase {
 public:
  ~OrderProd() override { [[maybe_unused]] auto n = write(exitPipe, "I", 1); }
};
class OrderInterface final : public GBL::Facade<OrderInterface, OrderBase, OrderProd> {
 public:
  using Facade::Facade;
  ~OrderInterface() override { [[maybe_unused]] auto n = write(exitPipe, "F", 1); }
};

TEST(Facade, AtExitTheFacadeGoesFirst) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    exitPipe = fds[1];
    OrderInterface::get();
    std::exit(0);
  }
  close(fds[1]);
  char order[3] = {};
  ssize_t got = 0;
  for (ssize_t n; got < 2 && (n = read(fds[0], order + got, 2 - got)) > 0;) got += n;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_STREQ("FI", order);
}

}  // namespace

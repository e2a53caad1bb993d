// Service facades: one construction under a race, replacement, the wrong class, and the
// services staying alive through exit.
#include "framework/common/GblBase.h"
#include "tests/support/VirtualSlot.h"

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

// A facade's virtual slots are its two destructors, getBase, then the forwarders it
// declares: nothing of the facade machinery stands between getBase and the first forwarder.
class ForwardingInterface final : public GBL::Facade<ForwardingInterface, CounterBase, CounterProd> {
 public:
  using Facade::Facade;
  virtual int value() { return getBase()->value(); }
};

TEST(Facade, TheFirstForwarderStandsRightAfterGetBase) {
  EXPECT_EQ(enbtest::virtualSlotOf(&GBL::Interface::getBase), 2u);
  EXPECT_EQ(enbtest::virtualSlotOf(&ForwardingInterface::getBase), 2u);
  EXPECT_EQ(enbtest::virtualSlotOf(&ForwardingInterface::value), 3u);
}

// A replaced implementation is what getBase gives at once, and the production one again
// when it is put back.
TEST(Facade, GetBaseFollowsEveryReplacement) {
  OtherCounter other;
  {
    GBL::ScopedOverride use(ForwardingInterface::get(), other);
    EXPECT_EQ(ForwardingInterface::get().value(), 2);
  }
  EXPECT_EQ(ForwardingInterface::get().value(), 1);
}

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

// Services stay usable while the process exits: a thread still calling a service after
// main has returned must never meet a destroyed facade or implementation.
class ExitBase : public GBL::Base {
 public:
  virtual int answer() = 0;
};
class ExitProd : public ExitBase {
 public:
  int answer() override { return 42; }
};
class ExitInterface final : public GBL::Facade<ExitInterface, ExitBase, ExitProd> {
 public:
  using Facade::Facade;
};

TEST(Facade, StaysUsableFromThreadsRunningDuringExit) {
  const pid_t child = fork();
  if (child == 0) {
    ExitInterface::get();
    std::thread([] {
      for (;;) {
        if (ExitInterface::get().getBase()->answer() != 42) _exit(3);
      }
    }).detach();
    std::exit(0);  // runs exit-time destructors while the thread keeps calling
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

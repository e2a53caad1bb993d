// Hierarchical state machine: state lists, exit/entry order, hand-up, save and re-offer,
// posting, children. Traces are compared as tables of cases.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/fsm/GblFsm.h"
#include "framework/system/list/SysList.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VirtualSlot.h"

namespace {

std::vector<std::string> trace;
int liveMessages = 0;

struct TestMessage : GBL::Message {
  explicit TestMessage(char k, int n = 0) : GBL::Message(GBL::ChannelId_environment, GBL::ChannelId_environment), kind(k), id(n) {
    ++liveMessages;
  }
  ~TestMessage() override { --liveMessages; }
  char kind;
  int id;
};

TestMessage* msg(char kind, int id = 0) { return GBL::poolNew<TestMessage>(kind, id); }

// Rule of a state for one message kind: 'c' consume to `next`, 'h' hand up, 's' save,
// 'x' an invalid outcome kind.
struct Rule {
  char outcome;
  GBL::State const* next;
};

class TraceState : public GBL::State {
 public:
  TraceState(char const* name, GBL::State const& parent) : GBL::State(name, parent) {}
  void enterState(GBL::Fsm& fsm) const override {
    GBL::State::enterState(fsm);
    trace.push_back(std::string("enter:") + name());
  }
  void exitState(GBL::Fsm& fsm) const override {
    GBL::State::exitState(fsm);
    trace.push_back(std::string("exit:") + name());
  }
  GBL::Outcome transition(GBL::Fsm&, GBL::Message* message) const override {
    auto* m = static_cast<TestMessage*>(message);
    trace.push_back(std::string("tr:") + name() + ":" + m->kind + std::to_string(m->id));
    GBL::Outcome outcome;
    auto it = rules.find(m->kind);
    if (it == rules.end()) return outcome;
    if (it->second.outcome == 'c') outcome.consume(*it->second.next);
    if (it->second.outcome == 's') outcome.save();
    if (it->second.outcome == 'x') outcome._kind = 7;
    return outcome;
  }
  mutable std::map<char, Rule> rules;
};

// Tree:  nullState -> A -> A1 -> A1a ;  A -> A2 ;  nullState -> B -> B1
TraceState A("A", GBL::nullState);
TraceState A1("A1", A);
TraceState A1a("A1a", A1);
TraceState A2("A2", A);
TraceState B("B", GBL::nullState);
TraceState B1("B1", B);

class TestFsm : public GBL::Fsm {
 public:
  explicit TestFsm(GBL::State const& start) : GBL::Fsm(start) {}
  ~TestFsm() override = default;
  void logMsg(char const* from, char const* to) override { trace.push_back(std::string("log:") + from + ">" + to); }
};

void clearRules() {
  for (TraceState* s : {&A, &A1, &A1a, &A2, &B, &B1}) s->rules.clear();
}

std::vector<std::string> listOf(GBL::State const& s) {
  std::vector<std::string> names;
  for (auto const* e = s.stateList(); e != nullptr; e = e->_next)
    names.push_back(std::string(e->_state->name()) + "/" + std::to_string(e->_level));
  return names;
}

// A state's operations keep their slots: entry, exit and transition before the destructor;
// a machine's destructor slots come before its state-change line.
TEST(Slots, StatesAndMachinesKeepTheirVirtualOrder) {
  struct Case {
    char const* operation;
    std::size_t slot;
    std::size_t expected;
  } const cases[] = {{"State::enterState", enbtest::virtualSlotOf(&GBL::State::enterState), 0},
                     {"State::exitState", enbtest::virtualSlotOf(&GBL::State::exitState), 1},
                     {"State::transition", enbtest::virtualSlotOf(&GBL::State::transition), 2},
                     {"Fsm::logMsg", enbtest::virtualSlotOf(&GBL::Fsm::logMsg), 2}};
  for (auto const& c : cases) EXPECT_EQ(c.slot, c.expected) << c.operation;
}

TEST(StateList, RecordsEveryAncestorWithLevelsFromTheRoot) {
  EXPECT_EQ(listOf(GBL::nullState), (std::vector<std::string>{"nullState/1", "nullState/0"}));
  EXPECT_EQ(listOf(A), (std::vector<std::string>{"A/1", "nullState/0"}));
  EXPECT_EQ(listOf(A1a), (std::vector<std::string>{"A1a/3", "A1/2", "A/1", "nullState/0"}));
  EXPECT_EQ(A1a.depth(), 4);
  EXPECT_EQ(A1a.parent(), &A1);
}

TEST(Outcome, SettersGiveTheirKindAndNextState) {
  GBL::Outcome o;
  EXPECT_EQ(o._kind, 1u);
  EXPECT_EQ(o._nextState, &GBL::nullState);
  o.consume(B);
  EXPECT_EQ(o._kind, 0u);
  EXPECT_EQ(o._nextState, &B);
  o.save();
  EXPECT_EQ(o._kind, 2u);
  EXPECT_EQ(o._nextState, &GBL::nullState);
}

struct ChangeCase {
  char const* label;
  GBL::State const* from;
  GBL::State const* to;
  std::vector<std::string> expected;
};

class StateChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(StateChange, ExitsUpToTheCommonAncestorThenEntersDown) {
  ChangeCase const& c = GetParam();
  clearRules();
  trace.clear();
  TestFsm fsm(*c.from);
  static_cast<TraceState const*>(c.from)->rules['g'] = Rule{'c', c.to};
  fsm.handleMessage(msg('g'));
  std::vector<std::string> expected{std::string("tr:") + c.from->name() + ":g0"};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(fsm.currentState(), c.to == &GBL::nullState ? c.from : c.to);
  EXPECT_EQ(liveMessages, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateChange,
    ::testing::Values(
        ChangeCase{"siblings", &A1, &A2, {"exit:A1", "enter:A2", "log:A1>A2"}},
        ChangeCase{"cousins", &A1a, &A2, {"exit:A1a", "exit:A1", "enter:A2", "log:A1a>A2"}},
        ChangeCase{"other branch", &A1a, &B1, {"exit:A1a", "exit:A1", "exit:A", "enter:B", "enter:B1", "log:A1a>B1"}},
        ChangeCase{"to grandparent", &A1a, &A, {"exit:A1a", "exit:A1", "log:A1a>A"}},
        ChangeCase{"to grandchild", &A, &A1a, {"enter:A1", "enter:A1a", "log:A>A1a"}},
        ChangeCase{"to itself", &A2, &A2, {}},
        ChangeCase{"to nullState", &A2, &GBL::nullState, {}}),
    [](::testing::TestParamInfo<ChangeCase> const& p) {
      std::string n = p.param.label;
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST(HandUp, OffersTheMessageToEachAncestorUntilOneTakesIt) {
  clearRules();
  trace.clear();
  TestFsm fsm(A1a);
  A.rules['u'] = Rule{'c', &B};
  fsm.handleMessage(msg('u'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A1a:u0", "tr:A1:u0", "tr:A:u0", "exit:A1a", "exit:A1", "exit:A",
                                             "enter:B", "log:A1a>B"}));
  EXPECT_EQ(liveMessages, 0);
}

TEST(HandUp, AMessageNobodyTakesIsDestroyedWithoutAChange) {
  clearRules();
  trace.clear();
  TestFsm fsm(A1);
  fsm.handleMessage(msg('z'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A1:z0", "tr:A:z0"}));
  EXPECT_EQ(fsm.currentState(), &A1);
  EXPECT_EQ(liveMessages, 0);
}

TEST(HandUp, AnInvalidOutcomeDestroysTheMessage) {
  clearRules();
  trace.clear();
  TestFsm fsm(A1);
  A1.rules['q'] = Rule{'x', nullptr};
  fsm.handleMessage(msg('q'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A1:q0"}));
  EXPECT_EQ(liveMessages, 0);
}

TEST(Save, SavedMessagesAreReofferedInOrderAfterTheNextChange) {
  clearRules();
  trace.clear();
  TestFsm fsm(A1);
  A1.rules['s'] = Rule{'s', nullptr};
  A1.rules['g'] = Rule{'c', &B};
  B.rules['s'] = Rule{'s', nullptr};  // B saves them again
  B.rules['h'] = Rule{'c', &B1};
  B1.rules['s'] = Rule{'c', &B1};  // consumed without a change
  fsm.handleMessage(msg('s', 1));
  fsm.handleMessage(msg('s', 2));
  EXPECT_EQ(liveMessages, 2);
  fsm.handleMessage(msg('g'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A1:s1", "tr:A1:s2", "tr:A1:g0", "exit:A1", "exit:A", "enter:B",
                                             "log:A1>B", "tr:B:s1", "tr:B:s2"}));
  EXPECT_EQ(liveMessages, 2);
  trace.clear();
  fsm.handleMessage(msg('h'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:B:h0", "enter:B1", "log:B>B1", "tr:B1:s1", "tr:B1:s2"}));
  EXPECT_EQ(liveMessages, 0);
}

TEST(Save, AChangeToTheSameStateLeavesSavedMessagesSaved) {
  clearRules();
  trace.clear();
  TestFsm fsm(A2);
  A2.rules['s'] = Rule{'s', nullptr};
  A2.rules['g'] = Rule{'c', &A2};
  fsm.handleMessage(msg('s'));
  fsm.handleMessage(msg('g'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A2:s0", "tr:A2:g0"}));
  EXPECT_EQ(liveMessages, 1);
}

TEST(Save, TheMachineReleasesWhatItStillHoldsWhenDestroyed) {
  clearRules();
  {
    TestFsm fsm(A2);
    A2.rules['s'] = Rule{'s', nullptr};
    fsm.handleMessage(msg('s'));
    fsm.handleMessage(msg('s'));
    EXPECT_EQ(liveMessages, 2);
  }
  EXPECT_EQ(liveMessages, 0);
}

class PostingState : public TraceState {
 public:
  using TraceState::TraceState;
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override {
    auto* m = static_cast<TestMessage*>(message);
    if (m->kind == 'p') {
      fsm.sendToSelf(msg('a', 1));
      fsm.addMessage(msg('a', 2));
    }
    return TraceState::transition(fsm, message);
  }
};

TEST(Posting, PostedMessagesRunAfterTheMessageInHandInPostingOrder) {
  clearRules();
  trace.clear();
  PostingState P("P", GBL::nullState);
  TestFsm fsm(P);
  P.rules['p'] = Rule{'c', &B};
  fsm.handleMessage(msg('p'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:P:p0", "exit:P", "enter:B", "log:P>B", "tr:B:a1", "tr:B:a2"}));
  EXPECT_EQ(liveMessages, 0);
}

TEST(Posting, NullMessagesAreRefusedAndNothingRuns) {
  TestFsm fsm(A);
  fsm.handleMessage(nullptr);
  fsm.sendToSelf(nullptr);
  fsm.addMessage(nullptr);
  fsm.sendToChild(0, nullptr);
  EXPECT_EQ(liveMessages, 0);
}

// A memory service that has nothing to give; releases go to the real one.
class NoMemory : public SysMemory::MemoryBase {
 public:
  void* poolAlloc(std::size_t) override { return nullptr; }
  void poolFree(void* mem) override { SysMemory::MemoryInterface::implementation().poolFree(mem); }
  std::uint32_t poolCount() override { return SysMemory::MemoryInterface::implementation().poolCount(); }
};

// The walk, the save and the drain write as handleMessage, a post that finds no memory as
// the posting operation: one row per path, {what happens, the message's kind, the call
// with it, whether memory is gone meanwhile, the line as "|function|text"}.
TEST(Lines, EachLineIsALineOfItsOperation) {
  struct Row {
    const char* what;
    char kind;
    void (*run)(TestFsm& fsm, std::uint8_t childIdx, GBL::Message* m);
    bool noMemory;
    const char* line;
  };
  auto handle = [](TestFsm& fsm, std::uint8_t, GBL::Message* m) { fsm.handleMessage(m); };
  const Row rows[] = {
      {"an invalid outcome", 'q', handle, false, "|handleMessage|Invalid transition outcome 7"},
      {"a message nobody takes", 'z', handle, false, "|handleMessage|destroying workingMessage"},
      {"a save without memory", 's', handle, true, "|handleMessage|Out of memory"},
      {"a post to itself", 'a', [](TestFsm& fsm, std::uint8_t, GBL::Message* m) { fsm.sendToSelf(m); }, true,
       "|sendToSelf|Out of memory"},
      {"a post without target", 'a', [](TestFsm& fsm, std::uint8_t, GBL::Message* m) { fsm.addMessage(m); }, true,
       "|addMessage|Out of memory"},
      {"a post to a child", 'a', [](TestFsm& fsm, std::uint8_t idx, GBL::Message* m) { fsm.sendToChild(idx, m); },
       true, "|sendToChild|Out of memory"},
      {"a child removed with a message pending", 'a',
       [](TestFsm& fsm, std::uint8_t idx, GBL::Message* m) {
         fsm.sendToChild(idx, m);
         EXPECT_NE(fsm.remChild(idx), nullptr);
       },
       false, "|remChild|Released 1 messages pending for removed child"},
  };
  for (const Row& row : rows) {
    clearRules();
    A1.rules['q'] = Rule{'x', nullptr};
    A1.rules['s'] = Rule{'s', nullptr};
    TestFsm fsm(A1);
    TestFsm child(B);
    const std::uint8_t childIdx = fsm.addChild(&child);
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_FRM_FSM, LoggingUtils::LEVEL_DEBUG);
    GBL::Message* m = msg(row.kind);
    NoMemory none;
    std::unique_ptr<GBL::ScopedOverride> override;
    if (row.noMemory) override = std::make_unique<GBL::ScopedOverride>(SysMemory::MemoryInterface::get(), none);
    row.run(fsm, childIdx, m);
    override.reset();
    EXPECT_EQ(log.count(row.line), 1) << row.what << "\n" << log.text();
  }
  clearRules();
  EXPECT_EQ(liveMessages, 0);
}

// A list service whose table is full: every create is refused, everything else is the real
// service's.
class FullLists : public SysList::ListBase {
 public:
  std::uint16_t create() override { return 65535; }
  GBL::CmnResult destroy(std::uint16_t id, SysList::ListRelease_t release) override { return real().destroy(id, release); }
  GBL::CmnResult addItem(std::uint16_t id, void* item) override { return real().addItem(id, item); }
  void* getItem(std::uint16_t id) override { return real().getItem(id); }
  GBL::CmnResult moveAllItems(std::uint16_t from, std::uint16_t to) override { return real().moveAllItems(from, to); }
  void* lookupItem(std::uint16_t id, SysList::ListMatch_t match, void* key) override {
    return real().lookupItem(id, match, key);
  }
  GBL::CmnResult moveMatchingItems(std::uint16_t id, SysList::ListMatch_t match, void* key,
                                   std::uint16_t* newId) override {
    return real().moveMatchingItems(id, match, key, newId);
  }
  std::uint32_t getItemCount(std::uint16_t id) override { return real().getItemCount(id); }

 private:
  static SysList::ListBase& real() { return SysList::ListInterface::implementation(); }
};

// The lists are taken unchecked: a full list table is the list service's to report, and the
// machine adds no line of its own.
TEST(Lines, AMachineBuiltWithoutListsWritesNoLineOfItsOwn) {
  FullLists full;
  GBL::ScopedOverride use(SysList::ListInterface::get(), full);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_FSM, LoggingUtils::LEVEL_WARNING);
  { TestFsm fsm(A1); }
  EXPECT_EQ(log.text(), "");
}

TEST(Children, TableHandsOutTheLowestFreeIndexAndRefusesA65th) {
  TestFsm parent(A);
  std::vector<std::unique_ptr<TestFsm>> kids;
  for (int i = 0; i < 64; ++i) {
    kids.push_back(std::make_unique<TestFsm>(B));
    EXPECT_EQ(parent.addChild(kids.back().get()), i);
    EXPECT_EQ(kids.back()->parentFsm(), &parent);
    EXPECT_EQ(kids.back()->fsmIdx(), i);
  }
  TestFsm extra(B);
  EXPECT_EQ(parent.addChild(&extra), 255);
  EXPECT_EQ(parent.remChild(5), kids[5].get());
  EXPECT_EQ(parent.getChild(5), nullptr);
  EXPECT_EQ(parent.getChild(64), nullptr);
  EXPECT_EQ(parent.addChild(&extra), 5);
}

TEST(Children, AMessageForAChildRunsWhenTheParentDrains) {
  clearRules();
  trace.clear();
  TestFsm parent(A2);
  TestFsm child(B1);
  std::uint8_t idx = parent.addChild(&child);
  parent.sendToChild(idx, msg('k', 3));
  TestMessage* refused = msg('k', 4);
  parent.sendToChild(idx + 1, refused);  // not a child: refused, stays with us
  EXPECT_EQ(liveMessages, 2);
  parent.handleMessage(msg('n'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A2:n0", "tr:A:n0", "tr:B1:k3", "tr:B:k3"}));
  EXPECT_EQ(liveMessages, 1);
  GBL::Message::destroyMessage(refused);  // never taken over by the machine
  EXPECT_EQ(liveMessages, 0);
}

TEST(Children, MessagesPendingForARemovedChildAreReleasedNotDelivered) {
  // A machine removes a child and its owner destroys it while a message for it still waits
  // in the parent's pending list: the message must not reach the destroyed machine (a use
  // after free shows under AddressSanitizer) and must not leak.
  clearRules();
  trace.clear();
  TestFsm parent(A2);
  auto child = std::make_unique<TestFsm>(B1);
  auto other = std::make_unique<TestFsm>(B1);
  std::uint8_t idx = parent.addChild(child.get());
  std::uint8_t otherIdx = parent.addChild(other.get());
  parent.sendToChild(idx, msg('k', 1));
  parent.sendToChild(otherIdx, msg('k', 2));
  parent.sendToChild(idx, msg('k', 3));
  EXPECT_EQ(parent.remChild(idx), child.get());
  child.reset();
  EXPECT_EQ(liveMessages, 1);  // only the message for the remaining child still waits
  parent.handleMessage(msg('n'));
  EXPECT_EQ(trace, (std::vector<std::string>{"tr:A2:n0", "tr:A:n0", "tr:B1:k2", "tr:B:k2"}));
  EXPECT_EQ(liveMessages, 0);
}

}  // namespace

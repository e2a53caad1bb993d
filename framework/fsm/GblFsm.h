#pragma once
// Hierarchical state machines.
//
// A GBL::State is a named, long-lived object with a fixed parent; all states form trees
// whose common root is GBL::nullState. Each state keeps its ancestor list (itself, its
// parent, ..., nullState) built once at construction, so that a machine finds the common
// ancestor of two states and runs exit and entry actions without walking parent links.
//
// A GBL::Fsm holds a current state and runs every message it is handed through that state
// and, as far as the states hand it up, through the state's ancestors. A state answers a
// message with a GBL::Outcome: consume (and change to a next state), hand up to the parent,
// or save until the next state change. A machine is used by one thread at a time.

#include <cstdint>

#include "framework/system/message/GblMessage.h"

namespace GBL {

class Fsm;
class State;

// One entry of a state's ancestor list, in memory-service storage, owned by its state.
struct StateList_t {
  State const* _state;
  StateList_t* _next;   // toward the root; null at the last entry
  StateList_t* _prev;   // toward the owner; null at the first entry
  std::uint8_t _level;  // distance from the root entry
};

// What a state's transition answers.
class Outcome {
 public:
  enum Kind : std::uint32_t { kConsume = 0, kHandUp = 1, kSave = 2 };

  Outcome();  // hand up, next state nullState
  void consume(State const& next);
  void handup();
  void save();

  std::uint32_t _kind;
  State const* _nextState;
};

class State {
 public:
  // Builds the state and its ancestor list. `name` is not copied and must outlive the
  // state. The parent must be built first (the root may be built after its children).
  // A failed allocation is logged; the list then ends at the last ancestor that got an
  // entry (or the state has none).
  State(char const* name, State const& parentRef);
  State(State const&) = delete;
  State& operator=(State const&) = delete;

  // Slot order: entry, exit, transition, then the destructor.
  // Entry and exit actions; the defaults only check the machine's child index.
  virtual void enterState(Fsm& fsm) const;
  virtual void exitState(Fsm& fsm) const;
  // Handles one message in this state. Must not destroy the message: the machine owns it.
  virtual Outcome transition(Fsm& fsm, Message* message) const = 0;
  virtual ~State();

  // A zeroed list entry from the memory service; null (logged) when there is none.
  static StateList_t* createStateList();

  char const* name() const { return _name; }
  std::uint8_t depth() const { return _depth; }
  StateList_t const* stateList() const { return _stateList; }
  StateList_t const* stateListLast() const { return _stateListLast; }
  // The parent (second list entry), or null when the list has none.
  State const* parent() const;

 private:
  char const* _name;
  StateList_t* _stateListLast;
  StateList_t* _stateList;
  std::uint8_t _depth;
};

// The root of every state tree; its own parent. Its transition is never called by a
// machine.
class NullState final : public State {
 public:
  NullState();
  Outcome transition(Fsm& fsm, Message* message) const override;
};

extern NullState const nullState;

// A message waiting in a machine's saved or pending list. `_fsm` null means the machine
// whose list holds it.
struct MessageContext {
  Fsm* _fsm;
  Message* _msg;
};

class Fsm {
 public:
  static constexpr std::uint8_t kMaxChildren = 64;
  static constexpr std::uint8_t kNoChild = 255;

  // Starts in `startState`; no entry action runs.
  explicit Fsm(State const& startState);
  // Releases the lists and every message still saved or pending in them. No exit action.
  virtual ~Fsm() = 0;
  Fsm(Fsm const&) = delete;
  Fsm& operator=(Fsm const&) = delete;

  // Takes `message` over and runs it through the states; then runs every pending message.
  // A null message does nothing.
  void handleMessage(Message* message);
  // State change with exit actions up to the common ancestor and entry actions down to
  // `newState`; nothing happens for nullState or the current state. Saved messages are
  // moved behind the pending ones first.
  void changeState(State const& newState);
  // State-change log line; a derived machine may write its own.
  virtual void logMsg(char const* fromState, char const* toState);

  // A context from the memory service with both fields null; null when there is none.
  static MessageContext* createMessageContext();

  // Queue a message behind the one in hand (this machine takes it over; null refused).
  void addMessage(Message* message);
  void sendToSelf(Message* message);
  void sendToChild(std::uint8_t childFsmIdx, Message* message);
  void sendToParent(Message* message);

  // Child table: the lowest free index 0..63, or 255 when full.
  std::uint8_t addChild(Fsm* fsm);
  // Frees the index and returns its machine (null for an index not in use). Messages still
  // pending here for that machine are released, so the caller may destroy it at once.
  Fsm* remChild(std::uint8_t childFsmIdx);
  Fsm* getChild(std::uint8_t childFsmIdx) const;
  void setInfo(Fsm const& parent, std::uint8_t fsmIdx);

  State const* currentState() const { return _currentState; }
  std::uint8_t fsmIdx() const { return _fsmIdx; }
  Fsm* parentFsm() const { return _parent; }
  // Messages saved and not yet re-offered (for tests and diagnostics).
  std::uint16_t savedListId() const { return _savedList; }

 private:
  friend class State;
  struct ChildEntry {
    Fsm* _child;
    std::uint8_t _inUse;
  };

  void runThroughStates(Message* message);
  void saveMessage(Message* message);
  void drainPending();
  // `operation` names the posting operation (addMessage, sendToSelf, sendToChild) in its lines.
  void queuePending(Fsm* target, Message* message, const char* operation);
  void dropPendingFor(Fsm const* child);
  static void releaseContext(void* item);

  std::uint8_t _fsmIdx;
  std::uint16_t _savedList;
  std::uint16_t _pendingList;
  ChildEntry _children[kMaxChildren];
  Fsm* _parent;
  State const* _currentState;
};

}  // namespace GBL

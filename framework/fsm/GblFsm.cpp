/*
 * Runs messages through hierarchical state machines. A message is offered to the current state and
 * then to its ancestors until one consumes it or saves it. Consuming may change state, which exits
 * and enters states along the path between the two and makes saved messages pending again. Each
 * machine keeps two lists, saved and pending. Posting a message only puts it on a pending list,
 * and it runs when the machine owning that list next drains it, after the message given to
 * handleMessage. Once a message is accepted the machine owns it and destroys it after handling.
 */
#include "framework/fsm/GblFsm.h"

#include "framework/common/LoggingUtils.h"
#include "framework/system/list/SysList.h"

namespace GBL {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_FSM;
// Marks a list that does not exist; the destructor and dropPendingFor test for it before they
// touch a list.
constexpr std::uint16_t kNoList = 0xFFFF;

// The walk, the save and the drain are steps of handleMessage, and a posting helper serves
// the posting operation that called it: their lines are written under those names.
constexpr const char* kHandleMessage = "handleMessage";
using LoggingUtils::LEVEL_EMERGENCY;
using LoggingUtils::MARK_NONE;

SysList::ListBase* lists() { return SysList::ListInterface::get().getBase(); }
using SysList::ListMatch_t;

}  // namespace

// Recognised by its address. It is the top of the state tree, where the walk in runThroughStates
// stops, and as the next state of an outcome it means that the machine stays where it is.
NullState const nullState;

// ---------------------------------------------------------------- Outcome

Outcome::Outcome() : _kind(kHandUp), _nextState(&nullState) {}

// Only the address of next is kept, so the state must outlive the outcome. A default Outcome hands
// up, so a transition that sets nothing passes the message to the parent state.
void Outcome::consume(State const& next) {
  _kind = kConsume;
  _nextState = &next;
}

void Outcome::handup() {
  _kind = kHandUp;
  _nextState = &nullState;
}

void Outcome::save() {
  _kind = kSave;
  _nextState = &nullState;
}

// ---------------------------------------------------------------- State

StateList_t* State::createStateList() {
  auto* entry = static_cast<StateList_t*>(poolAlloc(sizeof(StateList_t)));
  if (entry == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create StateList_t");
    return nullptr;
  }
  *entry = StateList_t{nullptr, nullptr, nullptr, 0};
  return entry;
}

State::State(char const* name, State const& parentRef)
    : _name(nullptr), _stateListLast(nullptr), _stateList(nullptr), _depth(0) {
  // The root may not be built yet (static initialisation across files): never read it.
  bool parentIsRoot = &parentRef == static_cast<State const*>(&nullState);
  ENB_LOG_ENTER(kLog, "name = %s, parentRef = %s", name, parentIsRoot ? "nullState" : parentRef._name);
  _name = name;

  StateList_t* first = createStateList();
  // Without this first entry the state has no ancestors: parent() returns nullptr and the depth
  // stays 0.
  if (first == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  first->_state = this;
  _stateList = _stateListLast = first;

  // Walk the ancestors through each ancestor's own list: one entry per ancestor, ending
  // at the root (its own parent) or at an ancestor not yet built.
  State const* ancestor = &parentRef;
  StateList_t* last = first;
  for (;;) {
    StateList_t* entry = createStateList();
    if (entry == nullptr) {
      ENB_LOG_EMERG(kLog, "Out of memory");
      break;
    }
    entry->_state = ancestor;
    entry->_prev = last;
    last->_next = entry;
    // Moved on with each entry, so that if memory runs out midway the numbering below and the
    // destructor still see a properly linked, shorter list.
    _stateListLast = entry;
    last = entry;

    if (ancestor == static_cast<State const*>(&nullState)) break;  // the root is its own parent
    StateList_t const* ancestorList = ancestor->_stateList;
    if (ancestorList == nullptr || ancestorList->_next == nullptr) break;
    State const* next = ancestorList->_next->_state;
    if (next == ancestor) break;
    ancestor = next;
  }

  // Numbers the list from the root end, leaving _depth equal to the number of entries. For a state
  // B under A under the root, the list is B, A, root: root gets level 0, A gets 1, B gets 2, and
  // B's _depth is 3.
  for (StateList_t* e = _stateListLast; e != nullptr; e = e->_prev) e->_level = _depth++;

  ENB_LOG_INFO(kLog, "Child list %s - start", _name);
  for (StateList_t* e = _stateListLast; e != nullptr; e = e->_prev) {
    ENB_LOG_INFO(kLog, "%p: Parent %s = %u (%p,%p)", static_cast<void*>(e), e->_state->_name ? e->_state->_name : "",
                 static_cast<unsigned>(e->_level), static_cast<void*>(e->_next), static_cast<void*>(e->_prev));
  }
  ENB_LOG_INFO(kLog, "Child list %s - end", _name);
  ENB_LOG_EXIT(kLog, "void");
}

// Frees the entries only; the states they point to are separate objects and are not touched.
State::~State() {
  ENB_LOG_ENTER(kLog, "void");
  StateList_t* e = _stateListLast;
  while (e != nullptr) {
    StateList_t* prev = e->_prev;
    poolFree(e);
    e = prev;
  }
  _name = nullptr;
  _stateListLast = nullptr;
  _stateList = nullptr;
  _depth = 0;
  ENB_LOG_EXIT(kLog, "void");
}

// The list starts with the state itself, so the second entry is the parent.
State const* State::parent() const {
  if (_stateList == nullptr || _stateList->_next == nullptr) return nullptr;
  return _stateList->_next->_state;
}

void State::enterState(Fsm& fsm) const {
  if (fsm._fsmIdx >= Fsm::kMaxChildren) {
    ENB_LOG_EMERG(kLog, "_fsmIdx out of range");
    fsm._fsmIdx = 0;
  }
}

void State::exitState(Fsm& fsm) const {
  if (fsm._fsmIdx >= Fsm::kMaxChildren) {
    ENB_LOG_EMERG(kLog, "_fsmIdx out of range %u", static_cast<unsigned>(fsm._fsmIdx));
    fsm._fsmIdx = 0;
  }
}

// The root passes itself as parent, which ends the ancestor walk after one step. Its own list
// therefore holds two entries, both naming the root.
NullState::NullState() : State("nullState", *this) {}

Outcome NullState::transition(Fsm&, Message*) const {
  ENB_LOG_ALERT(kLog, "This transition sould not be called");
  return Outcome();
}

// ---------------------------------------------------------------- Fsm

Fsm::Fsm(State const& startState)
    : _fsmIdx(kNoChild), _savedList(kNoList), _pendingList(kNoList), _children(), _parent(nullptr),
      _currentState(&startState) {
  // The start state is only recorded: its enterState is not called here, and the first exit or
  // enter calls come with the first change of state.
  ENB_LOG_ENTER(kLog, "startState = %s", startState.name());
  _savedList = lists()->create();
  _pendingList = lists()->create();  // stored unchecked: a refusal is the list service's line
  _fsmIdx = 0;
  for (auto& child : _children) child = ChildEntry{nullptr, 0};
  ENB_LOG_EXIT(kLog, "void");
}

// Has the shape of a list callback, so destroying a list can release its contexts one by one. It
// destroys the message along with the context, but never the machine in _fsm, which is only the
// target.
void Fsm::releaseContext(void* item) {
  auto* context = static_cast<MessageContext*>(item);
  if (context == nullptr) return;
  Message::destroyMessage(context->_msg);
  poolFree(context);
}

Fsm::~Fsm() {
  ENB_LOG_ENTER(kLog, "void");
  // Messages still saved or pending belong to the machine: release them with it.
  if (_savedList != kNoList) (void)lists()->destroy(_savedList, &Fsm::releaseContext);
  _savedList = kNoList;
  if (_pendingList != kNoList) (void)lists()->destroy(_pendingList, &Fsm::releaseContext);
  _pendingList = kNoList;
  _parent = nullptr;
  _fsmIdx = kNoChild;
  _currentState = nullptr;
  ENB_LOG_EXIT(kLog, "void");
}

// Both fields start null. A null _fsm means "this machine" to drainPending, and saveMessage relies
// on that by filling in only _msg.
MessageContext* Fsm::createMessageContext() {
  auto* context = static_cast<MessageContext*>(poolAlloc(sizeof(MessageContext)));
  if (context == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't allocate MessageContext");
    return nullptr;
  }
  *context = MessageContext{nullptr, nullptr};
  return context;
}

// The given message runs before those already pending. A null message does nothing at all, so it
// cannot be used to trigger a drain.
void Fsm::handleMessage(Message* message) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(message));
  if (message != nullptr) {
    runThroughStates(message);
    drainPending();
  }
  ENB_LOG_EXIT(kLog, "void");
}

// Takes over the message. Every way out destroys it except a save, which passes it to saveMessage,
// so a transition must not destroy or keep it.
void Fsm::runThroughStates(Message* message) {
  State const* state = _currentState;
  while (state != nullptr && state != &nullState) {
    Outcome outcome = state->transition(*this, message);
    if (outcome._kind == Outcome::kConsume) {
      // The change starts from _currentState even if an ancestor consumed the message, so the
      // states below that ancestor are exited too when the target lies elsewhere.
      changeState(*outcome._nextState);
      break;
    }
    if (outcome._kind == Outcome::kSave) {
      saveMessage(message);
      return;
    }
    if (outcome._kind != Outcome::kHandUp) {
      ENB_LOG_AS(kHandleMessage, kLog, LoggingUtils::LEVEL_ERROR, MARK_NONE, "Invalid transition outcome %u",
                 static_cast<unsigned>(outcome._kind));
      break;
    }
    state = state->parent();
  }
  ENB_LOG_AS(kHandleMessage, kLog, LoggingUtils::LEVEL_DEBUG, MARK_NONE, "destroying workingMessage %p",
             static_cast<void*>(message));
  Message::destroyMessage(message);
}

// The message waits in the saved list, not the pending one. A pending message that is saved again
// therefore does not come straight back in the same drain; it returns only after a real change of
// state.
void Fsm::saveMessage(Message* message) {
  MessageContext* context = createMessageContext();
  if (context == nullptr) {
    ENB_LOG_AS(kHandleMessage, kLog, LEVEL_EMERGENCY, MARK_NONE, "Out of memory");
    Message::destroyMessage(message);  // nobody else holds it: do not leak it
    return;
  }
  context->_msg = message;
  if (lists()->addItem(_savedList, context) != 0) {
    ENB_LOG_AS(kHandleMessage, kLog, LEVEL_EMERGENCY, MARK_NONE, "getListInterface().addItem(%u,%p) failed",
               static_cast<unsigned>(_savedList), static_cast<void*>(context));
    // Frees the message as well as the context, since the list did not take them.
    releaseContext(context);
  }
}

// Runs pending messages oldest first in one loop (no recursion for this machine's own
// messages); a message for another machine runs through that machine's handleMessage.
void Fsm::drainPending() {
  // Messages posted to this machine while one is being handled land in the same list, so this loop
  // picks them up before it ends.
  for (;;) {
    auto* context = static_cast<MessageContext*>(lists()->getItem(_pendingList));
    if (context == nullptr) return;
    Fsm* target = context->_fsm;
    Message* message = context->_msg;
    // The target and message are copied out first because the context is gone before the message
    // runs.
    poolFree(context);
    if (message == nullptr) continue;
    if (target != nullptr && target != this) {
      target->handleMessage(message);
    } else {
      runThroughStates(message);
    }
  }
}

void Fsm::changeState(State const& newState) {
  ENB_LOG_ENTER(kLog, "newState = %s", newState.name());
  // Staying in the same state is no change: nothing is exited or entered, and saved messages
  // remain saved.
  if (&newState == &nullState || &newState == _currentState) {
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  // Done before the exit and enter calls, so saved messages join the pending list ahead of
  // anything those calls post.
  if (lists()->moveAllItems(_savedList, _pendingList) != 0) {
    ENB_LOG_EMERG(kLog, "getListInterface().moveAllItems(%u,%u) failed", static_cast<unsigned>(_savedList),
                  static_cast<unsigned>(_pendingList));
  }
  StateList_t const* c = _currentState->stateList();
  StateList_t const* n = newState.stateList();
  std::uint8_t dc = _currentState->depth();
  std::uint8_t dn = newState.depth();
  // Brings both lists to the same level before comparing them. Going from B (B, A, root, depth 3)
  // to C (C, root, depth 2), B is exited here and c moves to A. When the new state is the deeper
  // one, n skips ahead instead and nothing is exited yet.
  if (dn < dc) {
    for (unsigned i = 0; i < static_cast<unsigned>(dc - dn) && c != nullptr; ++i) {
      c->_state->exitState(*this);
      c = c->_next;
    }
  } else {
    for (unsigned i = 0; i < static_cast<unsigned>(dn - dc) && n != nullptr; ++i) n = n->_next;
  }
  // Climbs both lists together to the first shared state, exiting the old side. In the example A
  // differs from C, so A is exited, and both then stand at the root.
  while (c != nullptr && n != nullptr && c->_state != n->_state) {
    c->_state->exitState(*this);
    c = c->_next;
    n = n->_next;
  }
  if (n != nullptr) {
    // Goes back down from the shared state, so outer states are entered before inner ones; the
    // shared state itself is neither exited nor entered. Moving from B to its parent A finds A
    // shared with nothing before it, so only B's exit runs.
    for (StateList_t const* e = n->_prev; e != nullptr; e = e->_prev) e->_state->enterState(*this);
  }
  logMsg(_currentState->name(), newState.name());
  // Set last, so during the exit and enter calls above the machine still counts as being in the
  // old state.
  _currentState = &newState;
  ENB_LOG_EXIT(kLog, "void");
}

void Fsm::logMsg(char const* fromState, char const* toState) {
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_CHG_STA, "2Changing from state %s to state %s",
          fromState, toState);
}

// Takes over the message: if it cannot be queued it is destroyed here, and the caller must not use
// it again. The operation name is used only for the log lines.
void Fsm::queuePending(Fsm* target, Message* message, const char* operation) {
  MessageContext* context = createMessageContext();
  if (context == nullptr) {
    ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "Out of memory");
    Message::destroyMessage(message);
    return;
  }
  context->_fsm = target;
  context->_msg = message;
  if (lists()->addItem(_pendingList, context) != 0) {
    ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "getListInterface().addItem(%u,%p) failed",
               static_cast<unsigned>(_pendingList), static_cast<void*>(context));
    releaseContext(context);
  }
}

// Leaves the target null, which the drain treats as this machine. A child's sendToParent also
// arrives here, so the parent runs that message in its own drain.
void Fsm::addMessage(Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  if (message == nullptr) {
    ENB_LOG_ERROR(kLog, "nullptr message");
  } else {
    queuePending(nullptr, message, __func__);
  }
  ENB_LOG_EXIT(kLog, "void");
}

void Fsm::sendToSelf(Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  if (message == nullptr) {
    ENB_LOG_ERROR(kLog, "nullptr message");
  } else {
    queuePending(this, message, __func__);
  }
  ENB_LOG_EXIT(kLog, "void");
}

void Fsm::sendToChild(std::uint8_t childFsmIdx, Message* message) {
  ENB_LOG_ENTER(kLog, "childFsmIdx = %d, msg = %p", static_cast<int>(childFsmIdx), static_cast<void*>(message));
  if (message == nullptr) {
    ENB_LOG_ERROR(kLog, "nullptr message");
  } else if (childFsmIdx >= kMaxChildren || _children[childFsmIdx]._inUse == 0) {
    ENB_LOG_ERROR(kLog, "Invalid childFsmIdx (%u)", static_cast<unsigned>(childFsmIdx));
  } else {
    // Queued in this machine's list with the child as target, not in the child's list. The child
    // gets it when this machine drains, which is why remChild has to clear such entries.
    queuePending(_children[childFsmIdx]._child, message, __func__);
  }
  ENB_LOG_EXIT(kLog, "void");
}

void Fsm::sendToParent(Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  if (_parent != nullptr) _parent->addMessage(message);
  ENB_LOG_EXIT(kLog, "void");
}

// Takes the lowest free slot, so an index freed by remChild is given out again: with 0, 1 and 2 in
// use, removing 1 makes the next child 1. Returns kNoChild when all slots are taken. The machine
// keeps only the pointer and does not destroy the child.
std::uint8_t Fsm::addChild(Fsm* fsm) {
  ENB_LOG_ENTER(kLog, "fsm = %p", static_cast<void*>(fsm));
  std::uint8_t index = kNoChild;
  for (std::uint8_t i = 0; i < kMaxChildren; ++i) {
    if (_children[i]._inUse == 0) {
      index = i;
      break;
    }
  }
  if (index == kNoChild) {
    ENB_LOG_EMERG(kLog, "Not enough children in FSM");
  } else {
    _children[index] = ChildEntry{fsm, 1};
    if (fsm != nullptr) fsm->setInfo(*this, index);
  }
  ENB_LOG_EXIT(kLog, "fsmIdx = %d", static_cast<int>(index));
  return index;
}

Fsm* Fsm::getChild(std::uint8_t childFsmIdx) const {
  ENB_LOG_ENTER(kLog, "childFsmIdx = %d", static_cast<int>(childFsmIdx));
  Fsm* child = nullptr;
  if (childFsmIdx < kMaxChildren && _children[childFsmIdx]._inUse != 0) {
    child = _children[childFsmIdx]._child;
  } else {
    ENB_LOG_ERROR(kLog, "Invalid childFsmIdx (%u)", static_cast<unsigned>(childFsmIdx));
  }
  ENB_LOG_EXIT(kLog, "fsm = %p", static_cast<void*>(child));
  return child;
}

Fsm* Fsm::remChild(std::uint8_t childFsmIdx) {
  ENB_LOG_ENTER(kLog, "childFsmIdx = %d", static_cast<int>(childFsmIdx));
  Fsm* child = nullptr;
  if (childFsmIdx < kMaxChildren && _children[childFsmIdx]._inUse != 0) {
    child = _children[childFsmIdx]._child;
    _children[childFsmIdx] = ChildEntry{nullptr, 0};
    dropPendingFor(child);
  } else {
    ENB_LOG_ERROR(kLog, "Invalid childFsmIdx (%u)", static_cast<unsigned>(childFsmIdx));
  }
  ENB_LOG_EXIT(kLog, "fsm = %p", static_cast<void*>(child));
  return child;
}

// The caller may destroy a removed child at once: messages still pending for it would
// reach freed memory when this machine drains, so they are released here, as a step of
// remChild (its lines are remChild's).
void Fsm::dropPendingFor(Fsm const* child) {
  if (child == nullptr || _pendingList == kNoList) return;
  ListMatch_t const forChild = [](void* item, void* key) -> int {
    // Entries with a null _fsm belong to this machine and never match, since child is not null
    // here.
    return static_cast<MessageContext*>(item)->_fsm == static_cast<Fsm const*>(key) ? 1 : 0;
  };
  void* key = const_cast<Fsm*>(child);
  // With nothing pending for the child it returns here, so the warning below appears only when
  // messages are really dropped.
  if (lists()->lookupItem(_pendingList, forChild, key) == nullptr) return;
  std::uint16_t dropped = kNoList;
  if (lists()->moveMatchingItems(_pendingList, forChild, key, &dropped) != 0) {
    ENB_LOG_AS("remChild", kLog, LEVEL_EMERGENCY, MARK_NONE, "Messages pending for removed child %p could not be released",
               key);
    return;
  }
  // The count is read while the list still exists; destroying it next releases the messages.
  ENB_LOG_AS("remChild", kLog, LoggingUtils::LEVEL_WARNING, MARK_NONE, "Released %u messages pending for removed child %p",
             static_cast<unsigned>(lists()->getItemCount(dropped)), key);
  (void)lists()->destroy(dropped, &Fsm::releaseContext);
}

void Fsm::setInfo(Fsm const& parent, std::uint8_t fsmIdx) {
  ENB_LOG_ENTER(kLog, "parent = %p, fsmIdx = %d", static_cast<void const*>(&parent), static_cast<int>(fsmIdx));
  _parent = const_cast<Fsm*>(&parent);
  // A machine without a parent also has index 0, from its constructor, so the index alone does not
  // tell whether it is a child.
  _fsmIdx = fsmIdx;
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace GBL

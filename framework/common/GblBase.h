#pragma once
// Service facades: every service of the system is reached through one process-wide facade
// object. A caller asks the service's static get() for the facade, the facade's getBase()
// for the current implementation, and calls the operation on that.
//
//   auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
//
// GBL::Facade gives every Base/Prod/Interface triplet its thread-safe first-use get(); the
// implementation is built before the facade, and neither is destroyed before the process
// ends. GBL::ScopedOverride swaps the current implementation for a test.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace GBL {

// Framework result code. Values match NETWORKBUFFER::Result_e one to one.
// [[nodiscard]]: every function that returns a result makes its caller look at it; a caller
// that has no use for it (a release on a cleanup path, an answer the peer may refuse) says
// so with (void).
enum [[nodiscard]] CmnResult : std::int32_t {
  RESULT_SUCCESS = 0,
  RESULT_FAILURE = 1,
  RESULT_PARTIAL_SUCCESS = 2,
  RESULT_INPROGRESS = 3,
  RESULT_OTHER = 4,
  RESULT_NO_RESULTS = 5,  // also what a timed wait returns at its deadline
  RESULT_MAX = 6,
};

// Root of every service implementation. No data.
class Base {
 public:
  virtual ~Base() = default;
};

// Root of every facade. Never destroys the implementations it points to.
class Interface {
 public:
  Interface(Base const& production, Base const* alternative1, Base const* alternative2)
      : Interface(production, alternative1, alternative2, nullptr) {}
  virtual ~Interface() = default;
  Interface(Interface const&) = delete;
  Interface& operator=(Interface const&) = delete;

  // The current implementation, converted to the service's base class by each facade.
  virtual Base* getBase() = 0;

  Base* current() const { return current_.load(std::memory_order_acquire); }
  Base const* production() const { return production_; }
  Base const* alternative1() const { return alternative1_; }
  Base const* alternative2() const { return alternative2_; }

  // Replaces the current implementation. Done once at start-up (platform selection), when
  // a hook is installed, or by a test through ScopedOverride; production() keeps naming the
  // first implementation. A caller racing with the replacement reaches either the old or the
  // new implementation (both live on).
  void setCurrent(Base* implementation) {
    std::lock_guard<std::mutex> one(replacing_);  // the two views change together
    current_.store(implementation, std::memory_order_release);
    if (changed_ != nullptr) changed_(*this, implementation);
  }

 protected:
  // Told each new current implementation, so that a facade keeps its typed view of it. A
  // plain function, not a virtual operation: a facade's virtual slots are its destructors,
  // getBase and then only the forwarders its service lists.
  using CurrentChanged = void (*)(Interface& facade, Base* implementation);
  Interface(Base const& production, Base const* alternative1, Base const* alternative2, CurrentChanged changed)
      : current_(const_cast<Base*>(&production)),
        production_(&production),
        alternative1_(alternative1),
        alternative2_(alternative2),
        changed_(changed) {}

 private:
  std::mutex replacing_;
  std::atomic<Base*> current_;
  Base const* production_;
  Base const* alternative1_;
  Base const* alternative2_;
  CurrentChanged changed_;
};

// One class template for every service facade:
//
//   class LoggingUtilsInterface final
//       : public GBL::Facade<LoggingUtilsInterface, LoggingUtilsBase, LoggingUtilsProd> {
//    public:
//     using Facade::Facade;
//   };
//
// get() builds the implementation (a function-local static of implementation()) and then
// the facade, each exactly once however many threads call at once, including from static
// initialisers. It never fails.
template <class Self, class BaseT, class ProdT = BaseT>
class Facade : public Interface {
 public:
  explicit Facade(Base const& production)
      : Interface(production, nullptr, nullptr, &Facade::retype), typed_(dynamic_cast<BaseT*>(current())) {}

  static Self& get() {
    static Self& facade = *new Self(implementation());
    return facade;
  }

  // The production implementation object of this service. Facades and implementations
  // live until the process ends and are never destroyed: threads that are still running
  // while the process exits (socket, I/O, timer and shell threads) keep logging and
  // calling services, and must never meet a destroyed object.
  static ProdT& implementation() {
    static ProdT& prod = *new ProdT;
    return prod;
  }

  // Null when the current implementation is null or not a BaseT. The typed pointer is
  // worked out once when the implementation is set, so every call costs one atomic load,
  // whichever implementation is current (log statements make two of these calls on every
  // line, written or not; hooks such as the stack link's trace are called per message).
  BaseT* getBase() override { return typed_.load(std::memory_order_acquire); }

 protected:
  // What a facade does, beside keeping its typed view, when its current implementation
  // changes: nothing, unless Self declares its own currentChanged (Facade must be its friend).
  void currentChanged(Base*) {}

 private:
  static void retype(Interface& facade, Base* implementation) {
    Self& self = static_cast<Self&>(facade);
    self.typed_.store(implementation != nullptr ? dynamic_cast<BaseT*>(implementation) : nullptr,
                      std::memory_order_release);
    self.currentChanged(implementation);
  }

  std::atomic<BaseT*> typed_;
};

// Makes `replacement` the current implementation of a facade for the lifetime of this
// object and restores the previous one after. For tests.
class ScopedOverride {
 public:
  ScopedOverride(Interface& facade, Base& replacement) : facade_(facade), saved_(facade.current()) {
    facade_.setCurrent(&replacement);
  }
  ~ScopedOverride() { facade_.setCurrent(saved_); }
  ScopedOverride(ScopedOverride const&) = delete;
  ScopedOverride& operator=(ScopedOverride const&) = delete;

 private:
  Interface& facade_;
  Base* saved_;
};

}  // namespace GBL

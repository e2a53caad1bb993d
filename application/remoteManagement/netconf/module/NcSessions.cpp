// Session records, the lock of running, and lock / unlock / kill-session.
#define NC_ENABLED_SSH
#include "NcSessions.h"

#include <libnetconf2/messages_server.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "framework/common/LoggingUtils.h"

namespace NetConf {
namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;

// The one record behind the functions below, reached through sessions() and guarded by `lock`. The
// mutex is not recursive, so none of those functions may be called while it is held: each takes it
// briefly, copies or changes what it needs and lets go before building a reply.
struct Sessions {
  std::mutex lock;
  std::map<std::uint32_t, bool> open;  // id -> refused
  std::uint32_t lockHolder = 0;        // of running; 0: not locked
  unsigned served = 1;                 // sessions served at a time
  std::function<bool(std::uint32_t)> closer;
};
// The record is built on the first call, and the language makes that first call safe to race
// between threads.
Sessions& sessions() {
  static Sessions s;
  return s;
}

// A null error gives a null reply, so callers pass the result of nc_err straight in. The message
// is set before orderErrorChildren runs, so that it is among the children put in order.
nc_server_reply* errorOf(lyd_node* err, const char* text) {
  if (err == nullptr) return nullptr;
  nc_err_set_msg(err, text, "en");
  orderErrorChildren(err);
  return nc_server_reply_err(err);
}

// The datastore named by the rpc's `target` (the name of its only child), or "".
std::string targetOf(lyd_node* rpc) {
  for (lyd_node* c = lyd_child(rpc); c != nullptr; c = c->next) {
    if (c->schema != nullptr && std::strcmp(c->schema->name, "target") == 0 && lyd_child(c) != nullptr) {
      return LYD_NAME(lyd_child(c));
    }
  }
  return "";
}

// Null when the request may go on: the session is served and names running.
nc_server_reply* refusalOf(lyd_node* rpc, nc_session* session, bool namesTarget) {
  const ly_ctx* ctx = LYD_CTX(rpc);
  // Refusal comes before the look at the target, so a session past those served gets
  // resource-denied whatever its request holds. sessionRefused and servedAtATimeText each take the
  // mutex themselves, one after the other.
  if (sessionRefused(nc_session_get_id(session))) {
    return errorOf(nc_err(ctx, NC_ERR_RES_DENIED, NC_ERR_TYPE_APP), servedAtATimeText().c_str());
  }
  // RFC 6241 section 7.5: a lock names its target; without one it is missing-element.
  if (namesTarget && targetOf(rpc).empty()) {
    return errorOf(nc_err(ctx, NC_ERR_MISSING_ELEM, NC_ERR_TYPE_PROT, "target"), "the request has no target");
  }
  // A request for candidate, for example, ends here with operation-not-supported, so rpcLock and
  // rpcUnlock need to keep only one lock holder.
  if (namesTarget && targetOf(rpc) != "running") {
    return errorOf(nc_err(ctx, NC_ERR_OP_NOT_SUPPORTED, NC_ERR_TYPE_PROT), "only the running datastore exists");
  }
  return nullptr;
}

}  // namespace

void setSessionsServed(unsigned count) {
  std::lock_guard<std::mutex> guard(sessions().lock);
  sessions().served = count;
}

std::string servedAtATimeText() {
  unsigned served = 1;
  {
    std::lock_guard<std::mutex> guard(sessions().lock);
    served = sessions().served;
  }
  if (served == 1) return "another session is being served: one session at a time";
  return "other sessions are being served: " + std::to_string(served) + " sessions at a time";
}

void sessionOpened(std::uint32_t id, bool refused) {
  std::lock_guard<std::mutex> guard(sessions().lock);
  // An id already recorded gets the new flag in place of the old one and is still counted once.
  sessions().open[id] = refused;
}

void sessionClosed(std::uint32_t id) {
  Sessions& s = sessions();
  std::lock_guard<std::mutex> guard(s.lock);
  // Erasing an id that is not recorded does nothing, so a repeated call for the same session does
  // no harm.
  s.open.erase(id);
  if (s.lockHolder == id) {
    s.lockHolder = 0;
    ENB_LOG_NOTICE(kLog, "The lock of running held by session %u is released: the session ended", id);
  }
}

bool sessionRefused(std::uint32_t id) {
  std::lock_guard<std::mutex> guard(sessions().lock);
  // An id without a record counts as not refused.
  auto found = sessions().open.find(id);
  return found != sessions().open.end() && found->second;
}

unsigned sessionsOpen() {
  std::lock_guard<std::mutex> guard(sessions().lock);
  return static_cast<unsigned>(sessions().open.size());
}

unsigned sessionsRefused() {
  std::lock_guard<std::mutex> guard(sessions().lock);
  unsigned n = 0;
  // With session 4 served and session 5 refused this gives 1, while sessionsOpen gives 2.
  for (auto const& e : sessions().open) n += e.second ? 1 : 0;
  return n;
}

void setSessionCloser(std::function<bool(std::uint32_t)> closer) {
  std::lock_guard<std::mutex> guard(sessions().lock);
  sessions().closer = std::move(closer);
}

nc_server_reply* lockedByAnother(lyd_node* rpc, nc_session* session) {
  if (rpc == nullptr || session == nullptr) return nullptr;
  std::uint32_t holder = 0;
  {
    std::lock_guard<std::mutex> guard(sessions().lock);
    // The holder is copied under the mutex and judged after it. The answer holds for that moment
    // only: the lock of running can change hands before the caller acts on it.
    holder = sessions().lockHolder;
  }
  if (holder == 0 || holder == nc_session_get_id(session)) return nullptr;
  std::string text = "the running datastore is locked by session " + std::to_string(holder);
  return errorOf(nc_err(LYD_CTX(rpc), NC_ERR_IN_USE, NC_ERR_TYPE_PROT), text.c_str());
}

// A lock is denied while any session holds it, this one included (RFC 6241 section 7.5).
nc_server_reply* rpcLock(lyd_node* rpc, nc_session* session) {
  if (rpc == nullptr || session == nullptr) return nullptr;
  if (nc_server_reply* no = refusalOf(rpc, session, true)) return no;
  std::uint32_t id = nc_session_get_id(session);
  std::uint32_t holder = 0;
  {
    std::lock_guard<std::mutex> guard(sessions().lock);
    holder = sessions().lockHolder;
    // Test and take happen under one hold of the mutex; split in two, both of two racing sessions
    // could find 0 and believe they hold the lock. `holder` keeps the value from before: if 4
    // holds and 7 asks, it is 4 and 7 is denied; if nobody held, it stays 0 and the request
    // succeeds.
    if (holder == 0) sessions().lockHolder = id;
  }
  if (holder != 0) {
    std::string text = "the running datastore is locked by session " + std::to_string(holder);
    // For lock-denied, nc_err takes the holder's session id where the other errors here take an
    // error type.
    return errorOf(nc_err(LYD_CTX(rpc), NC_ERR_LOCK_DENIED, holder), text.c_str());
  }
  ENB_LOG_NOTICE(kLog, "Session %u locked the running datastore", id);
  return nc_server_reply_ok();
}

// Only the holder unlocks (RFC 6241 section 7.6).
nc_server_reply* rpcUnlock(lyd_node* rpc, nc_session* session) {
  if (rpc == nullptr || session == nullptr) return nullptr;
  if (nc_server_reply* no = refusalOf(rpc, session, true)) return no;
  std::uint32_t id = nc_session_get_id(session);
  bool held = false;
  {
    std::lock_guard<std::mutex> guard(sessions().lock);
    // Compared and cleared under one hold of the mutex, so a lock taken by another session in
    // between cannot be cleared by mistake. When nobody holds the lock the holder is 0, which does
    // not match the session's id, and the reply is operation-failed.
    held = sessions().lockHolder == id;
    if (held) sessions().lockHolder = 0;
  }
  if (!held) {
    return errorOf(nc_err(LYD_CTX(rpc), NC_ERR_OP_FAILED, NC_ERR_TYPE_PROT), "this session does not hold the lock of running");
  }
  ENB_LOG_NOTICE(kLog, "Session %u unlocked the running datastore", id);
  return nc_server_reply_ok();
}

// Ends another session (its replies written first); its lock goes with it (RFC 6241 section
// 7.9). The session's own id, or one not open: invalid-value.
nc_server_reply* rpcKillSession(lyd_node* rpc, nc_session* session) {
  if (rpc == nullptr || session == nullptr) return nullptr;
  // The request carries a session-id and no target, so only the check for a refused session
  // applies.
  if (nc_server_reply* no = refusalOf(rpc, session, false)) return no;
  const ly_ctx* ctx = LYD_CTX(rpc);
  const char* text = nullptr;
  for (lyd_node* c = lyd_child(rpc); c != nullptr; c = c->next) {
    if (c->schema != nullptr && std::strcmp(c->schema->name, "session-id") == 0) text = lyd_get_value(c);
  }
  if (text == nullptr) {
    return errorOf(nc_err(ctx, NC_ERR_MISSING_ELEM, NC_ERR_TYPE_PROT, "session-id"), "kill-session names no session-id");
  }
  char* end = nullptr;
  unsigned long target = text != nullptr ? std::strtoul(text, &end, 10) : 0;
  std::uint32_t own = nc_session_get_id(session);
  std::function<bool(std::uint32_t)> closer;
  bool open = false;
  {
    std::lock_guard<std::mutex> guard(sessions().lock);
    open = sessions().open.count(static_cast<std::uint32_t>(target)) != 0;
    // The closer is copied so that it runs without the mutex: if it led to sessionClosed on this
    // thread or waited for one that calls it, holding the mutex would block for good. Refused
    // sessions are recorded too, so they can also be killed.
    closer = sessions().closer;
  }
  if (target == own) {
    return errorOf(nc_err(ctx, NC_ERR_INVALID_VALUE, NC_ERR_TYPE_PROT), "a session cannot kill itself: use close-session");
  }
  // The order matters: the closer is called only for a recorded id and only when one is set, as
  // calling an empty std::function throws. A closer that returns false gives the same reply as an
  // unknown id.
  if (!open || !closer || !closer(static_cast<std::uint32_t>(target))) {
    return errorOf(nc_err(ctx, NC_ERR_INVALID_VALUE, NC_ERR_TYPE_PROT), "no such session");
  }
  ENB_LOG_NOTICE(kLog, "Session %lu killed by session %u", target, own);
  // Its lock goes at once: the next request after this reply may take it.
  sessionClosed(static_cast<std::uint32_t>(target));
  return nc_server_reply_ok();
}

}  // namespace NetConf

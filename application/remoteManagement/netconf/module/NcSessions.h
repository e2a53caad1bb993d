#pragma once
// The sessions mgmtagent holds: which are refused (past the sessions served at once), which
// one holds the lock of the running datastore, and the base operations on sessions and locks
// (lock, unlock, kill-session; RFC 6241 sections 7.5, 7.6 and 7.9).

#include <cstdint>
#include <functional>
#include <string>

struct lyd_node;
struct nc_server_reply;
struct nc_session;

namespace NetConf {

// Records an admitted session, as served or refused. Thread-safe.
void sessionOpened(std::uint32_t id, bool refused);
// Forgets a session; a lock it held is released. Thread-safe.
void sessionClosed(std::uint32_t id);
bool sessionRefused(std::uint32_t id);
// Sessions recorded, refused ones included.
unsigned sessionsOpen();
unsigned sessionsRefused();
// The sessions served at a time (NETCONF_MAX_SESSIONS), named by the refusal of the others.
void setSessionsServed(unsigned count);
// The refusal text of a session past those served ("... one session at a time").
std::string servedAtATimeText();
// How kill-session ends another session (its transport): false when it has none.
void setSessionCloser(std::function<bool(std::uint32_t)> closer);

// The in-use reply of an edit of running by `session` while another session holds the lock;
// null when the edit may go on.
nc_server_reply* lockedByAnother(lyd_node* rpc, nc_session* session);

// Puts an rpc-error's children in the order of RFC 6241 section 4.3 (with the replies).
void orderErrorChildren(lyd_node* err);

nc_server_reply* rpcLock(lyd_node* rpc, nc_session* session);
nc_server_reply* rpcUnlock(lyd_node* rpc, nc_session* session);
nc_server_reply* rpcKillSession(lyd_node* rpc, nc_session* session);

}  // namespace NetConf

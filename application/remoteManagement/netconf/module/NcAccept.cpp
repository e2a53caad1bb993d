// Accepting connections: the listeners (SSH or plain loopback TCP), the host key, the SSH key
// exchange, the login (password or public key) and the netconf subsystem of each connection.
#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <shadow.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "NcConnection.h"

namespace NetConf {

namespace {

constexpr unsigned kMaxLoginAttempts = 6;

}  // namespace

namespace {

// The stored crypt hash of an account: from the password file when one is set, else from
// the system's account database.
bool storedHash(std::string const& passwordFile, const char* user, std::string& hash) {
  if (!passwordFile.empty()) {
    std::ifstream in(passwordFile);
    std::string line;
    while (std::getline(in, line)) {
      std::size_t colon = line.find(':');
      if (colon != std::string::npos && colon == std::strlen(user) && line.compare(0, colon, user) == 0) {
        hash = line.substr(colon + 1);
        return !hash.empty();
      }
    }
    return false;
  }
  struct spwd entry {};
  struct spwd* found = nullptr;
  char buffer[1024];
  if (getspnam_r(user, &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr) return false;
  hash = found->sp_pwdp ? found->sp_pwdp : "";
  return !hash.empty() && hash[0] != '!' && hash[0] != '*';
}

}  // namespace

bool Transport::passwordMatches(const char* user, const char* password) const {
  std::string hash;
  if (!userAllowed(user) || password == nullptr || !storedHash(settings.passwordFile, user, hash)) return false;
  struct crypt_data data {};
  const char* computed = crypt_r(password, hash.c_str(), &data);
  return computed != nullptr && hash == computed;
}

int Connection::onPassword(ssh_session, const char* user, const char* password, void* self) {
  auto* c = static_cast<Connection*>(self);
  if (c->t_.passwordMatches(user, password)) {
    c->authenticated_ = true;
    c->user_ = user;
    return SSH_AUTH_SUCCESS;
  }
  ++c->loginAttempts_;
  ENB_LOG_WARN(kTransportLog, "Invalid username/password combination");
  return SSH_AUTH_DENIED;
}

// A key offered (state none) is accepted when authorised; a signed one logs in.
int Connection::onPublicKey(ssh_session, const char* user, ssh_key key, char state, void* self) {
  auto* c = static_cast<Connection*>(self);
  bool offered = state == SSH_PUBLICKEY_STATE_NONE;
  if ((!offered && state != SSH_PUBLICKEY_STATE_VALID) || !c->t_.userAllowed(user) || !c->t_.keyAuthorised(user, key)) {
    ++c->loginAttempts_;
    return SSH_AUTH_DENIED;
  }
  if (!offered) {
    c->authenticated_ = true;
    c->user_ = user;
  }
  return SSH_AUTH_SUCCESS;
}

ssh_channel Connection::onChannelOpen(ssh_session session, void* self) {
  auto* c = static_cast<Connection*>(self);
  if (!c->authenticated_ || c->channel_ != nullptr) return nullptr;
  c->channel_ = ssh_channel_new(session);
  if (c->channel_ == nullptr) return nullptr;
  c->channelCallbacks_ = ssh_channel_callbacks_struct{};
  c->channelCallbacks_.userdata = c;
  c->channelCallbacks_.channel_subsystem_request_function = onSubsystem;
  ssh_callbacks_init(&c->channelCallbacks_);
  ssh_set_channel_callbacks(c->channel_, &c->channelCallbacks_);
  return c->channel_;
}

// Only the "netconf" subsystem is served (RFC 6242 section 3.1); 0 accepts.
int Connection::onSubsystem(ssh_session, ssh_channel channel, const char* subsystem, void* self) {
  auto* c = static_cast<Connection*>(self);
  if (channel != c->channel_ || subsystem == nullptr || std::strcmp(subsystem, "netconf") != 0 || c->subsystem_) return 1;
  c->subsystem_ = true;
  return 0;
}

// Key exchange, login and the netconf subsystem within the handshake time, or false.
bool Connection::handshake() {
  serverCallbacks_.userdata = this;
  serverCallbacks_.auth_password_function = onPassword;
  serverCallbacks_.auth_pubkey_function = onPublicKey;
  serverCallbacks_.channel_open_request_session_function = onChannelOpen;
  ssh_callbacks_init(&serverCallbacks_);
  long seconds = static_cast<long>(t_.settings.handshakeSeconds);
  (void)ssh_options_set(ssh_, SSH_OPTIONS_TIMEOUT, &seconds);
  if (ssh_set_server_callbacks(ssh_, &serverCallbacks_) != SSH_OK) return false;
  ssh_set_auth_methods(ssh_, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(t_.settings.handshakeSeconds);
  if (ssh_handle_key_exchange(ssh_) != SSH_OK) {
    ENB_LOG_INFO(kTransportLog, "SSH key exchange failed: %s", ssh_get_error(ssh_));
    return false;
  }
  ssh_event event = ssh_event_new();
  if (event == nullptr || ssh_event_add_session(event, ssh_) != SSH_OK) {
    if (event != nullptr) ssh_event_free(event);
    return false;
  }
  const char* failed = nullptr;
  while (failed == nullptr && !(authenticated_ && channel_ != nullptr && subsystem_)) {
    if (t_.stop.load()) {
      failed = "the server stops";
    } else if (std::chrono::steady_clock::now() > deadline) {
      failed = "no login and netconf subsystem in time";
    } else if (loginAttempts_ >= kMaxLoginAttempts) {
      failed = "too many failed logins";
    } else if (ssh_event_dopoll(event, 100) == SSH_ERROR && errno != EINTR) {
      failed = "the connection failed";
    } else if ((ssh_get_status(ssh_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      failed = "the client closed the connection";
    }
  }
  bool ok = failed == nullptr;
  if (!ok) ENB_LOG_INFO(kTransportLog, "SSH connection ended before its NETCONF session: %s", failed);
  (void)ssh_event_remove_session(event, ssh_);
  ssh_event_free(event);
  if (!ok) return false;
  ssh_set_blocking(ssh_, 0);
  stream_ = makeSshStream(ssh_, channel_);
  return true;
}

void Transport::reap() {
  std::lock_guard<std::mutex> guard(lock);
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->finished()) {
      (*it)->join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

// Accepts connections until the stop; each gets a thread of its own, at most maxConnections.
void Transport::listen() {
  int fd = bind != nullptr ? ssh_bind_get_fd(bind) : listenFd;
  while (!stop.load()) {
    reap();
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 200) <= 0) continue;
    ssh_session session = nullptr;
    int plain = -1;
    if (bind != nullptr) {
      session = ssh_new();
      if (session == nullptr) continue;
      if (ssh_bind_accept(bind, session) != SSH_OK) {
        ssh_free(session);
        continue;
      }
    } else {
      plain = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (plain < 0) continue;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (connections.size() >= settings.maxConnections) {
      ENB_LOG_WARN(kTransportLog, "Connection refused: %u connections at once", settings.maxConnections);
      if (session != nullptr) {
        ssh_disconnect(session);
        ssh_free(session);
      }
      if (plain >= 0) ::close(plain);
      continue;
    }
    connections.push_back(std::make_unique<Connection>(*this, session, plain));
    connections.back()->start();
  }
}

int ensureHostKey(std::string const& path) {
  if (access(path.c_str(), F_OK) == 0) return 0;
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string folder = path.substr(0, slash);
    for (std::size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1)) {
      (void)mkdir(folder.substr(0, at).c_str(), 0700);
    }
    (void)mkdir(folder.c_str(), 0700);
  }
  ssh_key key = nullptr;
  mode_t before = umask(077);
  bool ok = ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) == SSH_OK &&
            ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, path.c_str()) == SSH_OK;
  umask(before);
  ssh_key_free(key);
  if (!ok) {
    ENB_LOG_ERROR(kTransportLog, "Could not generate the host key %s", path.c_str());
    return 1;
  }
  ENB_LOG_NOTICE(kTransportLog, "Generated an Ed25519 host key at %s", path.c_str());
  return 0;
}

bool openSsh(Transport& t) {
  TransportSettings const& s = t.settings;
  if (s.hostKey.empty() || ensureHostKey(s.hostKey) != 0) return false;
  ssh_key hostKey = nullptr;
  if (ssh_pki_import_privkey_file(s.hostKey.c_str(), nullptr, nullptr, nullptr, &hostKey) != SSH_OK) {
    ENB_LOG_ERROR(kTransportLog, "Could not read the host key %s", s.hostKey.c_str());
    return false;
  }
  t.bind = ssh_bind_new();
  unsigned port = static_cast<unsigned>(s.port);
  if (t.bind == nullptr || ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_IMPORT_KEY, hostKey) != SSH_OK) {
    ssh_key_free(hostKey);
    return false;
  }
  if (ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_BINDADDR, s.address.c_str()) != SSH_OK ||
      ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_BINDPORT, &port) != SSH_OK || ssh_bind_listen(t.bind) != SSH_OK) {
    ENB_LOG_ERROR(kTransportLog, "Could not listen on %s port %u: %s", s.address.c_str(), port, ssh_get_error(t.bind));
    return false;
  }
  for (std::string const& entry : s.authorizedKeys) {
    std::size_t colon = entry.find(':');
    ssh_key key = nullptr;
    if (colon == std::string::npos || !t.userAllowed(entry.substr(0, colon).c_str()) ||
        ssh_pki_import_pubkey_file(entry.substr(colon + 1).c_str(), &key) != SSH_OK) {
      ENB_LOG_WARN(kTransportLog, "Ignoring authorized key entry of an account not allowed or unreadable");
      continue;
    }
    t.keys.emplace_back(entry.substr(0, colon), key);
  }
  return true;
}

// Plain NETCONF carries no authentication: it listens on the loopback address only.
bool openPlain(Transport& t) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(t.settings.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    ENB_LOG_ERROR(kTransportLog, "Could not bind netconf server socket for incoming clients");
    ::close(fd);
    return false;
  }
  t.listenFd = fd;
  return true;
}

}  // namespace NetConf

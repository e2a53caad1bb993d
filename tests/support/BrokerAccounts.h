#pragma once
// The broker's accounts as a deployment runs them: one user per component, each with the
// subjects it may publish and subscribe, written as the nats-server configuration the tests'
// and the demo's servers run with (enbtest::NatsServer). The lists come from the subjects the
// code uses: the requests the cell subscribes (ServiceHook chains of the RRC user, relay, peer
// and remote RRC hooks, the environment hook) are published only by the controllers, and no
// component but the cell reads them (they carry keys).
//
//   user        publish                               subscribe
//   cellcore    every subject                         every subject
//   mgmtagent   lifecycle notices and requests        lifecycle
//   controller  the cell's requests, lifecycle        every subject but the cell's requests
//   test        every subject (tests that do not care which component they are)
//
// Anyone else (no credentials, a wrong password) is refused at connect. upcore does not
// connect to the broker.

#include <string>
#include <vector>

namespace enbtest {

struct BrokerAccount {
  std::string user;
  std::string password;
};

// The topics of the requests the cell subscribes (each is "<topic>" or "<topic>.<instance>").
const std::vector<std::string>& cellRequestTopics();

// The nats-server configuration (an authorization block) for these accounts; every user of
// the table must have an entry in `accounts`. Passwords are the accounts' own.
std::string brokerConfiguration(const std::vector<BrokerAccount>& accounts);

// The users of the table, in order.
const std::vector<std::string>& brokerUsers();

}  // namespace enbtest

#pragma once
// mgmtagent in the test process: a private Redis, a generated SSH host key and a test
// account in a temporary root, the editors registered, the scheduler running reactor 4 with
// the NETCONF module, and python3-ncclient as the client.

#include <string>
#include <vector>

#include "tests/fixtures/datastore/DsFixture.h"

namespace nctest {

constexpr const char* kUser = "nctest";
constexpr const char* kPassword = "nc-pass-1";
constexpr const char* kInstance = "nctest";

// Starts the agent in this process against the given Redis (port) and NATS (URL): a
// temporary root with the bootstrap file, host key and password file, the settings, the
// editors and the scheduler. False with the reason when it does not listen in time.
bool startAgent(int redisPort, std::string const& natsUrl, std::string& why);
void stopAgent();

// Runs nc_client.py with the steps (JSON list) as the given account; its stdout.
std::string client(std::string const& steps, std::string const& user = kUser, std::string const& password = kPassword);
// The port the server listens on.
int port();
// A path under the temporary root.
std::string rootPath(std::string const& path);
// mgmtagent's log lines so far.
std::string agentLog();
// Datastore objects as one XML document per root ("enb", "enb-internal", each with its
// module's namespace) for an edit-config: list entries with their key first, leaf-list
// entries (name[name='v']) as values, every other object as a container.
std::vector<std::string> objectsAsXml(std::vector<dsfixture::FixtureObject> const& objects);
// Writes a file under the temporary root.
void writeRootFile(std::string const& path, std::string const& text);

}  // namespace nctest

#pragma once
// mgmtagent in the test process: a private Redis, a generated SSH host key and a test
// account in a temporary root, the editors registered, the scheduler running reactor 4 with
// the NETCONF module, and python3-ncclient as the client.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"

namespace nctest {

constexpr const char* kUser = "nctest";
constexpr const char* kPassword = "nc-pass-1";
constexpr const char* kInstance = "nctest";

// Starts the agent in this process against the given Redis (port) and NATS (URL): a
// temporary root with the bootstrap file, host key and password file, the settings, the
// editors and the scheduler. False with the reason when it does not listen in time.
bool startAgent(int redisPort, std::string const& natsUrl, std::string& why);
// The address the agent listens on from its next start (127.0.0.1 unless set; "::" serves
// IPv6 and IPv4 alike). May be called during static initialisation.
void setAgentAddress(const char* address);
void stopAgent();
// A test program's environment that starts the agent against the shared Redis and NATS of
// the test support library (added before it) and stops it after the last test; the log is
// printed at the end when NC_DUMP_LOG is set.
::testing::Environment* addAgentEnvironment();
// What a test program of the agent over SSH sets up, in this order: the shared Redis and NATS,
// the agent on them, and SIGPIPE ignored (a session the agent closes must not end the test).
// Settings the agent reads at its start (the environment, setAgentAddress) are made before.
bool addAgentWithServers();

// cellcore's side of the notices: `program` (the lifecycle module's test peer) serving the
// lifecycle channel of the agent's instance, recording into `output` (set here).
std::unique_ptr<enbtest::PeerProcess> startLifecyclePeer(const char* program, std::string& output);
// Runs nc_client.py with the steps (JSON list) as the given account; its stdout.
// `stepsFile` (under the temporary root) holds the steps: two clients at once need two.
std::string client(std::string const& steps, std::string const& user = kUser, std::string const& password = kPassword,
                   std::string const& stepsFile = "/tmp/steps.json");
// The host key file the agent generated.
std::string hostKeyPath();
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

// Pieces of client steps (JSON strings, quotes escaped): a body inside the root of each
// model, a <config> around it, one edit-config or get (get-config) step, a step list.
std::string internal(std::string const& body);
std::string enb(std::string const& body);
std::string config(std::string const& body);
std::string editStep(std::string const& body, std::string const& defaultOp = "");
std::string getStep(std::string const& filter, bool configOnly = false);
std::string steps(std::vector<std::string> const& list);
// The datastore as the agent's instance holds it: one stored field ("" when absent), the
// fields at a path in namespace ns ({} when absent), whether an object exists.
std::string stored(const char* path, const char* field);
std::map<std::string, std::string> fieldsAt(const char* ns, std::string const& path);
bool objectExists(const char* path);

// One command to the agent's Redis on a connection of its own; the reply as text (an
// array's elements joined by newlines).
std::string redisCommand(std::vector<std::string> const& argv);
// Every key of the datastore with its type and contents.
std::map<std::string, std::string> snapshot();

// Whether a client's output holds an <ok/> reply.
inline bool ok(std::string const& out) { return out.find("<ok/>") != std::string::npos; }

}  // namespace nctest

// Several processes create, update and delete the same paths at once; the store must end
// consistent: no duplicate entities, no orphan hashes, every child list and list-element
// item resolvable.

#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <atomic>
#include <set>
#include <thread>
#include <string>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"

namespace {

using namespace DistributedData;
using ddtest::fields;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

constexpr int kProcesses = 8;
constexpr int kOperations = 400;

// The paths are nested so that the writers collide: one process may delete "/c" while another adds
// "/c/l/e[k='0']/sub". "/c/l/e[k='2']/sub" is not in the list, so it can only come into being as
// the parent of "/c/l/e[k='2']/sub/deep".
const std::vector<std::string>& paths() {
  static const std::vector<std::string> p = {
      "/c",
      "/c/l",
      "/c/l/e[k='0']",
      "/c/l/e[k='1']",
      "/c/l/e[k='2']",
      "/c/l/e[k='0']/sub",
      "/c/l/e[k='1']/sub",
      "/c/l/e[k='2']/sub/deep",
      "/c/flat",
  };
  return p;
}

// One writer: random operations on the shared paths. Exits without running destructors
// (the shared server belongs to the parent).
[[noreturn]] void writer(int seed) {
  static constexpr const char ns[37] = "test";
  auto& dd = DataDistributionInterface::get();
  std::mt19937 rng(static_cast<unsigned>(seed));
  DDconnection* conn = dd.openConnection();
  // The exit code carries the failure to the parent process, which accepts 0 alone.
  if (!conn->connected) ::_exit(2);
  for (int i = 0; i < kOperations; ++i) {
    const std::string& path = paths()[rng() % paths().size()];
    // Seeds run from 1 to 8 and i stays below 400, so no two operations write the same value: seed
    // 2 with i 7 gives 200007.
    const std::string value = std::to_string(seed * 100000 + i);
    GBL::KeyValueSet refs(1);
    // Remainders 4 and 5 both delete, a third of the operations on average. Results are ignored
    // because a race may rightly refuse one, such as adding a path that another writer has just
    // created.
    switch (rng() % 6) {
      case 0: (void)dd.createObjectNX(*conn, ns, path.c_str(), refs); break;
      case 1: (void)dd.addObject(*conn, ns, path.c_str(), *fields({{"v", value.c_str()}})); break;
      case 2: (void)dd.storeObject(*conn, ns, path.c_str(), *fields({{"v", value.c_str()}})); break;
      case 3: (void)dd.updateObject(*conn, ns, path.c_str(), *fields({{"v", value.c_str()}})); break;
      default: (void)dd.deleteObject(*conn, ns, path.c_str()); break;
    }
  }
  (void)dd.releaseConnection(conn);
  ::_exit(0);
}

// Cuts at the last '/': "/c/l" gives "/c", and "/c" gives an empty string, the mark of a top node.
// This relies on key values without a '/', which holds for the paths stored here.
std::string parentOf(const std::string& filtered) {
  const size_t slash = filtered.rfind('/');
  return slash == 0 ? std::string() : filtered.substr(0, slash);
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks every invariant of the key scheme; returns the problems found.
std::vector<std::string> audit(ddtest::RawRedis& raw) {
  std::vector<std::string> problems;
  std::map<std::string, std::string> entityOf;  // filtered path -> entity key
  std::set<std::string> entities;
  std::vector<std::string> entityHashes, childLists, elementLists;
  for (const auto& key : raw.keys("test::*")) {
    // The suffixes are tested first because a child list's key also holds the "##" of its entity,
    // as in "test::c##1::CHILDLIST". The keys left for the last branch are hashes that map paths
    // to entity keys.
    if (endsWith(key, "::CHILDLIST")) childLists.push_back(key);
    else if (endsWith(key, "::LIST")) elementLists.push_back(key);
    else if (key.find("##") != std::string::npos) entityHashes.push_back(key);
    else
      for (const auto& [f, e] : raw.hgetall(key)) {
        if (!entities.insert(e).second) problems.push_back("entity used twice: " + e);
        if (!entityOf.emplace(f, e).second) problems.push_back("path stored twice: " + f);
      }
  }
  // Checked in this direction only: Redis keeps no empty hash, so an object without fields may
  // have an entity key with nothing stored under it.
  for (const auto& e : entityHashes)
    if (!entities.count(e)) problems.push_back("orphan entity hash: " + e);
  // A multiset keeps repeats, so a path listed twice under its parent counts as 2 and is reported
  // below.
  std::map<std::string, std::multiset<std::string>> children;  // parent entity -> items
  for (const auto& cl : childLists) {
    const std::string e = cl.substr(0, cl.size() - std::strlen("::CHILDLIST"));
    if (!entities.count(e)) problems.push_back("child list of a missing object: " + cl);
    for (const auto& item : raw.lrange(cl)) {
      children[e].insert(item);
      if (!entityOf.count(item)) problems.push_back("unresolvable child item " + item + " in " + cl);
    }
  }
  // Goes from child to parent, the reverse of the loop above. A parent without a child list gets
  // an empty set from children[], so the count is 0 and the object is reported.
  for (const auto& [f, e] : entityOf) {
    const std::string parent = parentOf(f);
    if (parent.empty()) continue;
    auto p = entityOf.find(parent);
    if (p == entityOf.end()) {
      problems.push_back("object without parent: " + f);
    } else if (children[p->second].count(f) != 1) {
      problems.push_back("object not exactly once in its parent's child list: " + f);
    }
  }
  for (const auto& l : elementLists) {
    for (const auto& item : raw.lrange(l)) {
      // An item is the entity key, the 7 characters "@XPATH=" and the path. entityOf[f] yields an
      // empty string for an unknown path, so an item left behind by a deleted object is reported
      // as stale.
      const size_t at = item.find("@XPATH=");
      const std::string f = item.substr(at + 7);
      if (at == std::string::npos || entityOf[f] != item.substr(0, at))
        problems.push_back("stale list element " + item);
    }
  }
  return problems;
}

class Concurrent : public ddtest::StoreTest {};

TEST_F(Concurrent, WritersOnTheSamePathsLeaveAConsistentStore) {
  // Leave an idle connection in this thread: the writers inherit it and must not use it.
  (void)dd().releaseConnection(dd().openConnection());
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) writer(i + 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  const auto problems = audit(*raw_);
  for (const auto& p : problems) ADD_FAILURE() << p;
  // The surviving objects are all still usable through the client.
  GBL::KeyValueSet refs(1);
  // Which objects survive depends on how the writers interleave, so this must succeed with or
  // without the object and its parents. It also makes sure that "/c" exists for the deletion
  // below, which must take the whole tree with it.
  ASSERT_EQ(dd().createObjectNX(*conn_, ns_, "/c/l/e[k='2']/sub/deep", refs), GBL::RESULT_SUCCESS) << lastError();
  ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/c"), GBL::RESULT_SUCCESS) << lastError();
  EXPECT_EQ(raw_->keys("test::*"), std::vector<std::string>{});
  // The audit does see a fault of the kind it looks for.
  raw_->run({"HSET", "test::ghost##999", "v", "1"});
  EXPECT_EQ(audit(*raw_), std::vector<std::string>{"orphan entity hash: test::ghost##999"});
}

TEST_F(Concurrent, ThreadsUseTheirOwnConnections) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. Each thread writes
    // a path of its own, so the value it reads back must be the one it has just stored.
    threads.emplace_back([t, &failures] {
      static constexpr const char ns[37] = "test";
      auto& client = DataDistributionInterface::get();
      const std::string path = "/threads/t[id='" + std::to_string(t) + "']";
      for (int i = 0; i < 50; ++i) {
        DDconnection* c = client.openConnection();
        const std::string v = std::to_string(i);
        GBL::KeyValueSet got(1);
        if (client.storeObject(*c, ns, path.c_str(), *fields({{"v", v.c_str()}})) != GBL::RESULT_SUCCESS ||
            client.getObject(*c, ns, path.c_str(), got) != GBL::RESULT_SUCCESS || ddtest::toMap(got)["v"] != v)
          ++failures;
        (void)client.releaseConnection(c);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(raw_->hgetall("test::/threads/t").size(), 8u);
  EXPECT_EQ(audit(*raw_), std::vector<std::string>{});
}

}  // namespace

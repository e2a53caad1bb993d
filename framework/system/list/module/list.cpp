#include <atomic>
#include <new>

#include "framework/common/LoggingUtils.h"
#include "framework/system/list/SysList.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/posix/IdTable.h"
#include "framework/system/posix/SysPosix.h"

namespace SysList {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_LIST;

// One node per stored item plus one sentinel per list. `next` is read by the taking thread
// while appenders link new nodes, hence atomic; `item` is written before the node is
// published and read after the link is seen.
struct ListNode_t {
  void* item;
  std::atomic<ListNode_t*> next;
};

// An allocated list: head is the sentinel (item null); tail the last node, the sentinel
// itself when the list is empty.
struct List_t {
  SysPosix::EntryState state;
  std::atomic<ListNode_t*> head;  // changed by the taking thread only
  std::atomic<ListNode_t*> tail;  // swapped by appenders
};

List_t listTable[LIST_TABLE_SIZE];
std::uint16_t serviceMutex = SysPosix::INVALID_ID;

SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }
SysPosix::PosixBase& posix() { return *SysPosix::PosixInterface::get().getBase(); }

// A new node holding `item` with no successor; null (logged) when memory is short.
ListNode_t* createListNode(void* item) {
  void* mem = memory().poolAlloc(sizeof(ListNode_t));
  if (mem == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create ListNode_t");
    return nullptr;
  }
  return new (mem) ListNode_t{item, {nullptr}};
}

void releaseListNode(ListNode_t* node) {
  node->~ListNode_t();
  memory().poolFree(node);
}

// Appends a node whose next is null. Safe for any number of appenders at once and for one
// concurrent taker: each appender swaps itself in as the tail and only then links the node
// it replaced, which no other appender can reach any more. A taker releases a sentinel only
// after seeing its link, which its one appender writes last.
void appendNode(List_t& list, ListNode_t* node) {
  ListNode_t* previous = list.tail.exchange(node, std::memory_order_acq_rel);
  previous->next.store(node, std::memory_order_release);
}

ListNode_t* sentinelOf(List_t& list) { return list.head.load(std::memory_order_acquire); }

}  // namespace

ListProd::ListProd() {
  // The services this one uses are built first, so that they outlive it at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  SysMemory::MemoryInterface::get();
  serviceMutex = posix().mutexCreate();
  for (auto& l : listTable) SysPosix::markFree(l);
}

ListProd::~ListProd() { (void)posix().mutexDestroy(serviceMutex); }

std::uint16_t ListProd::create() {
  ENB_LOG_ENTER(kLog, "void");
  std::uint16_t id = INVALID_ID;
  if (posix().mutexLock(serviceMutex) != GBL::RESULT_SUCCESS) {
    ENB_LOG_EMERG(kLog, "Can't use mutex");
    ENB_LOG_EXIT(kLog, "listId = %u", static_cast<unsigned>(id));
    return id;
  }
  id = SysPosix::claimLowestFree(listTable);
  if (posix().mutexUnlock(serviceMutex) != GBL::RESULT_SUCCESS) {
    ENB_LOG_EMERG(kLog, "Can't use mutex");
    if (id != INVALID_ID) SysPosix::markFree(listTable[id]);
    id = INVALID_ID;
  } else if (id == INVALID_ID) {
    ENB_LOG_EMERG(kLog, "Run out of lists");
  } else if (ListNode_t* sentinel = createListNode(nullptr); sentinel == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
    SysPosix::markFree(listTable[id]);
    id = INVALID_ID;
  } else {
    listTable[id].head.store(sentinel, std::memory_order_relaxed);
    listTable[id].tail.store(sentinel, std::memory_order_relaxed);
    SysPosix::markReady(listTable[id]);
  }
  ENB_LOG_EXIT(kLog, "listId = %u", static_cast<unsigned>(id));
  return id;
}

GBL::CmnResult ListProd::destroy(std::uint16_t listId, ListRelease_t release) {
  ENB_LOG_ENTER(kLog, "listId = %u", static_cast<unsigned>(listId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (listId >= LIST_TABLE_SIZE || !SysPosix::retire(listTable[listId])) {
    ENB_LOG_ERROR(kLog, "Invalid listId");
  } else {
    // The sentinel comes first, so the release callback sees null once before the items.
    for (ListNode_t* node = sentinelOf(listTable[listId]); node != nullptr;) {
      if (release != nullptr) release(node->item);
      ListNode_t* next = node->next.load(std::memory_order_acquire);
      releaseListNode(node);
      node = next;
    }
    SysPosix::markFree(listTable[listId]);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult ListProd::addItem(std::uint16_t listId, void* item) {
  ENB_LOG_ENTER(kLog, "listId = %u, item = %p", static_cast<unsigned>(listId), item);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  ListNode_t* node = nullptr;
  if (!SysPosix::isReady(listTable, listId)) {
    ENB_LOG_ERROR(kLog, "Invalid listId");
  } else if (item == nullptr) {
    ENB_LOG_ERROR(kLog, "Invalid item");
  } else if ((node = createListNode(item)) == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
  } else {
    appendNode(listTable[listId], node);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void* ListProd::getItem(std::uint16_t listId) {
  ENB_LOG_ENTER(kLog, "listId = %u", static_cast<unsigned>(listId));
  void* item = nullptr;
  if (!SysPosix::isReady(listTable, listId)) {
    ENB_LOG_ERROR(kLog, "Invalid listId");
  } else {
    List_t& list = listTable[listId];
    ListNode_t* sentinel = sentinelOf(list);
    ListNode_t* first = sentinel->next.load(std::memory_order_acquire);
    if (first != nullptr) {
      // The node of the taken item becomes the sentinel.
      item = first->item;
      first->item = nullptr;
      list.head.store(first, std::memory_order_release);
      releaseListNode(sentinel);
    }
  }
  ENB_LOG_EXIT(kLog, "item = %p", item);
  return item;
}

GBL::CmnResult ListProd::moveAllItems(std::uint16_t fromListId, std::uint16_t toListId) {
  ENB_LOG_ENTER(kLog, "fromListId = %d, toListId = %d", static_cast<int>(fromListId), static_cast<int>(toListId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!SysPosix::isReady(listTable, fromListId) || !SysPosix::isReady(listTable, toListId) ||
      fromListId == toListId) {
    ENB_LOG_ERROR(kLog, "Invalid listId");
  } else {
    List_t& from = listTable[fromListId];
    List_t& to = listTable[toListId];
    ListNode_t* fromSentinel = sentinelOf(from);
    ListNode_t* first = fromSentinel->next.load(std::memory_order_acquire);
    if (first != nullptr) {
      to.tail.load(std::memory_order_acquire)->next.store(first, std::memory_order_release);
      to.tail.store(from.tail.load(std::memory_order_acquire), std::memory_order_release);
      fromSentinel->next.store(nullptr, std::memory_order_release);
      from.tail.store(fromSentinel, std::memory_order_release);
    }
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void* ListProd::lookupItem(std::uint16_t listId, ListMatch_t match, void* key) {
  void* found = nullptr;
  if (match != nullptr && SysPosix::isReady(listTable, listId)) {
    for (ListNode_t* node = sentinelOf(listTable[listId])->next.load(std::memory_order_acquire); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      if (match(node->item, key) != 0) {
        found = node->item;
        break;
      }
    }
  }
  ENB_LOG_EXIT(kLog, "result = %p", found);
  return found;
}

GBL::CmnResult ListProd::moveMatchingItems(std::uint16_t listId, ListMatch_t match, void* key,
                                           std::uint16_t* newListId) {
  if (newListId != nullptr) *newListId = INVALID_ID;
  if (newListId == nullptr || match == nullptr || !SysPosix::isReady(listTable, listId)) return GBL::RESULT_FAILURE;
  std::uint16_t created = ListInterface::get().getBase()->create();
  if (created == INVALID_ID) return GBL::RESULT_FAILURE;
  *newListId = created;
  List_t& source = listTable[listId];
  List_t& target = listTable[created];
  // Matching nodes move over whole (no allocation, so no item can be lost on the way).
  ListNode_t* previous = sentinelOf(source);
  ListNode_t* node = previous->next.load(std::memory_order_acquire);
  while (node != nullptr) {
    ListNode_t* next = node->next.load(std::memory_order_acquire);
    if (match(node->item, key) != 0) {
      previous->next.store(next, std::memory_order_release);
      if (source.tail.load(std::memory_order_acquire) == node) source.tail.store(previous, std::memory_order_release);
      node->next.store(nullptr, std::memory_order_relaxed);
      appendNode(target, node);
    } else {
      previous = node;
    }
    node = next;
  }
  return GBL::RESULT_SUCCESS;
}

std::uint32_t ListProd::getItemCount(std::uint16_t listId) {
  std::uint32_t count = 0;
  if (SysPosix::isReady(listTable, listId)) {
    for (ListNode_t* node = sentinelOf(listTable[listId])->next.load(std::memory_order_acquire); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      ++count;
    }
  }
  return count;
}

}  // namespace SysList

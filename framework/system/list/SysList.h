#pragma once
// List service: up to LIST_TABLE_SIZE first-in first-out lists of untyped item pointers,
// named by a list identifier. Items are appended at the tail and taken from the head; taking
// from an empty list returns null and never blocks. A list can also be searched, emptied
// into another list in one step, split by a match callback, counted and destroyed.
//
//   auto* l = SysList::ListInterface::get().getBase();
//   std::uint16_t id = l->create();
//   l->addItem(id, item);                 // any number of threads at once
//   void* first = l->getItem(id);         // one taking thread at a time
//
// Threading: addItem() is safe from any number of threads at once, concurrently with one
// thread calling getItem(); neither takes a lock. Every item is stored exactly once and each
// appender's items come out in its own order. While an append is half done, the items
// appended after it by other threads become visible only when it completes (within a few
// instructions): a taker that is woken by each appender after its append sees them all. destroy, moveAllItems, lookupItem,
// moveMatchingItems and getItemCount expect that no other thread appends to or takes from
// the lists they touch while they run.

#include <cstdint>

#include "framework/common/GblBase.h"

namespace SysList {

constexpr std::uint16_t INVALID_ID = 0xFFFF;
constexpr std::uint16_t LIST_TABLE_SIZE = 400;

// Match callback: nonzero when `item` matches the caller's `key` (passed on unchanged).
using ListMatch_t = int (*)(void* item, void* key);
// Release callback of destroy(): called once with null, then with every item, oldest first.
using ListRelease_t = void (*)(void* item);

class ListBase : public GBL::Base {
 public:
  // A new empty list: the lowest free identifier, or INVALID_ID ("Run out of lists", or no
  // memory for the list's sentinel).
  virtual std::uint16_t create() = 0;
  // Frees the list's nodes; with a release callback, hands it null and then every item.
  // Without one, the items stay with their owner. 1 for an invalid identifier.
  virtual GBL::CmnResult destroy(std::uint16_t listId, ListRelease_t release) = 0;
  // Appends a non-null item. 1 for an invalid identifier, a null item or no memory (list
  // unchanged).
  virtual GBL::CmnResult addItem(std::uint16_t listId, void* item) = 0;
  // Removes and returns the oldest item; null when empty or invalid.
  virtual void* getItem(std::uint16_t listId) = 0;
  // Moves every item of `fromListId` behind the items of `toListId`, in order and in
  // constant time; the source stays allocated and empty. 1 (neither list changed) when
  // either identifier is invalid or they are the same list.
  virtual GBL::CmnResult moveAllItems(std::uint16_t fromListId, std::uint16_t toListId) = 0;
  // The first item for which match(item, key) is nonzero, left in the list; null when none
  // matches, the callback is null or the identifier is invalid.
  virtual void* lookupItem(std::uint16_t listId, ListMatch_t match, void* key) = 0;
  // Moves every matching item, in order, into a new list whose identifier goes to *newListId
  // (the caller owns it, also when it stays empty). 0 on success; 1 with *newListId =
  // INVALID_ID when the identifier is invalid, the callback is null or no list can be made.
  virtual GBL::CmnResult moveMatchingItems(std::uint16_t listId, ListMatch_t match, void* key,
                                           std::uint16_t* newListId) = 0;
  // Number of items (walks the list); 0 for an empty list or an invalid identifier.
  virtual std::uint32_t getItemCount(std::uint16_t listId) = 0;
};

class ListProd : public ListBase {
 public:
  ListProd();
  ~ListProd() override;
  std::uint16_t create() override;
  GBL::CmnResult destroy(std::uint16_t listId, ListRelease_t release) override;
  GBL::CmnResult addItem(std::uint16_t listId, void* item) override;
  void* getItem(std::uint16_t listId) override;
  GBL::CmnResult moveAllItems(std::uint16_t fromListId, std::uint16_t toListId) override;
  void* lookupItem(std::uint16_t listId, ListMatch_t match, void* key) override;
  GBL::CmnResult moveMatchingItems(std::uint16_t listId, ListMatch_t match, void* key,
                                   std::uint16_t* newListId) override;
  std::uint32_t getItemCount(std::uint16_t listId) override;
};

class ListInterface final : public GBL::Facade<ListInterface, ListBase, ListProd> {
 public:
  using Facade::Facade;

  // Forwarders to the current implementation.
  virtual void* lookupItem(std::uint16_t listId, ListMatch_t match, void* key) {
    return getBase()->lookupItem(listId, match, key);
  }
  virtual GBL::CmnResult moveMatchingItems(std::uint16_t listId, ListMatch_t match, void* key,
                                           std::uint16_t* newListId) {
    return getBase()->moveMatchingItems(listId, match, key, newListId);
  }
  virtual std::uint32_t getItemCount(std::uint16_t listId) { return getBase()->getItemCount(listId); }
  GBL::CmnResult destroy(unsigned short listId, void (*release)(void*)) const {
    return const_cast<ListInterface*>(this)->getBase()->destroy(listId, release);
  }
};

}  // namespace SysList
